// The listing: the records of a database fixed once, read later a few rows at a time by the
// grid, its export and the ledger.

#include "core/engine/RecordDatabase.h"

#include <algorithm>

namespace korvane {

RecordDatabase::Listed RecordDatabase::list_records() {
    RecordBackend* d = current();
    if (!d)
        return {};
    Listed listed = d->list();
    take_read_failure(*d);
    return listed;
}

RecordDatabase::Listed RecordDatabase::list_records_with_ids(const QSet<qint64>& ids) {
    RecordBackend* d = current();
    if (!d)
        return {};
    Listed listed = d->list_with_ids(ids);
    take_read_failure(*d);
    return listed;
}

std::vector<RecordDatabase::ListedRow> RecordDatabase::read_listed(const Listed& listed, int first,
                                                                   int count,
                                                                   const QList<int>& field_nos) {
    first = std::max(first, 1);
    count = std::min(count, listed.count - first + 1);
    std::vector<ListedRow> result(size_t(std::max(count, 0)));
    if (count <= 0 || listed.serial == 0)
        return result;
    RecordBackend* d = nullptr;
    for (const auto& open : m_databases) {
        if (open->serial() == listed.serial)
            d = open.get();
    }
    if (d && !d->read_listed(listed, first, count, field_nos, result)) {
        take_read_failure(*d);
        return std::vector<ListedRow>(size_t(count));
    }
    return result;
}

quint64 RecordDatabase::change_count(quint64 serial) const {
    for (const auto& d : m_databases) {
        if (d->serial() == serial)
            return d->changes();
    }
    return 0;
}

} // namespace korvane
