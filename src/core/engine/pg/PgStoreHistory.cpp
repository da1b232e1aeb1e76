// The recycle bin and the history of changes of a database on the server, as one computer
// uses them. The triggers of PgHistory record adds, changes and deletes themselves; what is
// written here is what only the program does: a document's return from the bin, its removal
// for good, the note of a replaced register.

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgHistoryLayout.h"
#include "core/engine/pg/PgLayout.h"
#include "core/engine/pg/PgRecordStore.h"
#include "core/engine/sqlite/SqlValues.h"
#include "core/platform/Register.h"

namespace korvane {

namespace {

// The key of the advisory lock under which the tables are laid out (as PgLayout's).
constexpr qint64 kLayoutLock = 0x4b6f7276616e65;

QString gone_message() {
    return QStringLiteral("这份文件已不在回收站中（可能已被其他电脑恢复或彻底删除）");
}

QDateTime stored_date(const PgRows& rows, int row, int column) {
    if (rows.is_null(row, column))
        return {};
    const QByteArrayView text = rows.view(row, column);
    return decode_date(text.data(), int(text.size()));
}

} // namespace

Outcome PgRecordStore::prepare_history() {
    if (m_history)
        return Outcome();
    const Outcome done = m_connection->write([&]() -> Outcome {
        if (const auto locked =
                m_connection->exec("SELECT pg_advisory_xact_lock($1)", {kLayoutLock});
            !locked.ok())
            return locked;
        return PgHistory::add(*m_connection, m_alias, m_fields);
    });
    if (done.ok())
        m_history = true;
    return done;
}

Outcome PgRecordStore::bin_entries(std::vector<BinEntry>& entries) {
    entries.clear();
    PgConnection::Query listed = m_connection->exec(
        "SELECT bin_id, record_id, number, title, deleted_at, computer, usr, role FROM " +
        PgHistory::bin_table(m_alias) + " ORDER BY bin_id DESC");
    if (!listed.ok())
        return listed;
    for (int row = 0; row < listed.rows.count(); ++row)
        entries.push_back(
            {listed.rows.integer(row, 0),
             listed.rows.integer(row, 1),
             listed.rows.text(row, 2),
             listed.rows.text(row, 3),
             stored_date(listed.rows, row, 4),
             {listed.rows.text(row, 5), listed.rows.text(row, 6), listed.rows.text(row, 7)}});
    return Outcome();
}

RecordBackend::FromBin PgRecordStore::restore_from_bin(qint64 bin_id, bool even_if_number_exists) {
    RecordBackend::FromBin restored;
    const QByteArray records = PgLayout::records_table(m_alias);
    const QByteArray bin = PgHistory::bin_table(m_alias);
    const QByteArray history = PgHistory::history_table(m_alias);
    Inserted inserted;
    const Outcome done = m_connection->write([&]() -> Outcome {
        restored.refusal = BinRefusal::None;
        // The entry is locked first: a second computer restoring it waits here, and then
        // finds it gone.
        PgConnection::Query entry = m_connection->exec(
            "SELECT record_id, number FROM " + bin + " WHERE bin_id = $1 FOR UPDATE", {bin_id});
        if (!entry.ok())
            return entry;
        if (entry.rows.count() == 0) {
            restored.refusal = BinRefusal::Gone;
            return Outcome::failure(gone_message());
        }
        const qint64 old_id = entry.rows.integer(0, 0);
        const QString number = entry.rows.is_null(0, 1) ? QString() : entry.rows.text(0, 1);
        PgConnection::Query counted = m_connection->exec("SELECT count(*) FROM " + records);
        if (!counted.ok())
            return counted;
        if (counted.rows.integer(0, 0) >= kMaxDocuments) {
            restored.refusal = BinRefusal::Full;
            return Outcome::failure(
                QStringLiteral("登记簿已有%1份文件，不能再多，请先彻底删除不用的文件")
                    .arg(kMaxDocuments));
        }
        if (!number.isEmpty() && !even_if_number_exists && reg::NUMBER <= m_fields.size() &&
            !m_fields[reg::NUMBER - 1].is_large()) {
            PgConnection::Query same = m_connection->exec("SELECT id FROM " + records + " WHERE " +
                                                              PgLayout::short_column(reg::NUMBER) +
                                                              " = $1 ORDER BY pos LIMIT 1",
                                                          {number});
            if (!same.ok())
                return same;
            if (same.rows.count() > 0) {
                restored.refusal = BinRefusal::NumberExists;
                restored.existing_id = same.rows.integer(0, 0);
                return Outcome::failure(QStringLiteral("登记簿中已有文号为“%1”的文件").arg(number));
            }
        }
        // The triggers leave this write to the program: it records a return, not an add.
        if (const auto told =
                m_connection->exec("SELECT set_config('korvane.action', 'restore', true)");
            !told.ok())
            return told;
        QByteArray columns, values;
        for (int no = 1; no <= m_fields.size(); ++no) {
            if (m_fields[no - 1].is_large())
                continue;
            columns += ", " + PgLayout::short_column(no);
            values += ", r." + PgLayout::short_column(no);
        }
        PgConnection::Query row = m_connection->exec(
            counting() + "INSERT INTO " + records + "(deleted" + columns + ") SELECT false" +
                values + " FROM " + bin + " b, jsonb_populate_record(NULL::" + records +
                ", b.row) r WHERE b.bin_id = $1 RETURNING id, pos" + change_column(),
            {bin_id});
        if (!row.ok())
            return row;
        inserted.row = {row.rows.integer(0, 0), 1, row.rows.integer(0, 1)};
        inserted.changes = row.rows.integer(0, 2);
        const qint64 id = inserted.row.id;
        for (int no = 1; no <= m_fields.size(); ++no) {
            if (!m_fields[no - 1].is_large())
                continue;
            if (const auto large = m_connection->exec(
                    "INSERT INTO " + PgLayout::large_table(m_alias, no) +
                        "(id, v) SELECT $1, v FROM " + PgHistory::bin_large_table(m_alias) +
                        " WHERE bin_id = $2 AND no = $3",
                    {id, bin_id, no});
                !large.ok())
                return large;
        }
        // The document's history follows it to its new id, and its return is one more entry.
        for (const QByteArray& sql :
             {"UPDATE " + history + " SET record_id = $1 WHERE record_id = $2",
              "INSERT INTO " + history +
                  "(at, computer, usr, role, kind, record_id, number, title, bin_id) SELECT " +
                  PgHistory::now_sql() + ", " + PgHistory::actor_sql() +
                  ", 4, $1, number, title,"
                  " bin_id FROM " +
                  bin + " WHERE bin_id = $3",
              "DELETE FROM " + PgHistory::bin_large_table(m_alias) +
                  " WHERE bin_id = $3 AND $1::bigint IS NOT NULL AND $2::bigint IS NOT NULL",
              "DELETE FROM " + bin +
                  " WHERE bin_id = $3 AND $1::bigint IS NOT NULL AND"
                  " $2::bigint IS NOT NULL"})
            if (const auto step = m_connection->exec(sql, {id, old_id, bin_id}); !step.ok())
                return step;
        return Outcome();
    });
    if (!done.ok()) {
        restored.fail(done.problem());
        return restored;
    }
    m_rows.push_back(inserted.row);
    took_changes(inserted.changes);
    restored.id = inserted.row.id;
    return restored;
}

Outcome PgRecordStore::remove_from_bin(qint64 bin_id, const QDateTime& before, int& removed) {
    removed = 0;
    const QByteArray bin = PgHistory::bin_table(m_alias);
    const QByteArray which = bin_id > 0         ? "bin_id = $1"
                             : before.isValid() ? "deleted_at < $2"
                                                : "$1::bigint IS NOT NULL AND $2::text IS NOT NULL";
    const QList<QVariant> parameters{bin_id, QString::fromUtf8(encode_date(before))};
    PgConnection::Query gone;
    const Outcome done = m_connection->write([&]() -> Outcome {
        const auto noted = m_connection->exec(
            "INSERT INTO " + PgHistory::history_table(m_alias) +
                "(at, computer, usr, role, kind, record_id, number, title, bin_id) SELECT " +
                PgHistory::now_sql() + ", " + PgHistory::actor_sql() +
                ", 5, record_id, number, title, bin_id FROM " + bin + " WHERE " + which +
                (bin_id > 0 ? " AND $2::text IS NOT NULL" : "") + " ORDER BY bin_id",
            parameters);
        if (!noted.ok())
            return noted;
        // The bodies and scans go with their entries.
        gone = m_connection->exec("WITH gone AS (DELETE FROM " + bin + " WHERE " + which +
                                      (bin_id > 0 ? " AND $2::text IS NOT NULL" : "") +
                                      " RETURNING bin_id), values_gone AS (DELETE FROM " +
                                      PgHistory::bin_large_table(m_alias) +
                                      " WHERE bin_id IN (SELECT bin_id FROM gone))"
                                      " SELECT bin_id FROM gone",
                                  parameters);
        if (!gone.ok())
            return gone;
        if (bin_id > 0 && gone.rows.count() == 0)
            return Outcome::failure(gone_message());
        return Outcome();
    });
    if (done.ok())
        removed = gone.rows.count();
    return done;
}

Outcome PgRecordStore::history(qint64 record_id, const HistoryFilter& filter,
                               std::vector<RecordBackend::StoredEntry>& entries) {
    entries.clear();
    QByteArray sql = "SELECT id, at, computer, usr, role, kind, record_id, number, title,"
                     " coalesce(bin_id, 0), note, changes::text FROM " +
                     PgHistory::history_table(m_alias) + " WHERE true";
    QList<QVariant> parameters;
    const auto parameter = [&](const QVariant& value) {
        parameters.append(value);
        return "$" + QByteArray::number(parameters.size());
    };
    if (record_id >= 0)
        sql += " AND record_id = " + parameter(record_id);
    if (filter.from.isValid())
        sql += " AND at >= " + parameter(QString::fromUtf8(encode_date(filter.from.startOfDay())));
    if (filter.to.isValid())
        sql += " AND at < " +
               parameter(QString::fromUtf8(encode_date(filter.to.addDays(1).startOfDay())));
    if (!filter.user.isEmpty())
        sql += " AND usr = " + parameter(filter.user);
    sql += " ORDER BY id DESC";
    if (filter.limit > 0)
        sql += " LIMIT " + parameter(qint64(filter.limit));
    PgConnection::Query listed = m_connection->exec(sql, parameters);
    if (!listed.ok())
        return listed;
    const PgRows& rows = listed.rows;
    for (int row = 0; row < rows.count(); ++row) {
        RecordBackend::StoredEntry stored;
        HistoryEntry& entry = stored.entry;
        entry.id = rows.integer(row, 0);
        entry.when = stored_date(rows, row, 1);
        entry.who = {rows.text(row, 2), rows.text(row, 3), rows.text(row, 4)};
        entry.kind = ChangeKind(rows.integer(row, 5));
        entry.record_id = rows.is_null(row, 6) ? -1 : rows.integer(row, 6);
        entry.number = rows.is_null(row, 7) ? QString() : rows.text(row, 7);
        entry.title = rows.is_null(row, 8) ? QString() : rows.text(row, 8);
        entry.bin_id = rows.integer(row, 9);
        entry.note = rows.is_null(row, 10) ? QString() : rows.text(row, 10);
        if (!rows.is_null(row, 11))
            stored.changes = rows.bytes(row, 11);
        entries.push_back(std::move(stored));
    }
    return Outcome();
}

Outcome PgRecordStore::remove_history_before(const QDateTime& before, int& removed) {
    removed = 0;
    PgConnection::Query gone;
    const Outcome done = m_connection->write([&]() -> Outcome {
        gone = m_connection->exec("DELETE FROM " + PgHistory::history_table(m_alias) +
                                      " WHERE at < $1 RETURNING 1",
                                  {QString::fromUtf8(encode_date(before))});
        return gone;
    });
    if (done.ok())
        removed = gone.rows.count();
    return done;
}

Outcome PgRecordStore::note_replacement(const QString& note) {
    return m_connection->write([&]() -> Outcome {
        return m_connection->exec("INSERT INTO " + PgHistory::history_table(m_alias) +
                                      "(at, computer, usr, role, kind, note) SELECT " +
                                      PgHistory::now_sql() + ", " + PgHistory::actor_sql() +
                                      ", 6, $1",
                                  {note});
    });
}

} // namespace korvane
