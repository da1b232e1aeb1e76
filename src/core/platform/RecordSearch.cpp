// The record engine's search by keyword in a large field, and the building of its index.

#include "core/platform/RecordDatabase.h"

#include "core/platform/FoldedTerm.h"
#include "core/platform/SqlDatabase.h"

namespace korvane {

std::optional<QList<qint64>> RecordDatabase::Database::ids_containing(int, const FoldedTerm& term) {
    if (term.empty())
        return QList<qint64>();
    release();
    return body_index.search(connection, term);
}

int RecordDatabase::Database::body_index_percent() {
    return body_index.percent(connection);
}

// With no index, or a complete one, this succeeds without a transaction, so the change count stays
// as it is. Otherwise the step goes through write(), which can run the body a second time after
// setting a damaged index aside.
Outcome RecordDatabase::Database::build_body_index_step(int records) {
    const BodyIndex::State state = body_index.state();
    if (state == BodyIndex::State::None || state == BodyIndex::State::Ready)
        return {};
    const Outcome done = write([&] { return body_index.build_step(connection, records); });
    // Told only after write() has returned, when the step is known to be committed or undone.
    body_index.build_step_done(done.ok());
    return done;
}

Outcome RecordDatabase::Database::body_index_agrees() {
    release();
    if (body_index.agrees(connection))
        return {};
    return Outcome::failure(write_error());
}

std::optional<QList<qint64>> RecordDatabase::ids_containing(int field_no, const FoldedTerm& term) {
    RecordBackend* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].name != QString::fromUtf8(INDEXED_FIELD_NAME))
        return std::nullopt;
    // A database on the server has no index: it reads the texts a page at a time, which is
    // still far fewer queries than reading them record by record.
    return d->ids_containing(field_no, term);
}

std::optional<std::vector<int>> RecordDatabase::records_containing(int field_no,
                                                                   const FoldedTerm& term,
                                                                   const QList<int>& also_read) {
    RecordBackend* d = current();
    // Only short text fields pass; a memo or bytes field gives none, as does a number outside the
    // field list.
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

bool RecordDatabase::body_index_agrees(const QString& alias) {
    if (RecordBackend* d = find(alias))
        return took(d->body_index_agrees());
    m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
    return false;
}

} // namespace korvane
