#include "core/engine/pg/PgBackend.h"

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgTransfer.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqlTransfer.h"
#include "core/engine/sqlite/SqlValues.h"

#include <algorithm>
#include <utility>

namespace korvane {

PgBackend::Opened PgBackend::open(std::shared_ptr<PgConnection> connection, const QString& alias) {
    Opened opened;
    PgRecordStore::Opened store = PgRecordStore::open(connection, alias);
    if (!store.ok()) {
        opened.fail(store.problem());
        return opened;
    }
    std::unique_ptr<PgBackend> backend(new PgBackend);
    backend->m_connection = std::move(connection);
    backend->m_store = std::move(store.store);
    backend->m_alias = alias;
    backend->fields = backend->m_store->fields();
    backend->m_count = backend->m_store->count();
    opened.backend = std::move(backend);
    return opened;
}

QString PgBackend::name() const {
    return QStringLiteral("%1（%2）").arg(m_alias, m_connection->where());
}

void PgBackend::move_to(int record_no) {
    m_cur = std::clamp(record_no, 1, m_count + 1);
}

qint64 PgBackend::current_id() {
    return m_store->id_of(m_cur);
}

qint64 PgBackend::current_version() {
    return m_store->version_of(m_cur);
}

int PgBackend::number_of(qint64 id) {
    return m_store->number_of(id);
}

void PgBackend::took_reads() {
    if (QString failure = m_store->take_read_failure(); !failure.isEmpty())
        m_read_failure = std::move(failure);
}

bool PgBackend::current_deleted() {
    const bool deleted = m_cur <= m_count && m_store->is_deleted(m_cur);
    took_reads();
    return deleted;
}

QVariant PgBackend::read_value(int field_no) {
    QVariant value = m_store->read(m_cur, field_no);
    took_reads();
    return value;
}

QByteArrayView PgBackend::stored(int field_no) {
    // A short field's text on the server is its stored form already.
    if (!fields[field_no - 1].is_large()) {
        const QByteArrayView text = m_store->stored_short(m_cur, field_no);
        took_reads();
        return text;
    }
    // The server gives typed values; their stored form is the one a local pair keeps.
    const StoredValue value = stored_value(fields[field_no - 1], read_value(field_no));
    if (value.null)
        return {};
    m_held = value.bytes;
    return m_held;
}

qint64 PgBackend::stored_size(int field_no) {
    return stored(field_no).size();
}

QVariant PgBackend::read_by_id(int field_no, qint64 id) {
    QVariant value = m_store->read_large_by_id(id, field_no);
    took_reads();
    return value;
}

Outcome PgBackend::written(const Outcome& outcome) {
    ++m_changes;
    m_count = m_store->count();
    m_cur = std::min(m_cur, m_count + 1);
    return outcome;
}

Outcome PgBackend::add_records(int number, const RecordSource& source) {
    const Outcome done =
        written(m_store->add_many(number, [&](int index, QList<QVariant>& values, bool& deleted) {
            NewRecord record;
            if (!source(index, record))
                return false;
            values = record.values;
            deleted = record.deleted;
            return true;
        }));
    if (done.ok())
        m_cur = m_count;
    return done;
}

Outcome PgBackend::add_empty(int number) {
    const Outcome done = written(m_store->add_empty(number));
    if (done.ok())
        m_cur = m_count;
    return done;
}

Outcome PgBackend::modify(const QList<QVariant>& values) {
    return written(m_store->modify(m_cur, values));
}

RecordBackend::VersionedWrite PgBackend::modify_version(const QList<QVariant>& values,
                                                        qint64 version) {
    const bool put_back =
        std::exchange(modify_kind, ChangeKind::Modified) == ChangeKind::VersionPutBack;
    return versioned(m_store->modify(m_cur, values, version, put_back));
}

RecordBackend::FromBin PgBackend::restore_from_bin(qint64 bin_id, bool even_if_number_exists) {
    FromBin restored = m_store->restore_from_bin(bin_id, even_if_number_exists);
    if (const Outcome taken = written(restored); !taken.ok())
        restored.fail(taken.problem());
    return restored;
}

RecordBackend::VersionedWrite PgBackend::purge_version(qint64 version) {
    const VersionedWrite done = versioned(m_store->purge(m_cur, version));
    // As after any delete, the first record is current; a refused one leaves it where it was.
    m_cur = done.ok() ? 1 : std::min(m_cur, m_count + 1);
    return done;
}

RecordBackend::VersionedWrite PgBackend::versioned(const PgRecordStore::Written& outcome) {
    VersionedWrite done;
    if (const Outcome taken = written(outcome); !taken.ok()) {
        done.fail(taken.problem());
        done.refusal = outcome.refusal;
    }
    return done;
}

Outcome PgBackend::append_text(int field_no, const QString& added) {
    if (fields[field_no - 1].is_large())
        return written(m_store->append_to_field(m_cur, field_no, added));
    // A short text is written whole, cut at its limit, as a change of this computer's.
    QList<QVariant> values(fields.size());
    values[field_no - 1] = read_value(field_no).toString() + added;
    return written(m_store->modify(m_cur, values));
}

Outcome PgBackend::mark_deleted() {
    return written(m_store->mark_deleted(m_cur));
}

Outcome PgBackend::purge(bool mark_current) {
    const int before = m_count;
    const Outcome done = written(m_store->purge(mark_current ? m_cur : 0));
    if (!done.ok() || mark_current || m_count != before)
        m_cur = 1;
    return done;
}

Outcome PgBackend::refresh() {
    const qint64 id = current_id();
    const Outcome done = written(m_store->refresh());
    // The current record stays current under its new number while it is there.
    for (int no = 1; id >= 0 && no <= m_count; ++no) {
        if (m_store->id_of(no) == id) {
            m_cur = no;
            break;
        }
    }
    return done;
}

Outcome PgBackend::copy_to(const PairPaths& target, const QList<int>& field_nos,
                           const QList<qint64>* ids, RecordBackend::CopyMode mode) {
    bool every_field = field_nos.size() == fields.size();
    for (int i = 0; every_field && i < field_nos.size(); ++i)
        every_field = field_nos[i] == i + 1;
    // The whole register (a snapshot, an export) as one consistent read of the server saw it.
    if (!ids && every_field) {
        return copy_server_to_pair(*m_connection, m_alias, target.zfq,
                                   mode == RecordBackend::CopyMode::Durable);
    }
    QList<qint64> all;
    if (!ids) {
        for (int no = 1; no <= m_count; ++no)
            all.append(m_store->id_of(no));
    }
    return copy_through_engine(*this, target, field_nos, ids ? *ids : all, mode);
}

std::optional<RecordBackend::Hits> PgBackend::ids_containing(int field_no, const FoldedTerm& term) {
    PgRecordStore::Found found = m_store->ids_containing(field_no, term);
    if (!found.ok()) {
        // The caller then reads the texts record by record, and finds out what is wrong.
        m_read_failure = found.problem();
        return std::nullopt;
    }
    // In record order, the order of the last refresh; a listing's positions there are the
    // record numbers.
    const QSet<qint64> ids(found.ids.begin(), found.ids.end());
    RecordBackend::Hits ordered;
    for (int no = 1; no <= m_count; ++no) {
        if (ids.contains(m_store->id_of(no)))
            ordered.emplace_back(no, m_store->id_of(no));
    }
    return ordered;
}

std::optional<std::vector<int>> PgBackend::records_containing(int field_no, const FoldedTerm& term,
                                                              const QList<int>& also_read) {
    PgRecordStore::Numbers found = m_store->numbers_containing(field_no, term, also_read);
    if (!found.ok()) {
        // The caller then reads every record, and finds out what is wrong.
        m_read_failure = found.problem();
        return std::nullopt;
    }
    if (found.unanswered)
        return std::nullopt;
    return std::move(found.numbers);
}

RecordBackend::Listed PgBackend::list_with_ids(const QSet<qint64>& ids) {
    RecordBackend::Listed listed = list();
    // The positions of a listing on the server are the record numbers of the last refresh.
    auto numbers = std::make_shared<std::vector<qint64>>();
    for (int no = 1; no <= m_count; ++no) {
        if (ids.contains(m_store->id_of(no)))
            numbers->push_back(no);
    }
    listed.count = int(numbers->size());
    listed.positions = std::move(numbers);
    listed.chosen = true;
    return listed;
}

RecordBackend::Listed PgBackend::list() {
    RecordBackend::Listed listed;
    listed.serial = serial();
    listed.count = m_count;
    // Rows are read by the numbers of the last refresh (read_listed), never by id, so the
    // listing has no use for the greatest id: finding it would walk every record.
    return listed;
}

bool PgBackend::read_listed(const RecordBackend::Listed& listed, int first, int number,
                            const QList<int>& field_nos,
                            std::vector<RecordBackend::ListedRow>& rows) {
    // The numbers of a listing are those of the last refresh, like every other number here;
    // a refresh or a write since counts as a change, and the reader lists again.
    if (!listed.positions) {
        // A block of the full listing: its rows, with just the listed fields, in one read.
        QList<int> short_fields;
        for (const int field_no : field_nos)
            if (field_no >= 1 && field_no <= fields.size() && !fields[field_no - 1].is_large())
                short_fields.append(field_no);
        m_store->read_ahead(first, std::min({first + number - 1, listed.count, m_count}),
                            short_fields);
    }
    for (int row = 0; row < number; ++row) {
        const int listed_row = first + row;
        const int no =
            listed.positions ? int((*listed.positions)[size_t(listed_row - 1)]) : listed_row;
        if (listed_row > listed.count || no > m_count || !m_store->is_present(no))
            continue;
        RecordBackend::ListedRow& into = rows[size_t(row)];
        into.id = m_store->id_of(no);
        for (int field_no : field_nos)
            into.values.append(field_no >= 1 && field_no <= fields.size() &&
                                       !fields[field_no - 1].is_large()
                                   ? m_store->read(no, field_no)
                                   : QVariant());
    }
    // Rows that could not be read are no rows of the register: the reader is told.
    took_reads();
    return m_read_failure.isEmpty();
}

} // namespace korvane
