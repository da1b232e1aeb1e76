#include "core/engine/pg/PgRecordStore.h"

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgHistoryLayout.h"
#include "core/engine/pg/PgLayout.h"
#include "core/engine/sqlite/SqlValues.h"
#include "core/platform/FoldedTerm.h"

#include <algorithm>

namespace korvane {

namespace {

// Records read at once from the one asked for; a scan's pages grow to the larger size, so
// that reading the whole register costs a few queries.
constexpr int kPageRows = 128;
constexpr int kScanPageRows = 4096;
// Texts read at once by a search: few queries, and memory for a page of texts only.
constexpr int kSearchPageRows = 1024;
// Beyond this many cached records the cache starts again.
constexpr int kCacheLimit = 2 * kScanPageRows;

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
    // Read in place from the server's rows: a grid block converts hundreds of cells.
    const QByteArrayView text = rows.view(row, column);
    if (type == FIELD_DATETIME)
        return decode_date(text.data(), int(text.size()));
    return QString::fromUtf8(text);
}

} // namespace

// The rows as the server sent them, with the column of each short field read (-1: not
// read), by field number - 1.
struct PgRecordStore::Page {
    PgRows rows;
    std::vector<int> columns;
};

int PgRecordStore::Cached::column(int field_no) const {
    return page ? page->columns[size_t(field_no - 1)] : -1;
}

QString PgRecordStore::conflict_message() {
    return QStringLiteral("该文件已被他人修改，请刷新后重试");
}

QString PgRecordStore::removed_message() {
    return QStringLiteral("该文件已被他人删除，登记簿中已经没有它了");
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
    for (const FieldDefinition& field : store->m_fields)
        store->m_every_short.push_back(!field.is_large());
    store->m_form.assign(store->m_fields.size(), false);
    const PgHistory::Present kept = PgHistory::present(*store->m_connection, alias);
    if (!kept.ok()) {
        opened.fail(kept.problem());
        return opened;
    }
    store->m_history = kept.yes;
    const Outcome refreshed = store->refresh();
    if (!refreshed.ok()) {
        opened.fail(refreshed.problem());
        return opened;
    }
    opened.store = std::move(store);
    return opened;
}

Outcome PgRecordStore::refresh() {
    // The counter first: a write that lands between the two reads shows in the rows but not
    // in the counter, which then only makes the next purge read the order again.
    PgConnection::Query counter =
        m_connection->exec_repeated("SELECT n FROM " + PgLayout::changes_table(m_alias));
    if (!counter.ok())
        return counter;
    PgConnection::Query listed = m_connection->exec_repeated(
        "SELECT id, version, pos FROM " + PgLayout::records_table(m_alias) + " ORDER BY pos");
    if (!listed.ok())
        return listed;
    m_rows.clear();
    m_rows.reserve(size_t(listed.rows.count()));
    for (int row = 0; row < listed.rows.count(); ++row)
        m_rows.push_back({listed.rows.integer(row, 0), listed.rows.integer(row, 1),
                          listed.rows.integer(row, 2)});
    forget_cache();
    m_changes = counter.rows.count() == 1 ? counter.rows.integer(0, 0) : -1;
    return Outcome();
}

QByteArray PgRecordStore::counting() const {
    return "WITH bump AS (UPDATE " + PgLayout::changes_table(m_alias) +
           " SET n = n + 1 RETURNING n) ";
}

QByteArray PgRecordStore::change_column() {
    return ", (SELECT n FROM bump)";
}

void PgRecordStore::took_changes(qint64 changes) {
    m_changes = m_changes >= 0 && changes == m_changes + 1 ? changes : -1;
}

qint64 PgRecordStore::id_of(int record_no) const {
    return record_no >= 1 && record_no <= count() ? m_rows[size_t(record_no - 1)].id : -1;
}

qint64 PgRecordStore::version_of(int record_no) const {
    return record_no >= 1 && record_no <= count() ? m_rows[size_t(record_no - 1)].version : -1;
}

int PgRecordStore::number_of(qint64 id) const {
    const auto at =
        std::find_if(m_rows.begin(), m_rows.end(), [id](const Row& row) { return row.id == id; });
    return at == m_rows.end() ? 0 : int(at - m_rows.begin()) + 1;
}

void PgRecordStore::forget_cache() {
    m_pages.clear();
    m_cached_rows = 0;
    ++m_generation;
}

void PgRecordStore::forget(int record_no) {
    if (record_no >= 1 && size_t(record_no) <= m_cache.size())
        m_cache[size_t(record_no - 1)].generation = 0;
}

const PgRecordStore::Cached& PgRecordStore::cached(int record_no, int field_no) {
    static const Cached none;
    if (record_no < 1 || record_no > count())
        return none;
    if (field_no > 0)
        m_form[size_t(field_no - 1)] = true;
    if (m_cache.size() < m_rows.size())
        m_cache.resize(m_rows.size());
    const Cached& entry = m_cache[size_t(record_no - 1)];
    const bool known = entry.generation == m_generation;
    if (known && (field_no == 0 || !entry.present || entry.column(field_no) >= 0))
        return entry;
    // A page continuing the last one is a scan: it takes more records at once; so does the
    // page read again for a field it lacked.
    const bool scan = record_no == m_next_page_from || known;
    m_page_rows = record_no == m_next_page_from ? std::min(m_page_rows * 2, kScanPageRows)
                  : scan                        ? std::max(m_page_rows, kPageRows)
                                                : kPageRows;
    if (!scan)
        std::fill(m_form.begin(), m_form.end(), false);
    read_page(record_no, std::min(count(), record_no + m_page_rows - 1),
              scan ? m_form : m_every_short);
    if (field_no > 0)
        m_form[size_t(field_no - 1)] = true;
    // A page that failed left the entry as an earlier generation had it.
    return entry.generation == m_generation ? entry : none;
}

QByteArray PgRecordStore::page_columns(const std::vector<bool>& wanted, Page& page) const {
    QByteArray select = "id, pos, deleted";
    int column = 3;
    for (int no = 1; no <= m_fields.size(); ++no) {
        const bool read = wanted[size_t(no - 1)] && !m_fields[no - 1].is_large();
        page.columns.push_back(read ? column++ : -1);
        if (read)
            select += ", " + PgLayout::short_column(no);
    }
    return select;
}

void PgRecordStore::read_page(int first_no, int last_no, const std::vector<bool>& wanted) {
    if (m_cached_rows + (last_no - first_no + 1) > kCacheLimit)
        forget_cache();
    if (m_cache.size() < m_rows.size())
        m_cache.resize(m_rows.size());
    m_next_page_from = last_no + 1;
    auto page = std::make_shared<Page>();
    const QByteArray select = page_columns(wanted, *page);
    // By position range, the order's own index; a record someone else added meanwhile in
    // that range comes along and is simply not listed here. The server may give the rows in
    // any order (a large range is read fastest unordered); they are put in order here.
    // Prepared, since the grid and the scans read the same columns page after page; the
    // server still plans each range by its size while that plan beats the general one.
    PgConnection::Query rows = m_connection->exec_repeated(
        "SELECT " + select + " FROM " + PgLayout::records_table(m_alias) +
            " WHERE pos BETWEEN $1 AND $2",
        {m_rows[size_t(first_no - 1)].pos, m_rows[size_t(last_no - 1)].pos});
    // A page that could not be read is no answer about its records: nothing of it is kept, so
    // that the next read asks again, and the reader is told.
    if (!rows.ok()) {
        m_read_failure = rows.problem();
        m_next_page_from = 0;
        return;
    }
    // Records another computer removed meanwhile read as absent.
    const int count = rows.rows.count();
    page->rows = std::move(rows.rows);
    std::vector<std::pair<qint64, int>> by_pos(static_cast<size_t>(count)); // position, row
    for (int row = 0; row < count; ++row)
        by_pos[size_t(row)] = {page->rows.integer(row, 1), row};
    if (!std::is_sorted(by_pos.begin(), by_pos.end()))
        std::sort(by_pos.begin(), by_pos.end());
    size_t next = 0;
    for (int no = first_no; no <= last_no; ++no) {
        const Row& wanted_row = m_rows[size_t(no - 1)];
        while (next < by_pos.size() && by_pos[next].first < wanted_row.pos)
            ++next;
        Cached& entry = m_cache[size_t(no - 1)];
        entry = Cached{m_generation, false, false, page.get(), 0};
        if (next < by_pos.size() && by_pos[next].first == wanted_row.pos &&
            page->rows.integer(by_pos[next].second, 0) == wanted_row.id) {
            entry.present = true;
            entry.row = by_pos[next].second;
            entry.deleted = page->rows.boolean(entry.row, 2);
        }
    }
    m_cached_rows += count;
    m_pages.push_back(std::move(page));
}

PgRecordStore::Numbers PgRecordStore::numbers_containing(int field_no, const FoldedTerm& term,
                                                         const QList<int>& also_read) {
    Numbers found;
    if (field_no < 1 || field_no > m_fields.size() || m_fields[field_no - 1].type != FIELD_TEXT) {
        found.fail(QStringLiteral("资料库“%1”的第%2个字段不能查找").arg(m_alias).arg(field_no));
        return found;
    }
    // The numbers are found by position, which needs the order of the last refresh sorted by
    // it (as it always is: a refresh reads it so, and positions only grow).
    const auto by_pos = [](const Row& a, const Row& b) { return a.pos < b.pos; };
    if (term.empty() || m_rows.empty() || !std::is_sorted(m_rows.begin(), m_rows.end(), by_pos))
        return found;
    // Folding Latin letters on the server (translate, lower) costs it more than sending the
    // texts costs both: such a term is left to the caller's reading of every record.
    if (std::any_of(term.folded().begin(), term.folded().end(),
                    [](char c) { return c >= 'a' && c <= 'z'; })) {
        found.unanswered = true;
        return found;
    }
    auto page = std::make_shared<Page>();
    std::vector<bool> wanted(size_t(m_fields.size()), false);
    wanted[size_t(field_no - 1)] = true;
    for (const int no : also_read)
        if (no >= 1 && no <= m_fields.size())
            wanted[size_t(no - 1)] = true;
    const QByteArray select = page_columns(wanted, *page);
    // A term without Latin letters matches as it is, which the server's own substring search
    // answers exactly as FoldedTerm does; the term goes as a parameter.
    PgConnection::Query rows = m_connection->exec(
        "SELECT " + select + " FROM " + PgLayout::records_table(m_alias) +
            " WHERE pos BETWEEN $1 AND $2 AND strpos(" + PgLayout::short_column(field_no) +
            ", $3) > 0",
        {m_rows.front().pos, m_rows.back().pos, QString::fromUtf8(term.folded())});
    if (!rows.ok()) {
        found.fail(rows.problem());
        return found;
    }
    page->rows = std::move(rows.rows);
    if (m_cache.size() < m_rows.size())
        m_cache.resize(m_rows.size());
    if (m_cached_rows + page->rows.count() > kCacheLimit)
        forget_cache();
    for (int row = 0; row < page->rows.count(); ++row) {
        // Records added by others since the refresh have no number here yet.
        const Row wanted{page->rows.integer(row, 0), 0, page->rows.integer(row, 1)};
        const auto at = std::lower_bound(m_rows.begin(), m_rows.end(), wanted, by_pos);
        if (at == m_rows.end() || at->pos != wanted.pos || at->id != wanted.id)
            continue;
        const int no = int(at - m_rows.begin()) + 1;
        m_cache[size_t(no - 1)] =
            Cached{m_generation, true, page->rows.boolean(row, 2), page.get(), row};
        found.numbers.push_back(no);
    }
    std::sort(found.numbers.begin(), found.numbers.end());
    m_cached_rows += page->rows.count();
    m_pages.push_back(std::move(page));
    return found;
}

void PgRecordStore::read_ahead(int first_no, int last_no, const QList<int>& field_nos) {
    first_no = std::max(first_no, 1);
    last_no = std::min(last_no, count());
    std::vector<bool> wanted(m_fields.size(), false);
    for (const int field_no : field_nos)
        if (field_no >= 1 && field_no <= m_fields.size())
            wanted[size_t(field_no - 1)] = true;
    if (m_cache.size() < m_rows.size())
        m_cache.resize(m_rows.size());
    for (int no = first_no; no <= last_no; ++no) {
        const Cached& entry = m_cache[size_t(no - 1)];
        bool read = entry.generation == m_generation;
        for (int field_no = 1; read && entry.present && field_no <= m_fields.size(); ++field_no)
            read = !wanted[size_t(field_no - 1)] || m_fields[field_no - 1].is_large() ||
                   entry.column(field_no) >= 0;
        if (!read) {
            read_page(no, last_no, wanted);
            return;
        }
    }
}

QVariant PgRecordStore::read(int record_no, int field_no) {
    if (field_no < 1 || field_no > m_fields.size())
        return QVariant();
    const FieldDefinition& field = m_fields[field_no - 1];
    const qint64 id = id_of(record_no);
    if (id < 0)
        return empty_value(field.type);
    if (!field.is_large()) {
        const Cached& entry = cached(record_no, field_no);
        return entry.present ? short_from_text(entry.page->rows, entry.row, entry.column(field_no),
                                               field.type)
                             : empty_value(field.type);
    }
    const QVariant value = read_large_by_id(id, field_no);
    return value.isValid() ? value : empty_value(field.type);
}

QVariant PgRecordStore::read_large_by_id(qint64 id, int field_no) {
    if (field_no < 1 || field_no > m_fields.size() || !m_fields[field_no - 1].is_large())
        return QVariant();
    PgConnection::Query value = m_connection->exec_repeated(
        "SELECT e.v FROM " + PgLayout::records_table(m_alias) + " r LEFT JOIN " +
            PgLayout::large_table(m_alias, field_no) + " e ON e.id = r.id WHERE r.id = $1",
        {id});
    if (!value.ok())
        m_read_failure = value.problem();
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
        PgConnection::Query page = m_connection->exec_repeated(sql, {after, kSearchPageRows});
        if (!page.ok()) {
            found.fail(page.problem());
            return found;
        }
        for (int row = 0; row < page.rows.count(); ++row) {
            after = page.rows.integer(row, 0);
            if (term.found_in(page.rows.view(row, 1)))
                found.ids.append(after);
        }
        if (page.rows.count() < kSearchPageRows)
            return found;
    }
}

QByteArrayView PgRecordStore::stored_short(int record_no, int field_no) {
    if (field_no < 1 || field_no > m_fields.size() || m_fields[field_no - 1].is_large())
        return {};
    const Cached& entry = cached(record_no, field_no);
    return entry.present ? entry.page->rows.view(entry.row, entry.column(field_no))
                         : QByteArrayView();
}

bool PgRecordStore::is_deleted(int record_no) {
    return cached(record_no, 0).deleted;
}

bool PgRecordStore::is_present(int record_no) {
    return cached(record_no, 0).present;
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
            stored.null
                ? m_connection->exec_repeated("DELETE FROM " + table + " WHERE id = $1", {id})
                : m_connection->exec_repeated("INSERT INTO " + table +
                                                  "(id, v) VALUES ($1, $2) ON CONFLICT (id)"
                                                  " DO UPDATE SET v = excluded.v",
                                              {id, stored.bytes});
        if (!written.ok())
            return written;
    }
    return Outcome();
}

PgRecordStore::Inserted PgRecordStore::insert(const QList<QVariant>& values, bool deleted,
                                              bool counted) {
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
    PgConnection::Query row = m_connection->exec_repeated(
        (counted ? counting() : QByteArray()) + "INSERT INTO " + PgLayout::records_table(m_alias) +
            "(" + columns + ") VALUES (" + placeholders + ") RETURNING id, pos" +
            (counted ? change_column() : QByteArray()),
        parameters);
    if (!row.ok()) {
        inserted.fail(row.problem());
        return inserted;
    }
    inserted.row = {row.rows.integer(0, 0), 1, row.rows.integer(0, 1)};
    if (counted)
        inserted.changes = row.rows.integer(0, 2);
    if (const Outcome large = write_large(inserted.row.id, values, true); !large.ok())
        inserted.fail(large.problem());
    return inserted;
}

Outcome PgRecordStore::add(const QList<QVariant>& values) {
    Inserted inserted;
    const Outcome written = m_connection->write([&]() -> Outcome {
        inserted = insert(values, false, true);
        return inserted;
    });
    if (written.ok()) {
        m_rows.push_back(inserted.row);
        took_changes(inserted.changes);
    }
    return written;
}

Outcome PgRecordStore::add_many(int number, const RecordSource& source) {
    std::vector<Row> rows;
    qint64 changes = -1;
    const Outcome written = m_connection->write([&]() -> Outcome {
        rows.clear();
        for (int i = 0; i < number; ++i) {
            QList<QVariant> values;
            bool deleted = false;
            if (!source(i, values, deleted))
                return Outcome::failure(
                    QStringLiteral("读不出要添加到“%1”的第%2个记录").arg(m_alias).arg(i + 1));
            // One at a time, so that the positions the sequence gives follow the order.
            // The first counts the change for the whole transaction.
            const Inserted inserted = insert(values, deleted, i == 0);
            if (!inserted.ok())
                return inserted;
            if (i == 0)
                changes = inserted.changes;
            rows.push_back(inserted.row);
        }
        return Outcome();
    });
    if (written.ok() && number > 0) {
        m_rows.insert(m_rows.end(), rows.begin(), rows.end());
        took_changes(changes);
    }
    return written;
}

Outcome PgRecordStore::add_empty(int count) {
    if (count < 1)
        return Outcome();
    PgConnection::Query inserted;
    const Outcome written = m_connection->write([&]() -> Outcome {
        inserted =
            m_connection->exec(counting() + "INSERT INTO " + PgLayout::records_table(m_alias) +
                                   "(deleted) SELECT false FROM generate_series(1, $1)"
                                   " RETURNING id, pos" +
                                   change_column(),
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
    took_changes(inserted.rows.integer(0, 2));
    return Outcome();
}

PgRecordStore::Claimed PgRecordStore::claim(int record_no, const QByteArray& assignments,
                                            const QList<QVariant>& parameters, bool counted,
                                            qint64 version) {
    Claimed result;
    const qint64 id = id_of(record_no);
    if (id < 0) {
        result.fail(QStringLiteral("资料库“%1”没有当前记录").arg(m_alias));
        return result;
    }
    // The claim carries the change of the record's own row, so that it costs no statement of
    // its own; its parameters follow the id ($1) and the version ($2).
    QList<QVariant> all{id, version >= 0 ? version : m_rows[size_t(record_no - 1)].version};
    all += parameters;
    PgConnection::Query claimed = m_connection->exec_repeated(
        (counted ? counting() : QByteArray()) + "UPDATE " + PgLayout::records_table(m_alias) +
            " SET version = version + 1" +
            (assignments.isEmpty() ? QByteArray() : ", " + assignments) +
            " WHERE id = $1 AND version = $2 RETURNING version" +
            (counted ? change_column() : QByteArray()),
        all);
    if (!claimed.ok()) {
        result.fail(claimed.problem());
        return result;
    }
    if (claimed.rows.count() == 0) {
        // Refused: only now is it worth a second statement to tell a change from a removal.
        const PgConnection::Query there = m_connection->exec_repeated(
            "SELECT 1 FROM " + PgLayout::records_table(m_alias) + " WHERE id = $1", {id});
        if (!there.ok()) {
            result.fail(there.problem());
        } else if (there.rows.count() == 0) {
            result.refusal = Refusal::Removed;
            result.fail(removed_message());
        } else {
            result.refusal = Refusal::Changed;
            result.fail(conflict_message());
        }
        return result;
    }
    result.version = claimed.rows.integer(0, 0);
    if (counted)
        result.changes = claimed.rows.integer(0, 1);
    return result;
}

PgRecordStore::Written PgRecordStore::modify(int record_no, const QList<QVariant>& values,
                                             qint64 version, bool put_back) {
    Claimed claimed;
    Written written;
    if (const Outcome done = m_connection->write([&]() -> Outcome {
            if (put_back)
                if (const auto told =
                        m_connection->exec("SELECT set_config('korvane.action', 'putback', true)");
                    !told.ok())
                    return told;
            QList<QVariant> parameters{0, 0}; // the claim's id and version come first
            const QByteArray assignments = short_assignments(values, parameters);
            claimed = claim(record_no, assignments, parameters.mid(2), true, version);
            if (!claimed.ok())
                return claimed;
            return write_large(id_of(record_no), values, false);
        });
        !done.ok()) {
        written.fail(done.problem());
        written.refusal = claimed.refusal;
        return written;
    }
    m_rows[size_t(record_no - 1)].version = claimed.version;
    forget(record_no);
    took_changes(claimed.changes);
    return written;
}

Outcome PgRecordStore::append_to_field(int record_no, int field_no, const QString& text) {
    const qint64 id = id_of(record_no);
    if (id < 0 || field_no < 1 || field_no > m_fields.size() || !m_fields[field_no - 1].is_large())
        return Outcome::failure(
            QStringLiteral("资料库“%1”的第%2个字段不能追加文字").arg(m_alias).arg(field_no));
    qint64 version = 0;
    qint64 changes = -1;
    const Outcome written = m_connection->write([&]() -> Outcome {
        // Appending overwrites nobody's text, so it needs no version of its own; it only
        // needs the record to be there still.
        PgConnection::Query raised = m_connection->exec_repeated(
            counting() + "UPDATE " + PgLayout::records_table(m_alias) +
                " SET version = version + 1 WHERE id = $1 RETURNING version" + change_column(),
            {id});
        if (!raised.ok())
            return raised;
        if (raised.rows.count() == 0)
            return Outcome::failure(conflict_message());
        version = raised.rows.integer(0, 0);
        changes = raised.rows.integer(0, 1);
        const QByteArray table = PgLayout::large_table(m_alias, field_no);
        return m_connection->exec_repeated("INSERT INTO " + table +
                                               "(id, v) VALUES ($1, $2) ON CONFLICT (id)"
                                               " DO UPDATE SET v = coalesce(" +
                                               table + ".v, ''::bytea) || excluded.v",
                                           {id, text.toUtf8()});
    });
    // Only when nobody else changed the record meanwhile may this computer take the new
    // version as the one it has seen.
    if (written.ok() && m_rows[size_t(record_no - 1)].version + 1 == version)
        m_rows[size_t(record_no - 1)].version = version;
    if (written.ok())
        took_changes(changes);
    return written;
}

Outcome PgRecordStore::mark_deleted(int record_no) {
    Claimed claimed;
    const Outcome written = m_connection->write([&]() -> Outcome {
        claimed = claim(record_no, "deleted = true");
        return claimed;
    });
    if (written.ok()) {
        m_rows[size_t(record_no - 1)].version = claimed.version;
        forget(record_no);
        took_changes(claimed.changes);
    }
    return written;
}

PgRecordStore::Written PgRecordStore::purge(int mark_record_no, qint64 version) {
    PgConnection::Query purged;
    qint64 changes = -1;
    Claimed claimed;
    const Outcome done = m_connection->write([&]() -> Outcome {
        // Purges wait for each other and for writers; readers go on reading.
        if (const auto locked = m_connection->exec(
                "LOCK TABLE " + PgLayout::records_table(m_alias) + " IN SHARE ROW EXCLUSIVE MODE");
            !locked.ok())
            return locked;
        // The change counter is raised once: by the claim, or else along with the delete.
        if (mark_record_no != 0) {
            claimed = claim(mark_record_no, "deleted = true", {}, true, version);
            if (!claimed.ok())
                return claimed;
        }
        // The large values go with their records (ON DELETE CASCADE).
        const QByteArray removal =
            "DELETE FROM " + PgLayout::records_table(m_alias) + " WHERE deleted RETURNING id";
        if (mark_record_no != 0) {
            purged = m_connection->exec(removal);
            changes = claimed.changes;
        } else {
            // The counter's new value with each id removed (none: one row, id NULL).
            purged =
                m_connection->exec(counting() + ", gone AS (" + removal +
                                   ") SELECT gone.id, bump.n FROM bump LEFT JOIN gone ON true");
            if (purged.ok() && purged.rows.count() > 0)
                changes = purged.rows.integer(0, 1);
        }
        return purged;
    });
    Written written;
    if (!done.ok()) {
        written.fail(done.problem());
        written.refusal = claimed.refusal;
        return written;
    }
    // Only when nobody else wrote since the last refresh is this computer's order, less what
    // went, the register's order; otherwise it is read again, as a refresh reads it.
    took_changes(changes);
    if (m_changes < 0) {
        if (const Outcome refreshed = refresh(); !refreshed.ok())
            written.fail(refreshed.problem());
        return written;
    }
    std::vector<qint64> gone;
    for (int row = 0; row < purged.rows.count(); ++row)
        if (!purged.rows.is_null(row, 0))
            gone.push_back(purged.rows.integer(row, 0));
    std::sort(gone.begin(), gone.end());
    std::erase_if(m_rows, [&gone](const Row& row) {
        return std::binary_search(gone.begin(), gone.end(), row.id);
    });
    // The numbers after the first removed record have moved.
    forget_cache();
    m_next_page_from = 0;
    return written;
}

} // namespace korvane
