// The search by keyword in a large field, and the building of its index, as the service
// hands them to the open databases.

#include "core/engine/RecordDatabase.h"

#include "core/platform/FoldedTerm.h"

namespace korvane {

RecordBackend* RecordDatabase::indexed(int field_no) const {
    RecordBackend* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].name != QString::fromUtf8(kIndexedFieldName))
        return nullptr;
    return d;
}

std::optional<QList<qint64>> RecordDatabase::ids_containing(int field_no, const FoldedTerm& term) {
    RecordBackend* d = indexed(field_no);
    if (!d)
        return std::nullopt;
    // A database on the server answers from the server's own gram index.
    const std::optional<Hits> hits = d->ids_containing(field_no, term);
    if (!hits)
        return std::nullopt;
    QList<qint64> ids;
    ids.reserve(qsizetype(hits->size()));
    for (const auto& hit : *hits)
        ids.append(hit.second);
    return ids;
}

std::optional<RecordDatabase::Listed>
RecordDatabase::list_records_containing(int field_no, const FoldedTerm& term,
                                        const QSet<qint64>& also, QSet<qint64>& found) {
    RecordBackend* d = indexed(field_no);
    if (!d)
        return std::nullopt;
    // The others first: the greatest id is then read before the index is asked, so a record
    // added in between shows as an empty row, never in the place of another.
    Listed listed = d->list_with_ids(also);
    take_read_failure(*d);
    if (listed.serial == 0)
        return std::nullopt;
    const std::optional<Hits> hits = d->ids_containing(field_no, term);
    if (!hits)
        return std::nullopt;
    found.clear();
    found.reserve(qsizetype(hits->size()));
    std::vector<qint64> positions;
    positions.reserve(hits->size() + listed.positions->size());
    auto other = listed.positions->begin();
    for (const auto& [position, id] : *hits) {
        found.insert(id);
        for (; other != listed.positions->end() && *other <= position; ++other) {
            if (*other != position)
                positions.push_back(*other);
        }
        positions.push_back(position);
    }
    positions.insert(positions.end(), other, listed.positions->end());
    listed.count = int(positions.size());
    listed.positions = std::make_shared<const std::vector<qint64>>(std::move(positions));
    return listed;
}

std::optional<std::vector<int>> RecordDatabase::records_containing(int field_no,
                                                                   const FoldedTerm& term,
                                                                   const QList<int>& also_read) {
    RecordBackend* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].type != FIELD_TEXT)
        return std::nullopt;
    std::optional<std::vector<int>> found = d->records_containing(field_no, term, also_read);
    take_read_failure(*d);
    return found;
}

int RecordDatabase::body_index_percent(const QString& alias) {
    RecordBackend* d = find(alias);
    return d ? d->body_index_percent() : -1;
}

bool RecordDatabase::build_body_index_step(const QString& alias, int records) {
    if (RecordBackend* d = find(alias))
        return took(d->build_body_index_step(records));
    m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
    return false;
}

bool RecordDatabase::tidy_body_index(const QString& alias, int pages, bool& more) {
    more = false;
    if (RecordBackend* d = find(alias))
        return took(d->tidy_body_index(pages, more));
    m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
    return false;
}

bool RecordDatabase::verify_body_index(const QString& alias, bool& damaged) {
    damaged = false;
    if (RecordBackend* d = find(alias))
        return took(d->verify_body_index(damaged));
    m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
    return false;
}

bool RecordDatabase::body_index_agrees(const QString& alias) {
    if (RecordBackend* d = find(alias))
        return took(d->body_index_agrees());
    m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
    return false;
}

} // namespace korvane
