#include "core/engine/sqlite/SqlValues.h"
#include "core/engine/sqlite/SqliteBackend.h"

#include <algorithm>

#include <sqlite3.h>

namespace korvane {

std::shared_ptr<const std::vector<qint64>> SqliteBackend::position_table(bool& ok) {
    ok = true;
    if (m_dense)
        return nullptr;
    if (!m_positions_loaded && !load_positions()) {
        ok = false;
        return nullptr;
    }
    return std::make_shared<const std::vector<qint64>>(m_positions);
}

namespace {

// "SELECT id, pos" and every short field, and for each field the column that holds it (-1
// for a large one).
QByteArray listed_select(const FieldList& fields, std::vector<int>& column) {
    column.assign(size_t(fields.size()), -1);
    QByteArray sql = "SELECT id, pos";
    int next = 2;
    for (int no = 1; no <= fields.size(); ++no) {
        if (!fields[no - 1].is_large()) {
            sql += ", " + short_column(no);
            column[size_t(no - 1)] = next++;
        }
    }
    return sql;
}

// Steps read to its end, appending (position, row) pairs; SQLITE_DONE, or the error met.
// The statement is reset afterwards: nothing stays open between reads, so no write ever
// waits for one.
int take_rows(SqlStatement& read, const FieldList& fields, const std::vector<int>& column,
              std::vector<std::pair<qint64, RecordBackend::ListedRow>>& rows) {
    int rc;
    while ((rc = read.step()) == SQLITE_ROW) {
        RecordBackend::ListedRow row;
        row.id = read.column_int(0);
        row.values.reserve(fields.size());
        for (int no = 1; no <= fields.size(); ++no) {
            const int at = column[size_t(no - 1)];
            row.values.append(at < 0 ? QVariant() : column_value(read, at, fields[no - 1].type));
        }
        rows.emplace_back(read.column_int(1), std::move(row));
    }
    read.reset();
    return rc;
}

QByteArray json_list(const std::vector<qint64>& numbers, size_t from, size_t to) {
    QByteArray list = "[";
    for (size_t at = from; at < to; ++at)
        list += (at > from ? "," : "") + QByteArray::number(numbers[at]);
    return list + ']';
}

} // namespace

bool SqliteBackend::read_range(qint64 from, qint64 to, qint64 last_id, int limit,
                               std::vector<std::pair<qint64, ListedRow>>& rows) {
    std::vector<int> column;
    QByteArray sql = listed_select(fields, column);
    // A keyset read on the position index: as quick at the end of the register as at its
    // start, where an OFFSET would step over every record before.
    sql += " FROM main.records WHERE pos >= ? AND pos <= ? AND id <= ? ORDER BY pos LIMIT ?";
    if (!m_range_read.ok() && !m_range_read.prepare(db(), sql))
        return false;
    m_range_read.bind_int(1, from);
    m_range_read.bind_int(2, to);
    m_range_read.bind_int(3, last_id);
    m_range_read.bind_int(4, limit);
    if (take_rows(m_range_read, fields, column, rows) != SQLITE_DONE) {
        m_read_failure = write_error();
        return false;
    }
    return true;
}

bool SqliteBackend::read_at(const std::vector<qint64>& positions, size_t from, size_t to,
                            qint64 last_id, std::vector<std::pair<qint64, ListedRow>>& rows) {
    std::vector<int> column;
    QByteArray sql = listed_select(fields, column);
    // Each position sought on the position index: the records between them are never read.
    sql += " FROM main.records WHERE pos IN (SELECT value FROM json_each(?)) AND id <= ?"
           " ORDER BY pos";
    if (!m_positions_read.ok() && !m_positions_read.prepare(db(), sql))
        return false;
    m_positions_read.bind_text(1, json_list(positions, from, to));
    m_positions_read.bind_int(2, last_id);
    if (take_rows(m_positions_read, fields, column, rows) != SQLITE_DONE) {
        m_read_failure = write_error();
        return false;
    }
    return true;
}

RecordBackend::Listed SqliteBackend::list() {
    Listed listed;
    bool ok = true;
    listed.positions = position_table(ok);
    SqlStatement last(db(), "SELECT coalesce(max(id), 0) FROM main.records");
    if (!ok || !last.next_row())
        return listed;
    listed.serial = serial();
    listed.count = m_count;
    listed.last_id = last.column_int(0);
    return listed;
}

RecordBackend::Listed SqliteBackend::list_with_ids(const QSet<qint64>& ids) {
    Listed listed;
    auto positions = std::make_shared<std::vector<qint64>>();
    release();
    if (!ids.isEmpty()) {
        const std::vector<qint64> wanted(ids.begin(), ids.end());
        SqlStatement select(db(), "SELECT pos FROM main.records WHERE id IN"
                                  " (SELECT value FROM json_each(?)) ORDER BY pos");
        select.bind_text(1, json_list(wanted, 0, wanted.size()));
        positions->reserve(wanted.size());
        int rc;
        while ((rc = select.step()) == SQLITE_ROW)
            positions->push_back(select.column_int(0));
        if (rc != SQLITE_DONE) {
            m_read_failure = write_error();
            return listed;
        }
    }
    SqlStatement last(db(), "SELECT coalesce(max(id), 0) FROM main.records");
    if (!last.next_row()) {
        m_read_failure = write_error();
        return listed;
    }
    listed.serial = serial();
    listed.count = int(positions->size());
    listed.last_id = last.column_int(0);
    listed.positions = std::move(positions);
    listed.chosen = true;
    return listed;
}

bool SqliteBackend::read_listed(const Listed& listed, int first, int number,
                                const QList<int>& field_nos, std::vector<ListedRow>& result) {
    auto position = [&listed](int row) -> qint64 {
        return listed.positions ? (*listed.positions)[size_t(row - 1)] : row;
    };
    std::vector<std::pair<qint64, ListedRow>> found;
    found.reserve(size_t(number));
    const bool read = listed.chosen ? read_at(*listed.positions, size_t(first - 1),
                                              size_t(first - 1 + number), listed.last_id, found)
                                    : read_range(position(first), position(first + number - 1),
                                                 listed.last_id, number, found);
    if (!read)
        return false;
    // A position is given again only to a record added after the last one was purged, and
    // records added later have greater ids: a position read here is one of the listed
    // rows', and a row whose position is missing lost its record to a purge.
    size_t at = 0;
    for (int row = 0; row < number && at < found.size(); ++row) {
        const qint64 wanted = position(first + row);
        while (at < found.size() && found[at].first < wanted)
            ++at;
        if (at == found.size() || found[at].first != wanted)
            continue;
        ListedRow& into = result[size_t(row)];
        into.id = found[at].second.id;
        for (int no : field_nos)
            into.values.append(no >= 1 && no <= found[at].second.values.size()
                                   ? found[at].second.values.at(no - 1)
                                   : QVariant());
        ++at;
    }
    return true;
}

} // namespace korvane
