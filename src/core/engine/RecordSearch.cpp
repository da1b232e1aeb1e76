// The record engine's search by keyword in a large field, and the building of its index.

#include "core/engine/RecordDatabase.h"

#include "core/platform/FoldedTerm.h"
#include "core/engine/sqlite/SqliteBackend.h"

#include <sqlite3.h>

namespace korvane {

std::optional<RecordDatabase::Hits>
RecordDatabase::Database::ids_containing(int, const FoldedTerm& term) {
    if (term.empty())
        return Hits();
    release();
    return body_index.search(connection, term);
}

int RecordDatabase::Database::body_index_percent() {
    return body_index.percent(connection);
}

Outcome RecordDatabase::Database::build_body_index_step(int records) {
    const BodyIndex::State state = body_index.state();
    if (state == BodyIndex::State::None || state == BodyIndex::State::Ready)
        return {};
    if (!m_bodies_damaged.isEmpty())
        return Outcome::failure(m_bodies_damaged);
    release();
    if (!body_index.next_bodies_readable(connection, records)) {
        if (disk_or_lock_failure(sqlite3_errcode(db())))
            return Outcome::failure(write_error());
        // Not built for the rest of the session: searches read every body they can.
        m_bodies_damaged =
            QStringLiteral("资料库“%1”已损坏，有的正文读不出来（%2），全文索引不再建立")
                .arg(paths.edt_name(), connection.error());
        return Outcome::failure(m_bodies_damaged);
    }
    const Outcome done = write([&] { return body_index.build_step(connection, records); });
    body_index.build_step_done(done.ok());
    return done;
}

Outcome RecordDatabase::Database::body_index_agrees() {
    release();
    if (body_index.agrees(connection))
        return {};
    return Outcome::failure(write_error());
}

Outcome RecordDatabase::Database::verify_body_index(bool& damaged) {
    damaged = false;
    if (body_index.state() != BodyIndex::State::Ready)
        return {};
    release();
    if (body_index.agrees(connection))
        return {};
    if (disk_or_lock_failure(sqlite3_errcode(db())))
        return Outcome::failure(write_error());
    damaged = true;
    body_index.set_aside(connection);
    // Not trusted at the next opening either, should the program end before it is built
    // again: its count no longer matches the changes.
    write([&] { return connection.exec("UPDATE edt.body_index_state SET seen = -1"); });
    return {};
}

RecordBackend* RecordDatabase::indexed(int field_no) const {
    RecordBackend* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].name != QString::fromUtf8(INDEXED_FIELD_NAME))
        return nullptr;
    return d;
}

std::optional<QList<qint64>> RecordDatabase::ids_containing(int field_no, const FoldedTerm& term) {
    RecordBackend* d = indexed(field_no);
    if (!d)
        return std::nullopt;
    // A database on the server has no index: it reads the texts a page at a time, which is
    // still far fewer queries than reading them record by record.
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
