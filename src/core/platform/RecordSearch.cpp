// The record engine's search by keyword in a large field, and the building of its index.

#include "core/platform/RecordDatabase.h"

#include "core/platform/FoldedTerm.h"
#include "core/platform/SqlDatabase.h"

namespace korvane {

std::optional<QList<qint64>> RecordDatabase::ids_containing(int field_no, const FoldedTerm& term) {
    Database* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].name != QString::fromUtf8(INDEXED_FIELD_NAME))
        return std::nullopt;
    if (term.empty())
        return QList<qint64>();
    d->release();
    return d->body_index.search(d->connection, term);
}

int RecordDatabase::body_index_percent(const QString& alias) {
    for (const auto& d : m_databases) {
        if (d->paths.alias == alias)
            return d->body_index.percent(d->connection);
    }
    return -1;
}

bool RecordDatabase::build_body_index_step(const QString& alias, int records) {
    for (const auto& d : m_databases) {
        if (d->paths.alias != alias)
            continue;
        const BodyIndex::State state = d->body_index.state();
        if (state == BodyIndex::State::None || state == BodyIndex::State::Ready)
            return true;
        const Outcome done =
            d->write([&] { return d->body_index.build_step(d->connection, records); });
        d->body_index.build_step_done(done.ok());
        return took(done);
    }
    m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
    return false;
}

bool RecordDatabase::body_index_agrees(const QString& alias) {
    for (const auto& d : m_databases) {
        if (d->paths.alias != alias)
            continue;
        d->release();
        if (d->body_index.agrees(d->connection))
            return true;
        m_error = d->write_error();
        return false;
    }
    m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
    return false;
}

} // namespace korvane
