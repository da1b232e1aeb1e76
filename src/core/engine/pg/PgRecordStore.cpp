#include "core/engine/pg/PgRecordStore.h"

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgHistoryLayout.h"
#include "core/engine/pg/PgLayout.h"
#include "core/engine/sqlite/BodyGrams.h"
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
    // in the counter, which then only makes the next purge read the order again. Both go to
    // the server at once: one round trip.
    PgConnection::Answers read = m_connection->exec_together(
        {{"SELECT n FROM " + PgLayout::changes_table(m_alias), {}},
         {"SELECT id, version, pos FROM " + PgLayout::records_table(m_alias) + " ORDER BY pos",
          {}}});
    if (!read.ok())
        return read;
    const PgRows& counter = read.rows[0];
    const PgRows& listed = read.rows[1];
    m_rows.clear();
    m_rows.reserve(size_t(listed.count()));
    for (int row = 0; row < listed.count(); ++row)
        m_rows.push_back({listed.integer(row, 0), listed.integer(row, 1), listed.integer(row, 2)});
    forget_cache();
    m_changes = counter.count() == 1 ? counter.integer(0, 0) : -1;
    return Outcome();
}

QByteArray PgRecordStore::counting(const QByteArray& when) const {
    return "bump AS (UPDATE " + PgLayout::changes_table(m_alias) + " SET n = n + 1" +
           (when.isEmpty() ? QByteArray() : " WHERE EXISTS (SELECT 1 FROM " + when + ")") +
           " RETURNING n)";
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
    if (m_fields[field_no - 1].name == QString::fromUtf8(kIndexedFieldName)) {
        const BodyQueryGrams grams = body_query_grams(term.folded());
        if (!grams.grams.empty()) {
            found = indexed_ids_containing(field_no, term, grams);
            // A server without the index (taken away by hand) still answers, by the texts;
            // a lost connection is the failure it is.
            if (found.ok() || m_connection->lost())
                return found;
            found = Found();
        }
    }
    return read_ids_containing(field_no, term);
}

PgRecordStore::Found PgRecordStore::indexed_ids_containing(int field_no, const FoldedTerm& term,
                                                           const BodyQueryGrams& grams) {
    Found found;
    const QByteArray table = PgLayout::large_table(m_alias, field_no);
    // The grams travel as one text, split on the server: no gram holds a control character.
    QByteArray joined;
    for (const QByteArray& gram : grams.grams)
        joined += (joined.isEmpty() ? "" : "\x01") + gram;
    const QVariant asked = QString::fromUtf8(joined);
    const QByteArray holds = PgLayout::body_grams() + " @> string_to_array($1, E'\\x01')";
    if (grams.exact) {
        // The index alone answers: just the ids.
        PgConnection::Query hits =
            m_connection->exec_repeated("SELECT id FROM " + table + " WHERE " + holds, {asked});
        if (!hits.ok()) {
            found.fail(hits.problem());
            return found;
        }
        for (int row = 0; row < hits.rows.count(); ++row)
            found.ids.append(hits.rows.integer(row, 0));
    } else if (const Outcome confirmed =
                   confirm_pages("SELECT id, v FROM " + table + " WHERE " + holds +
                                     " AND id > $2 ORDER BY id LIMIT $3",
                                 {asked}, term, found.ids);
               !confirmed.ok()) {
        found.fail(confirmed.problem());
        return found;
    }
    // Bodies the index could not cut up (not UTF-8) are read for every question.
    if (const Outcome unsure = confirm_pages(
            "SELECT id, v FROM " + table + " WHERE " + PgLayout::body_grams() + " @> " +
                PgLayout::unsure_grams() + " AND id > $1 ORDER BY id LIMIT $2",
            {}, term, found.ids);
        !unsure.ok())
        found.fail(unsure.problem());
    return found;
}

Outcome PgRecordStore::confirm_pages(const QByteArray& sql, const QList<QVariant>& parameters,
                                     const FoldedTerm& term, QList<qint64>& ids) {
    // Pages by id: each is committed data, and a record removed meanwhile is simply not in
    // the next one.
    for (qint64 after = 0;;) {
        QList<QVariant> paged = parameters;
        paged << after << kSearchPageRows;
        PgConnection::Query page = m_connection->exec_repeated(sql, paged);
        if (!page.ok())
            return page;
        for (int row = 0; row < page.rows.count(); ++row) {
            after = page.rows.integer(row, 0);
            if (term.found_in(page.rows.view(row, 1)))
                ids.append(after);
        }
        if (page.rows.count() < kSearchPageRows)
            return Outcome();
    }
}

PgRecordStore::Found PgRecordStore::read_ids_containing(int field_no, const FoldedTerm& term) {
    Found found;
    const Outcome read =
        confirm_pages("SELECT id, v FROM " + PgLayout::large_table(m_alias, field_no) +
                          " WHERE id > $1 ORDER BY id LIMIT $2",
                      {}, term, found.ids);
    if (!read.ok())
        found.fail(read.problem());
    return found;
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

QByteArray PgRecordStore::large_writes(const QByteArray& from, const QList<QVariant>& values,
                                       bool fresh, QList<QVariant>& parameters) const {
    QByteArray writes;
    for (int no = 1; no <= m_fields.size(); ++no) {
        const FieldDefinition& field = m_fields[no - 1];
        if (!given(values, no - 1) || !field.is_large())
            continue;
        const StoredValue stored = stored_value(field, values[no - 1]);
        // A new record has no large values to clear.
        if (stored.null && fresh)
            continue;
        const QByteArray table = PgLayout::large_table(m_alias, no);
        writes += ", l" + QByteArray::number(no) + " AS (";
        if (stored.null) {
            writes += "DELETE FROM " + table + " WHERE id IN (SELECT id FROM " + from + "))";
            continue;
        }
        // A value stored again as it was (the editor stores every field) is left alone: a
        // rewritten body would be cut into grams for its index again, a scan copied again.
        parameters.append(stored.bytes);
        writes += "INSERT INTO " + table + "(id, v) SELECT id, $" +
                  QByteArray::number(parameters.size()) + " FROM " + from +
                  (fresh ? QByteArray()
                         : " ON CONFLICT (id) DO UPDATE SET v = excluded.v WHERE " + table +
                               ".v IS DISTINCT FROM excluded.v") +
                  ")";
    }
    return writes;
}

PgConnection::Statement PgRecordStore::insertion(const QList<QVariant>& values, bool deleted,
                                                 bool counted) const {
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
    // The record, its large values and the change counter in one statement (a transaction of
    // its own unless a larger write holds one open): the large values take the new id from
    // the insert's answer.
    QByteArray sql = "WITH added AS (INSERT INTO " + PgLayout::records_table(m_alias) + "(" +
                     columns + ") VALUES (" + placeholders + ") RETURNING id, pos)";
    sql += large_writes("added", values, true, parameters);
    if (counted)
        sql += ", " + counting();
    sql += " SELECT id, pos" + QByteArray(counted ? ", (SELECT n FROM bump)" : "") + " FROM added";
    return {sql, parameters};
}

PgRecordStore::Inserted PgRecordStore::inserted(const PgRows& rows, bool counted) const {
    Inserted inserted;
    if (rows.count() != 1) {
        inserted.fail(QStringLiteral("登记簿服务器没有添加资料库“%1”的记录").arg(m_alias));
        return inserted;
    }
    inserted.row = {rows.integer(0, 0), 1, rows.integer(0, 1)};
    if (counted)
        inserted.changes = rows.integer(0, 2);
    return inserted;
}

Outcome PgRecordStore::add(const QList<QVariant>& values) {
    return add_many(1, [&values](int, QList<QVariant>& record, bool& deleted) {
        record = values;
        deleted = false;
        return true;
    });
}

Outcome PgRecordStore::add_many(int number, const RecordSource& source) {
    if (number < 1)
        return Outcome();
    std::vector<Row> rows;
    qint64 changes = -1;
    // Records go to the server in batches, each in one round trip; a batch ends at this many
    // records or at about this many bytes of values, so that a large import is not held in
    // memory whole.
    constexpr int kBatchRecords = 64;
    constexpr qsizetype kBatchBytes = 4 << 20;
    const auto batches = [&]() -> Outcome {
        rows.clear();
        for (int first = 0; first < number;) {
            QList<PgConnection::Statement> batch;
            qsizetype bytes = 0;
            for (int i = first; i < number && batch.size() < kBatchRecords && bytes < kBatchBytes;
                 ++i) {
                QList<QVariant> values;
                bool deleted = false;
                if (!source(i, values, deleted))
                    return Outcome::failure(
                        QStringLiteral("读不出要添加到“%1”的第%2个记录").arg(m_alias).arg(i + 1));
                // One statement a record, run in order, so that the positions the sequence
                // gives follow the order. The first counts the change for the whole write.
                batch.append(insertion(values, deleted, i == 0));
                for (const QVariant& parameter : std::as_const(batch.last().parameters))
                    bytes += parameter.typeId() == QMetaType::QByteArray
                                 ? parameter.toByteArray().size()
                                 : parameter.toString().size();
            }
            const PgConnection::Answers answers = m_connection->exec_together(batch);
            if (!answers.ok())
                return answers;
            for (size_t i = 0; i < answers.rows.size(); ++i) {
                const Inserted one = inserted(answers.rows[i], first == 0 && i == 0);
                if (!one.ok())
                    return one;
                if (first == 0 && i == 0)
                    changes = one.changes;
                rows.push_back(one.row);
            }
            first += int(batch.size());
        }
        return Outcome();
    };
    // A single record is one statement, its own transaction; more are one transaction
    // around their batches.
    const Outcome written = number == 1 ? batches() : m_connection->write(batches);
    if (written.ok() && number > 0) {
        m_rows.insert(m_rows.end(), rows.begin(), rows.end());
        took_changes(changes);
    }
    return written;
}

Outcome PgRecordStore::add_empty(int count) {
    if (count < 1)
        return Outcome();
    const PgConnection::Answers inserted = m_connection->exec_together(
        {{"WITH " + counting() + ", added AS (INSERT INTO " + PgLayout::records_table(m_alias) +
              "(deleted) SELECT false FROM generate_series(1, $1) RETURNING id, pos)"
              " SELECT id, pos, (SELECT n FROM bump) FROM added",
          {count}}});
    if (!inserted.ok())
        return inserted;
    const PgRows& rows = inserted.rows[0];
    std::vector<std::pair<qint64, qint64>> added; // position, id
    for (int row = 0; row < rows.count(); ++row)
        added.push_back({rows.integer(row, 1), rows.integer(row, 0)});
    std::sort(added.begin(), added.end());
    for (const auto& [position, id] : added)
        m_rows.push_back({id, 1, position});
    if (rows.count() > 0)
        took_changes(rows.integer(0, 2));
    return Outcome();
}

PgRecordStore::Claimed PgRecordStore::claim(int record_no, const QByteArray& assignments,
                                            const QList<QVariant>& values, qint64 version,
                                            bool put_back) {
    Claimed result;
    const qint64 id = id_of(record_no);
    if (id < 0) {
        result.fail(QStringLiteral("资料库“%1”没有当前记录").arg(m_alias));
        return result;
    }
    // One statement, a transaction of its own: the claim raises the record's version while it
    // is still the one this computer saw, and carries the change of the record's own row; the
    // large values and the change counter follow only a claim that was taken. Its answer
    // also holds the version the record had as the statement began, which tells a refusal
    // for a change from one for a removal without asking again.
    QList<QVariant> parameters{id, version >= 0 ? version : m_rows[size_t(record_no - 1)].version};
    const QByteArray records = PgLayout::records_table(m_alias);
    const QByteArray shorts = short_assignments(values, parameters);
    QByteArray sql = "WITH claim AS (UPDATE " + records + " SET version = version + 1" +
                     (assignments.isEmpty() ? QByteArray() : ", " + assignments) +
                     (shorts.isEmpty() ? QByteArray() : ", " + shorts) +
                     " WHERE id = $1 AND version = $2 RETURNING id, version), " + counting("claim");
    sql += large_writes("claim", values, false, parameters);
    sql += " SELECT (SELECT version FROM claim), (SELECT n FROM bump), (SELECT version FROM " +
           records + " WHERE id = $1)";
    // A version put back is told to the history's trigger by a setting of the transaction,
    // sent in the same round trip.
    QList<PgConnection::Statement> statements;
    if (put_back)
        statements.append(
            PgConnection::Statement{"SELECT set_config('korvane.action', 'putback', true)", {}});
    statements.append(PgConnection::Statement{sql, parameters});
    PgConnection::Answers claimed = m_connection->exec_together(statements);
    if (!claimed.ok()) {
        result.fail(claimed.problem());
        return result;
    }
    const PgRows& answer = claimed.rows.back();
    if (!answer.is_null(0, 0)) {
        result.version = answer.integer(0, 0);
        result.changes = answer.integer(0, 1);
        return result;
    }
    bool there = !answer.is_null(0, 2);
    if (there && answer.integer(0, 2) == parameters[1].toLongLong()) {
        // The version was the one seen as the statement began, and another computer's write
        // took the record meanwhile: only now is it worth a second statement to tell a change
        // from a removal.
        const PgConnection::Query now =
            m_connection->exec_repeated("SELECT 1 FROM " + records + " WHERE id = $1", {id});
        if (!now.ok()) {
            result.fail(now.problem());
            return result;
        }
        there = now.rows.count() > 0;
    }
    result.refusal = there ? Refusal::Changed : Refusal::Removed;
    result.fail(there ? conflict_message() : removed_message());
    return result;
}

PgRecordStore::Written PgRecordStore::modify(int record_no, const QList<QVariant>& values,
                                             qint64 version, bool put_back) {
    const Claimed claimed = claim(record_no, {}, values, version, put_back);
    Written written;
    if (!claimed.ok()) {
        written.fail(claimed.problem());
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
    // Appending overwrites nobody's text, so it needs no version of its own; it only needs
    // the record to be there still. One statement: the version raised, the text added on the
    // server (to the latest text, whoever appended last) and the change counted.
    const QByteArray table = PgLayout::large_table(m_alias, field_no);
    const PgConnection::Answers appended = m_connection->exec_together(
        {{"WITH raised AS (UPDATE " + PgLayout::records_table(m_alias) +
              " SET version = version + 1 WHERE id = $1 RETURNING id, version), " +
              counting("raised") + ", added AS (INSERT INTO " + table +
              "(id, v) SELECT id, $2 FROM raised ON CONFLICT (id) DO UPDATE SET v = coalesce(" +
              table + ".v, ''::bytea) || excluded.v)" +
              " SELECT (SELECT version FROM raised), (SELECT n FROM bump)",
          {id, text.toUtf8()}}});
    if (!appended.ok())
        return appended;
    const PgRows& answer = appended.rows[0];
    if (answer.is_null(0, 0))
        return Outcome::failure(conflict_message());
    const qint64 version = answer.integer(0, 0);
    // Only when nobody else changed the record meanwhile may this computer take the new
    // version as the one it has seen.
    if (m_rows[size_t(record_no - 1)].version + 1 == version)
        m_rows[size_t(record_no - 1)].version = version;
    took_changes(answer.integer(0, 1));
    return Outcome();
}

Outcome PgRecordStore::mark_deleted(int record_no) {
    const Claimed claimed = claim(record_no, "deleted = true");
    if (claimed.ok()) {
        m_rows[size_t(record_no - 1)].version = claimed.version;
        forget(record_no);
        took_changes(claimed.changes);
    }
    return claimed;
}

PgRecordStore::Written PgRecordStore::purge(int mark_record_no, qint64 version) {
    Written written;
    const QByteArray records = PgLayout::records_table(m_alias);
    // The large values go with their records (ON DELETE CASCADE).
    QByteArray removal;
    QList<QVariant> parameters;
    if (mark_record_no != 0) {
        const qint64 id = id_of(mark_record_no);
        if (id < 0) {
            written.fail(QStringLiteral("资料库“%1”没有当前记录").arg(m_alias));
            return written;
        }
        parameters = {id, version >= 0 ? version : m_rows[size_t(mark_record_no - 1)].version};
        // The record goes with the marked ones while it is at the version this computer saw;
        // otherwise nothing goes. The counter is raised once, with the removal. Under the
        // table's lock nobody else writes, so the record's version as the statement sees it
        // tells a change from a removal.
        removal =
            "WITH target AS (SELECT id FROM " + records +
            " WHERE id = $1 AND version = $2), gone AS (DELETE FROM " + records +
            " WHERE (deleted OR id = $1) AND EXISTS (SELECT 1 FROM target) RETURNING id), " +
            counting("target") + " SELECT gone.id, bump.n, (SELECT version FROM " + records +
            " WHERE id = $1) FROM (SELECT 1) one LEFT JOIN bump ON true LEFT JOIN gone ON true";
    } else {
        // The counter's new value with each id removed (none: one row, id NULL).
        removal = "WITH " + counting() + ", gone AS (DELETE FROM " + records +
                  " WHERE deleted RETURNING id) SELECT gone.id, bump.n FROM bump LEFT JOIN gone ON "
                  "true";
    }
    // Purges wait for each other and for writers; readers go on reading. The lock, the
    // removal and the commit travel together.
    QList<PgConnection::Statement> statements{
        {"LOCK TABLE " + records + " IN SHARE ROW EXCLUSIVE MODE", {}}};
    // The recycle bin takes what is marked: the record goes marked, while it is at the version
    // seen (the mark raises no version, so the removal's check still holds).
    if (mark_record_no != 0 && m_history)
        statements.append(PgConnection::Statement{
            "UPDATE " + records + " SET deleted = true WHERE id = $1 AND version = $2",
            parameters});
    statements.append(PgConnection::Statement{removal, parameters});
    const PgConnection::Answers done = m_connection->exec_together(statements, "READ COMMITTED");
    if (!done.ok()) {
        written.fail(done.problem());
        return written;
    }
    const PgRows& purged = done.rows.back();
    if (purged.count() == 0 || purged.is_null(0, 1)) {
        const bool there = mark_record_no != 0 && purged.count() > 0 && !purged.is_null(0, 2);
        written.refusal = there ? Refusal::Changed : Refusal::Removed;
        written.fail(there ? conflict_message() : removed_message());
        return written;
    }
    // Only when nobody else wrote since the last refresh is this computer's order, less what
    // went, the register's order; otherwise it is read again, as a refresh reads it.
    took_changes(purged.integer(0, 1));
    if (m_changes < 0) {
        if (const Outcome refreshed = refresh(); !refreshed.ok())
            written.fail(refreshed.problem());
        return written;
    }
    std::vector<qint64> gone;
    for (int row = 0; row < purged.count(); ++row)
        if (!purged.is_null(row, 0))
            gone.push_back(purged.integer(row, 0));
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
