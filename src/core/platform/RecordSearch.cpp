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

QList<qint64> RecordDatabase::ids_in_record_order(const QSet<qint64>& ids) {
    QList<qint64> ordered;
    Database* d = current();
    if (!d || ids.isEmpty())
        return ordered;
    QByteArray list = "[";
    for (const qint64 id : ids)
        list += (list.size() > 1 ? "," : "") + QByteArray::number(id);
    list += ']';
    d->release();
    SqlStatement select(d->db(), "SELECT id FROM main.records WHERE id IN"
                                 " (SELECT value FROM json_each(?)) ORDER BY pos");
    select.bind_text(1, list);
    while (select.next_row())
        ordered.append(select.column_int(0));
    return ordered;
}

bool RecordDatabase::copy_records_with_ids(const QString& file, const QList<qint64>& ids,
                                           const QStringList& field_names, CopyMode mode) {
    return copy_chosen_to(file, {}, &ids, field_names, mode);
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
