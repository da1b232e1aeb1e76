#include "core/platform/SqlDatabase.h"
#include "core/platform/SqlValues.h"

#include <algorithm>

#include <sqlite3.h>

namespace korvane {

// Copies the table instead of sharing m_positions, so a listing keeps the positions it was made
// with after later writes change them. Null with ok true means record n stands at position n; null
// with ok false means the positions could not be loaded, so callers must look at ok before using a
// null.
std::shared_ptr<const std::vector<qint64>> RecordDatabase::Database::position_table(bool& ok) {
    ok = true;
    if (m_dense)
        return nullptr;
    if (!m_positions_loaded && !load_positions()) {
        ok = false;
        return nullptr;
    }
    return std::make_shared<const std::vector<qint64>>(m_positions);
}

bool RecordDatabase::Database::read_range(qint64 from, qint64 to, qint64 last_id, int limit,
                                          std::vector<std::pair<qint64, ListedRow>>& rows) {
    std::vector<int> column(size_t(fields.size()), -1);
    QByteArray sql = "SELECT id, pos";
    int next = 2;
    for (int no = 1; no <= fields.size(); ++no) {
        if (!fields[no - 1].is_large()) {
            sql += ", " + short_column(no);
            column[size_t(no - 1)] = next++;
        }
    }
    // A keyset read on the position index: as quick at the end of the register as at its
    // start, where an OFFSET would step over every record before.
    sql += " FROM main.records WHERE pos >= ? AND pos <= ? AND id <= ? ORDER BY pos LIMIT ?";
    if (!m_range_read.ok() && !m_range_read.prepare(db(), sql))
        return false;
    SqlStatement& read = m_range_read;
    read.bind_int(1, from);
    read.bind_int(2, to);
    read.bind_int(3, last_id);
    read.bind_int(4, limit);
    int rc;
    while ((rc = read.step()) == SQLITE_ROW) {
        ListedRow row;
        row.id = read.column_int(0);
        row.values.reserve(fields.size());
        for (int no = 1; no <= fields.size(); ++no) {
            const int at = column[size_t(no - 1)];
            row.values.append(at < 0 ? QVariant() : column_value(read, at, fields[no - 1].type));
        }
        rows.emplace_back(read.column_int(1), std::move(row));
    }
    // Nothing stays open between reads, so no write ever waits for this one.
    read.reset();
    if (rc != SQLITE_DONE) {
        read_failure = write_error();
        return false;
    }
    return true;
}

RecordDatabase::Listed RecordDatabase::Database::list() {
    Listed listed;
    bool ok = true;
    listed.positions = position_table(ok);
    SqlStatement last(db(), "SELECT coalesce(max(id), 0) FROM main.records");
    // A failure returns the listing before serial and count are set, so it cannot pass for a
    // register that is merely empty.
    if (!ok || !last.next_row())
        return listed;
    listed.serial = serial;
    listed.count = count;
    // Ids are never given twice (the table is AUTOINCREMENT), so this bound separates the listed
    // records from those added later.
    listed.last_id = last.column_int(0);
    return listed;
}

bool RecordDatabase::Database::read_listed(const Listed& listed, int first, int number,
                                           const QList<int>& field_nos,
                                           std::vector<ListedRow>& result) {
    auto position = [&listed](int row) -> qint64 {
        return listed.positions ? (*listed.positions)[size_t(row - 1)] : row;
    };
    std::vector<std::pair<qint64, ListedRow>> found;
    found.reserve(size_t(number));
    if (!read_range(position(first), position(first + number - 1), listed.last_id, number, found))
        return false;
    // Positions are never given again to another record, and records added later have
    // greater ids: a position read here is one of the listed rows', and a row whose position
    // is missing lost its record to a purge.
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

RecordDatabase::Listed RecordDatabase::list_records() {
    RecordBackend* d = current();
    if (!d)
        return {};
    Listed listed = d->list();
    take_read_failure(*d);
    return listed;
}

std::vector<RecordDatabase::ListedRow> RecordDatabase::read_listed(const Listed& listed, int first,
                                                                   int count,
                                                                   const QList<int>& field_nos) {
    first = std::max(first, 1);
    // Cuts the request at the end of the listing: first 21 of 25 rows leaves 5. Past the end this
    // is zero or negative, hence the max before the conversion to size_t.
    count = std::min(count, listed.count - first + 1);
    std::vector<ListedRow> result(size_t(std::max(count, 0)));
    if (count <= 0 || listed.serial == 0)
        return result;
    RecordBackend* d = nullptr;
    for (const auto& open : m_databases) {
        if (open->serial == listed.serial)
            d = open.get();
    }
    // When the listing's database is no longer open, d stays null and the rows are returned
    // unfilled, without a failure being noted.
    if (d && !d->read_listed(listed, first, count, field_nos, result)) {
        take_read_failure(*d);
        return std::vector<ListedRow>(size_t(count));
    }
    return result;
}

quint64 RecordDatabase::change_count(quint64 serial) const {
    for (const auto& d : m_databases) {
        if (d->serial == serial)
            return d->changes;
    }
    return 0;
}

} // namespace korvane
