#include "core/platform/PgRecordStore.h"

#include "core/platform/FoldedTerm.h"
#include "core/platform/PgConnection.h"
#include "core/platform/PgLayout.h"
#include "core/platform/SqlValues.h"

#include <QSet>

#include <algorithm>

namespace korvane {

namespace {

// Records read at once from the one asked for; a scan's pages grow to the larger size, so
// that reading the whole register costs a few queries.
constexpr int PAGE_ROWS = 128;
constexpr int SCAN_PAGE_ROWS = 4096;
// Texts read at once by a search: few queries, and memory for a page of texts only.
constexpr int SEARCH_PAGE_ROWS = 1024;
// Beyond this many cached records the cache starts again.
constexpr int CACHE_LIMIT = 2 * SCAN_PAGE_ROWS;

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
    store->m_page_select = "id, deleted";
    int column = 2;
    for (int no = 1; no <= store->m_fields.size(); ++no) {
        const bool large = store->m_fields[no - 1].is_large();
        store->m_page_columns.append(large ? -1 : column++);
        if (!large)
            store->m_page_select += ", " + PgLayout::short_column(no);
    }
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
        "SELECT id, version, pos FROM " + PgLayout::records_table(m_alias) + " ORDER BY pos");
    if (!listed.ok())
        return listed;
    m_rows.clear();
    m_rows.reserve(size_t(listed.rows.count()));
    for (int row = 0; row < listed.rows.count(); ++row)
        m_rows.push_back({listed.rows.integer(row, 0), listed.rows.integer(row, 1),
                          listed.rows.integer(row, 2)});
    forget_cache();
    return Outcome();
}

qint64 PgRecordStore::id_of(int record_no) const {
    return record_no >= 1 && record_no <= count() ? m_rows[size_t(record_no - 1)].id : -1;
}

int PgRecordStore::page_column(int field_no) const {
    return m_page_columns.value(field_no - 1, -1);
}

const PgRecordStore::Cached& PgRecordStore::cached(int record_no) {
    static const Cached none;
    const qint64 id = id_of(record_no);
    if (id < 0)
        return none;
    if (auto found = m_cache.constFind(id); found != m_cache.constEnd())
        return *found;
    // A page continuing the last one is a scan: it takes more records at once.
    m_page_rows =
        record_no == m_next_page_from ? std::min(m_page_rows * 2, SCAN_PAGE_ROWS) : PAGE_ROWS;
    if (m_cache.size() + m_page_rows > CACHE_LIMIT)
        forget_cache();
    const int last = std::min(count(), record_no + m_page_rows - 1);
    m_next_page_from = last + 1;
    // By position range, the order's own index; a record someone else added meanwhile in
    // that range comes along and is simply not listed here.
    PgConnection::Query page =
        m_connection->exec("SELECT " + m_page_select + " FROM " + PgLayout::records_table(m_alias) +
                               " WHERE pos BETWEEN $1 AND $2",
                           {m_rows[size_t(record_no - 1)].pos, m_rows[size_t(last - 1)].pos});
    // Records another computer removed meanwhile read as empty; so does a page that could
    // not be read, until the next read tries again.
    if (!page.ok())
        return none;
    for (int no = record_no; no <= last; ++no)
        m_cache.insert(id_of(no), Cached());
    auto rows = std::make_shared<const PgRows>(std::move(page.rows));
    for (int row = 0; row < rows->count(); ++row)
        m_cache.insert(rows->integer(row, 0), Cached{true, rows->boolean(row, 1), rows, row});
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
        return entry.present
                   ? short_from_text(*entry.page, entry.row, page_column(field_no), field.type)
                   : empty_value(field.type);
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

PgRecordStore::Found PgRecordStore::ids_containing(int field_no, const FoldedTerm& term) {
    Found found;
    if (field_no < 1 || field_no > m_fields.size() || !m_fields[field_no - 1].is_large()) {
        found.fail(QStringLiteral("资料库“%1”的第%2个字段不能查找").arg(m_alias).arg(field_no));
        return found;
    }
    if (term.empty())
        return found;
    // Pages by id: each is committed data, and a record removed meanwhile is simply not in
    // the next one.
    const QByteArray sql = "SELECT id, v FROM " + PgLayout::large_table(m_alias, field_no) +
                           " WHERE id > $1 ORDER BY id LIMIT $2";
    for (qint64 after = 0;;) {
        PgConnection::Query page = m_connection->exec(sql, {after, SEARCH_PAGE_ROWS});
        if (!page.ok()) {
            found.fail(page.problem());
            return found;
        }
        for (int row = 0; row < page.rows.count(); ++row) {
            after = page.rows.integer(row, 0);
            if (term.found_in(page.rows.view(row, 1)))
                found.ids.append(after);
        }
        if (page.rows.count() < SEARCH_PAGE_ROWS)
            return found;
    }
}

QByteArrayView PgRecordStore::stored_short(int record_no, int field_no) {
    const int column = page_column(field_no);
    if (column < 0)
        return {};
    const Cached& entry = cached(record_no);
    return entry.present ? entry.page->view(entry.row, column) : QByteArrayView();
}

bool PgRecordStore::is_deleted(int record_no) {
    return cached(record_no).deleted;
}

bool PgRecordStore::is_present(int record_no) {
    return cached(record_no).present;
}

QByteArray PgRecordStore::short_assignments(const QList<QVariant>& values,
                                            QList<QVariant>& parameters) const {
    QByteArray assignments;
    for (int no = 1; no <= m_fields.size(); ++no) {
        if (!given(values, no - 1) || m_fields[no - 1].is_large())
            continue;
        parameters.append(short_parameter(m_fields[no - 1], values[no - 1]));
        assignments += (assignments.isEmpty() ? "" : ", ") + PgLayout::short_column(no) + " = $" +
                       QByteArray::number(parameters.size());
    }
    return assignments;
}

Outcome PgRecordStore::write_large(qint64 id, const QList<QVariant>& values, bool fresh) {
    for (int no = 1; no <= m_fields.size(); ++no) {
        const FieldDefinition& field = m_fields[no - 1];
        if (!given(values, no - 1) || !field.is_large())
            continue;
        const StoredValue stored = stored_value(field, values[no - 1]);
        // A new record has no large values to clear.
        if (stored.null && fresh)
            continue;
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
    return Outcome();
}

PgRecordStore::Inserted PgRecordStore::insert(const QList<QVariant>& values, bool deleted) {
    Inserted inserted;
    QList<QVariant> parameters{deleted};
    QByteArray columns = "deleted";
    QByteArray placeholders = "$1";
    for (int no = 1; no <= m_fields.size(); ++no) {
        if (!given(values, no - 1) || m_fields[no - 1].is_large())
            continue;
        parameters.append(short_parameter(m_fields[no - 1], values[no - 1]));
        columns += ", " + PgLayout::short_column(no);
        placeholders += ", $" + QByteArray::number(parameters.size());
    }
    PgConnection::Query row =
        m_connection->exec("INSERT INTO " + PgLayout::records_table(m_alias) + "(" + columns +
                               ") VALUES (" + placeholders + ") RETURNING id, pos",
                           parameters);
    if (!row.ok()) {
        inserted.fail(row.problem());
        return inserted;
    }
    inserted.row = {row.rows.integer(0, 0), 1, row.rows.integer(0, 1)};
    if (const Outcome large = write_large(inserted.row.id, values, true); !large.ok())
        inserted.fail(large.problem());
    return inserted;
}

Outcome PgRecordStore::add(const QList<QVariant>& values) {
    Inserted inserted;
    const Outcome written = m_connection->write([&]() -> Outcome {
        inserted = insert(values, false);
        return inserted;
    });
    if (written.ok())
        m_rows.push_back(inserted.row);
    return written;
}

Outcome PgRecordStore::add_many(int number, const RecordSource& source) {
    std::vector<Row> rows;
    const Outcome written = m_connection->write([&]() -> Outcome {
        rows.clear();
        for (int i = 0; i < number; ++i) {
            QList<QVariant> values;
            bool deleted = false;
            if (!source(i, values, deleted))
                return Outcome::failure(
                    QStringLiteral("读不出要添加到“%1”的第%2个记录").arg(m_alias).arg(i + 1));
            // One at a time, so that the positions the sequence gives follow the order.
            const Inserted inserted = insert(values, deleted);
            if (!inserted.ok())
                return inserted;
            rows.push_back(inserted.row);
        }
        return Outcome();
    });
    if (written.ok())
        m_rows.insert(m_rows.end(), rows.begin(), rows.end());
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
        m_rows.push_back({id, 1, position});
    return Outcome();
}

Outcome PgRecordStore::claim(int record_no, const QByteArray& assignments,
                             const QList<QVariant>& parameters) {
    const qint64 id = id_of(record_no);
    if (id < 0)
        return Outcome::failure(QStringLiteral("资料库“%1”没有当前记录").arg(m_alias));
    // The claim carries the change of the record's own row, so that it costs no statement of
    // its own; its parameters follow the id ($1) and the version ($2).
    QList<QVariant> all{id, m_rows[size_t(record_no - 1)].version};
    all += parameters;
    PgConnection::Query claimed = m_connection->exec(
        "UPDATE " + PgLayout::records_table(m_alias) + " SET version = version + 1" +
            (assignments.isEmpty() ? QByteArray() : ", " + assignments) +
            " WHERE id = $1 AND version = $2 RETURNING version",
        all);
    if (!claimed.ok())
        return claimed;
    if (claimed.rows.count() == 0)
        return Outcome::failure(conflict_message());
    return Outcome();
}

Outcome PgRecordStore::modify(int record_no, const QList<QVariant>& values) {
    const Outcome written = m_connection->write([&]() -> Outcome {
        QList<QVariant> parameters{0, 0}; // the claim's id and version come first
        const QByteArray assignments = short_assignments(values, parameters);
        if (const Outcome claimed = claim(record_no, assignments, parameters.mid(2)); !claimed.ok())
            return claimed;
        return write_large(id_of(record_no), values, false);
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
    const Outcome written =
        m_connection->write([&]() -> Outcome { return claim(record_no, "deleted = true"); });
    if (written.ok()) {
        ++m_rows[size_t(record_no - 1)].version;
        m_cache.remove(id_of(record_no));
    }
    return written;
}

Outcome PgRecordStore::purge(int mark_record_no) {
    PgConnection::Query purged;
    PgConnection::Query summary;
    const Outcome written = m_connection->write([&]() -> Outcome {
        // Purges wait for each other and for writers; readers go on reading.
        if (const auto locked = m_connection->exec(
                "LOCK TABLE " + PgLayout::records_table(m_alias) + " IN SHARE ROW EXCLUSIVE MODE");
            !locked.ok())
            return locked;
        if (mark_record_no != 0)
            if (const Outcome claimed = claim(mark_record_no, "deleted = true"); !claimed.ok())
                return claimed;
        // The large values go with their records (ON DELETE CASCADE).
        purged = m_connection->exec("DELETE FROM " + PgLayout::records_table(m_alias) +
                                    " WHERE deleted RETURNING id");
        if (!purged.ok())
            return purged;
        // What the register holds now, in brief: when it is what this computer knew less
        // what went, nobody else added, removed or changed a record since the last refresh.
        summary = m_connection->exec("SELECT count(*), coalesce(max(pos), 0),"
                                     " coalesce(sum(version), 0)::bigint FROM " +
                                     PgLayout::records_table(m_alias));
        return summary;
    });
    if (!written.ok())
        return written;
    QSet<qint64> gone;
    for (int row = 0; row < purged.rows.count(); ++row)
        gone.insert(purged.rows.integer(row, 0));
    std::vector<Row> kept;
    kept.reserve(m_rows.size());
    qint64 last_pos = 0;
    qint64 versions = 0;
    for (const Row& row : m_rows) {
        if (gone.contains(row.id))
            continue;
        kept.push_back(row);
        last_pos = std::max(last_pos, row.pos);
        versions += row.version;
    }
    // Positions only grow and versions only rise, so equal sums mean the same records with
    // the same versions; otherwise the order is read again, as a refresh reads it.
    if (qint64(kept.size()) != summary.rows.integer(0, 0) ||
        last_pos != summary.rows.integer(0, 1) || versions != summary.rows.integer(0, 2))
        return refresh();
    m_rows = std::move(kept);
    for (const qint64 id : gone)
        m_cache.remove(id);
    m_next_page_from = 0;
    return Outcome();
}

} // namespace korvane
