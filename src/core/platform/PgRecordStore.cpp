#include "core/platform/PgRecordStore.h"

#include "core/platform/PgConnection.h"
#include "core/platform/PgLayout.h"
#include "core/platform/SqlValues.h"

namespace korvane {

namespace {

// Records read at once around the one asked for: a scan then costs one query per page.
constexpr int PAGE_ROWS = 128;
// Beyond this many cached records the cache starts again.
constexpr int CACHE_LIMIT = 8192;

bool given(const QList<QVariant>& values, int index) {
    return index < values.size() && values[index].isValid();
}

// A stored text column as a parameter: the same UTF-8 a local register stores, or NULL.
QVariant short_parameter(const FieldDefinition& field, const QVariant& value) {
    const StoredValue stored = stored_value(field, value);
    return stored.null ? QVariant() : QVariant(QString::fromUtf8(stored.bytes));
}

QVariant short_from_text(const PgRows& rows, int row, int column, int32_t type) {
    if (rows.is_null(row, column))
        return empty_value(type);
    const QByteArray text = rows.bytes(row, column);
    if (type == FIELD_DATETIME)
        return decode_date(text.constData(), int(text.size()));
    return QString::fromUtf8(text);
}

QByteArray id_array(const std::vector<qint64>& ids) {
    QByteArray text = "{";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            text += ',';
        text += QByteArray::number(ids[i]);
    }
    return text + '}';
}

} // namespace

QString PgRecordStore::conflict_message() {
    return QStringLiteral("该文件已被他人修改，请刷新后重试");
}

PgRecordStore::PgRecordStore(std::shared_ptr<PgConnection> connection, const QString& alias)
    : m_connection(std::move(connection))
    , m_alias(alias) {}

PgRecordStore::Opened PgRecordStore::open(std::shared_ptr<PgConnection> connection,
                                          const QString& alias) {
    Opened opened;
    const ServerFields present = server_fields(*connection, alias);
    if (!present.ok() || present.fields.isEmpty()) {
        opened.fail(present.ok() ? QStringLiteral("登记簿服务器上没有资料库“%1”").arg(alias)
                                 : present.problem());
        return opened;
    }
    std::unique_ptr<PgRecordStore> store(new PgRecordStore(std::move(connection), alias));
    store->m_fields = present.fields;
    const Outcome refreshed = store->refresh();
    if (!refreshed.ok()) {
        opened.fail(refreshed.problem());
        return opened;
    }
    opened.store = std::move(store);
    return opened;
}

Outcome PgRecordStore::refresh() {
    PgConnection::Query listed = m_connection->exec(
        "SELECT id, version FROM " + PgLayout::records_table(m_alias) + " ORDER BY pos");
    if (!listed.ok())
        return listed;
    m_rows.clear();
    m_rows.reserve(size_t(listed.rows.count()));
    for (int row = 0; row < listed.rows.count(); ++row)
        m_rows.push_back({listed.rows.integer(row, 0), listed.rows.integer(row, 1)});
    forget_cache();
    return Outcome();
}

qint64 PgRecordStore::id_of(int record_no) const {
    return record_no >= 1 && record_no <= count() ? m_rows[size_t(record_no - 1)].id : -1;
}

const PgRecordStore::Cached& PgRecordStore::cached(int record_no) {
    static const Cached none;
    const qint64 id = id_of(record_no);
    if (id < 0)
        return none;
    if (auto found = m_cache.constFind(id); found != m_cache.constEnd())
        return *found;
    if (m_cache.size() > CACHE_LIMIT)
        forget_cache();
    std::vector<qint64> ids;
    for (int no = record_no; no <= count() && int(ids.size()) < PAGE_ROWS; ++no)
        if (!m_cache.contains(id_of(no)))
            ids.push_back(id_of(no));
    QByteArray columns = "id, deleted";
    QList<int> short_fields;
    for (int no = 1; no <= m_fields.size(); ++no)
        if (!m_fields[no - 1].is_large()) {
            columns += ", " + PgLayout::short_column(no);
            short_fields.append(no);
        }
    PgConnection::Query page =
        m_connection->exec("SELECT " + columns + " FROM " + PgLayout::records_table(m_alias) +
                               " WHERE id = ANY($1::bigint[])",
                           {QString::fromLatin1(id_array(ids))});
    // Records another computer removed meanwhile read as empty; so does a page that could
    // not be read, until the next read tries again.
    if (!page.ok())
        return none;
    for (qint64 wanted : ids)
        m_cache.insert(wanted, Cached());
    for (int row = 0; row < page.rows.count(); ++row) {
        Cached entry;
        entry.present = true;
        entry.deleted = page.rows.boolean(row, 1);
        for (int no = 1; no <= m_fields.size(); ++no)
            entry.values.append(empty_value(m_fields[no - 1].type));
        for (int i = 0; i < short_fields.size(); ++i) {
            const int no = short_fields[i];
            entry.values[no - 1] = short_from_text(page.rows, row, i + 2, m_fields[no - 1].type);
        }
        m_cache.insert(page.rows.integer(row, 0), entry);
    }
    return m_cache.find(id).value();
}

QVariant PgRecordStore::read(int record_no, int field_no) {
    if (field_no < 1 || field_no > m_fields.size())
        return QVariant();
    const FieldDefinition& field = m_fields[field_no - 1];
    const qint64 id = id_of(record_no);
    if (id < 0)
        return empty_value(field.type);
    if (!field.is_large()) {
        const Cached& entry = cached(record_no);
        return entry.present ? entry.values[field_no - 1] : empty_value(field.type);
    }
    const QVariant value = read_large_by_id(id, field_no);
    return value.isValid() ? value : empty_value(field.type);
}

QVariant PgRecordStore::read_large_by_id(qint64 id, int field_no) {
    if (field_no < 1 || field_no > m_fields.size() || !m_fields[field_no - 1].is_large())
        return QVariant();
    PgConnection::Query value = m_connection->exec(
        "SELECT e.v FROM " + PgLayout::records_table(m_alias) + " r LEFT JOIN " +
            PgLayout::large_table(m_alias, field_no) + " e ON e.id = r.id WHERE r.id = $1",
        {id});
    if (!value.ok() || value.rows.count() == 0)
        return QVariant();
    const int32_t type = m_fields[field_no - 1].type;
    if (value.rows.is_null(0, 0))
        return empty_value(type);
    const QByteArray bytes = value.rows.bytes(0, 0);
    return type == FIELD_BYTES ? QVariant(bytes) : QVariant(QString::fromUtf8(bytes));
}

bool PgRecordStore::is_deleted(int record_no) {
    return cached(record_no).deleted;
}

bool PgRecordStore::is_present(int record_no) {
    return cached(record_no).present;
}

Outcome PgRecordStore::write_fields(qint64 id, const QList<QVariant>& values) {
    QByteArray assignments;
    QList<QVariant> parameters{id};
    for (int no = 1; no <= m_fields.size(); ++no) {
        const FieldDefinition& field = m_fields[no - 1];
        if (!given(values, no - 1))
            continue;
        if (!field.is_large()) {
            parameters.append(short_parameter(field, values[no - 1]));
            assignments += (assignments.isEmpty() ? "" : ", ") + PgLayout::short_column(no) +
                           " = $" + QByteArray::number(parameters.size());
            continue;
        }
        const StoredValue stored = stored_value(field, values[no - 1]);
        const QByteArray table = PgLayout::large_table(m_alias, no);
        const PgConnection::Query written =
            stored.null ? m_connection->exec("DELETE FROM " + table + " WHERE id = $1", {id})
                        : m_connection->exec("INSERT INTO " + table +
                                                 "(id, v) VALUES ($1, $2) ON CONFLICT (id)"
                                                 " DO UPDATE SET v = excluded.v",
                                             {id, stored.bytes});
        if (!written.ok())
            return written;
    }
    if (assignments.isEmpty())
        return Outcome();
    return m_connection->exec("UPDATE " + PgLayout::records_table(m_alias) + " SET " + assignments +
                                  " WHERE id = $1",
                              parameters);
}

Outcome PgRecordStore::add(const QList<QVariant>& values) {
    qint64 id = -1;
    const Outcome written = m_connection->write([&]() -> Outcome {
        PgConnection::Query inserted = m_connection->exec(
            "INSERT INTO " + PgLayout::records_table(m_alias) + " DEFAULT VALUES RETURNING id");
        if (!inserted.ok())
            return inserted;
        id = inserted.rows.integer(0, 0);
        return write_fields(id, values);
    });
    if (written.ok())
        m_rows.push_back({id, 1});
    return written;
}

Outcome PgRecordStore::add_many(int number, const RecordSource& source) {
    std::vector<qint64> ids;
    const Outcome written = m_connection->write([&]() -> Outcome {
        ids.clear();
        for (int i = 0; i < number; ++i) {
            QList<QVariant> values;
            bool deleted = false;
            if (!source(i, values, deleted))
                return Outcome::failure(
                    QStringLiteral("读不出要添加到“%1”的第%2个记录").arg(m_alias).arg(i + 1));
            // One at a time, so that the positions the sequence gives follow the order.
            PgConnection::Query inserted =
                m_connection->exec("INSERT INTO " + PgLayout::records_table(m_alias) +
                                       "(deleted) VALUES ($1) RETURNING id",
                                   {deleted});
            if (!inserted.ok())
                return inserted;
            ids.push_back(inserted.rows.integer(0, 0));
            if (const Outcome fields_written = write_fields(ids.back(), values);
                !fields_written.ok())
                return fields_written;
        }
        return Outcome();
    });
    if (written.ok())
        for (const qint64 id : ids)
            m_rows.push_back({id, 1});
    return written;
}

Outcome PgRecordStore::add_empty(int count) {
    if (count < 1)
        return Outcome();
    PgConnection::Query inserted;
    const Outcome written = m_connection->write([&]() -> Outcome {
        inserted = m_connection->exec("INSERT INTO " + PgLayout::records_table(m_alias) +
                                          "(deleted) SELECT false FROM generate_series(1, $1)"
                                          " RETURNING id, pos",
                                      {count});
        return inserted;
    });
    if (!written.ok())
        return written;
    std::vector<std::pair<qint64, qint64>> added; // position, id
    for (int row = 0; row < inserted.rows.count(); ++row)
        added.push_back({inserted.rows.integer(row, 1), inserted.rows.integer(row, 0)});
    std::sort(added.begin(), added.end());
    for (const auto& [position, id] : added)
        m_rows.push_back({id, 1});
    return Outcome();
}

Outcome PgRecordStore::claim(int record_no) {
    const qint64 id = id_of(record_no);
    if (id < 0)
        return Outcome::failure(QStringLiteral("资料库“%1”没有当前记录").arg(m_alias));
    PgConnection::Query claimed = m_connection->exec(
        "UPDATE " + PgLayout::records_table(m_alias) +
            " SET version = version + 1 WHERE id = $1 AND version = $2 RETURNING version",
        {id, m_rows[size_t(record_no - 1)].version});
    if (!claimed.ok())
        return claimed;
    if (claimed.rows.count() == 0)
        return Outcome::failure(conflict_message());
    return Outcome();
}

Outcome PgRecordStore::modify(int record_no, const QList<QVariant>& values) {
    const Outcome written = m_connection->write([&]() -> Outcome {
        if (const Outcome claimed = claim(record_no); !claimed.ok())
            return claimed;
        return write_fields(id_of(record_no), values);
    });
    if (written.ok()) {
        ++m_rows[size_t(record_no - 1)].version;
        m_cache.remove(id_of(record_no));
    }
    return written;
}

Outcome PgRecordStore::append_to_field(int record_no, int field_no, const QString& text) {
    const qint64 id = id_of(record_no);
    if (id < 0 || field_no < 1 || field_no > m_fields.size() || !m_fields[field_no - 1].is_large())
        return Outcome::failure(
            QStringLiteral("资料库“%1”的第%2个字段不能追加文字").arg(m_alias).arg(field_no));
    qint64 version = 0;
    const Outcome written = m_connection->write([&]() -> Outcome {
        // Appending overwrites nobody's text, so it needs no version of its own; it only
        // needs the record to be there still.
        PgConnection::Query raised =
            m_connection->exec("UPDATE " + PgLayout::records_table(m_alias) +
                                   " SET version = version + 1 WHERE id = $1 RETURNING version",
                               {id});
        if (!raised.ok())
            return raised;
        if (raised.rows.count() == 0)
            return Outcome::failure(conflict_message());
        version = raised.rows.integer(0, 0);
        const QByteArray table = PgLayout::large_table(m_alias, field_no);
        return m_connection->exec("INSERT INTO " + table +
                                      "(id, v) VALUES ($1, $2) ON CONFLICT (id)"
                                      " DO UPDATE SET v = coalesce(" +
                                      table + ".v, ''::bytea) || excluded.v",
                                  {id, text.toUtf8()});
    });
    // Only when nobody else changed the record meanwhile may this computer take the new
    // version as the one it has seen.
    if (written.ok() && m_rows[size_t(record_no - 1)].version + 1 == version)
        m_rows[size_t(record_no - 1)].version = version;
    return written;
}

Outcome PgRecordStore::mark_deleted(int record_no) {
    const Outcome written = m_connection->write([&]() -> Outcome {
        if (const Outcome claimed = claim(record_no); !claimed.ok())
            return claimed;
        return m_connection->exec("UPDATE " + PgLayout::records_table(m_alias) +
                                      " SET deleted = true WHERE id = $1",
                                  {id_of(record_no)});
    });
    if (written.ok()) {
        ++m_rows[size_t(record_no - 1)].version;
        m_cache.remove(id_of(record_no));
    }
    return written;
}

Outcome PgRecordStore::purge(int mark_record_no) {
    const Outcome written = m_connection->write([&]() -> Outcome {
        // Purges wait for each other and for writers; readers go on reading.
        if (const auto locked = m_connection->exec(
                "LOCK TABLE " + PgLayout::records_table(m_alias) + " IN SHARE ROW EXCLUSIVE MODE");
            !locked.ok())
            return locked;
        if (mark_record_no != 0) {
            if (const Outcome claimed = claim(mark_record_no); !claimed.ok())
                return claimed;
            if (const auto marked =
                    m_connection->exec("UPDATE " + PgLayout::records_table(m_alias) +
                                           " SET deleted = true WHERE id = $1",
                                       {id_of(mark_record_no)});
                !marked.ok())
                return marked;
        }
        // The large values go with their records (ON DELETE CASCADE).
        return m_connection->exec("DELETE FROM " + PgLayout::records_table(m_alias) +
                                  " WHERE deleted");
    });
    if (!written.ok())
        return written;
    return refresh();
}

} // namespace korvane
