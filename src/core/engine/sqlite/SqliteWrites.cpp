// The reads of the current record and the writes of a local pair, as RecordDatabase asks
// them of any database.

#include "core/engine/sqlite/SqlTransfer.h"
#include "core/engine/sqlite/SqlValues.h"
#include "core/engine/sqlite/SqliteBackend.h"

#include <sqlite3.h>

#include <utility>

namespace korvane {

namespace {

bool given(const QList<QVariant>& values, int index) {
    return index < values.size() && values[index].isValid();
}

// Writes one field of record id: short fields in `records`, large ones as a row of their
// own table, absent when empty.
bool write_field(SqliteBackend& d, int field_no, qint64 id, const QVariant& value) {
    const FieldDefinition& field = d.fields[field_no - 1];
    const StoredValue stored = stored_value(field, value);
    QByteArray sql;
    if (!field.is_large())
        sql = "UPDATE main.records SET " + short_column(field_no) + " = ?2 WHERE id = ?1";
    else if (stored.null)
        sql = "DELETE FROM edt." + large_table(field_no) + " WHERE id = ?1";
    else
        // An update in place rather than a replacement: a replaced row is deleted without its
        // delete triggers, and the body index follows every change through those.
        sql = "INSERT INTO edt." + large_table(field_no) +
              "(id, v) VALUES(?1, ?2) ON CONFLICT(id) DO UPDATE SET v = excluded.v";
    SqlStatement& statement = d.write_statement(sql);
    statement.bind_int(1, id);
    if (!field.is_large() || !stored.null)
        bind_stored(statement, 2, field, stored);
    const bool written = statement.run() && (field.is_large() || sqlite3_changes(d.db()) == 1);
    statement.clear_bindings();
    return written;
}

// Inserts one record at position with the given short fields, then its large ones.
bool insert_record(SqliteBackend& d, qint64 position, const RecordBackend::NewRecord& record) {
    QByteArray columns = "pos, deleted";
    QByteArray params = "?, ?";
    QList<int> short_fields;
    for (int no = 1; no <= d.fields.size(); ++no) {
        if (!d.fields[no - 1].is_large() && given(record.values, no - 1)) {
            columns += ", " + short_column(no);
            params += ", ?";
            short_fields.append(no);
        }
    }
    SqlStatement& insert =
        d.write_statement("INSERT INTO main.records(" + columns + ") VALUES(" + params + ")");
    insert.bind_int(1, position);
    insert.bind_int(2, record.deleted ? 1 : 0);
    for (int i = 0; i < short_fields.size(); ++i) {
        const FieldDefinition& field = d.fields[short_fields[i] - 1];
        bind_stored(insert, i + 3, field, stored_value(field, record.values[short_fields[i] - 1]));
    }
    if (!insert.run())
        return false;
    const qint64 id = sqlite3_last_insert_rowid(d.db());
    for (int no = 1; no <= d.fields.size(); ++no) {
        if (d.fields[no - 1].is_large() && given(record.values, no - 1) &&
            !write_field(d, no, id, record.values[no - 1]))
            return false;
    }
    return true;
}

} // namespace

SqlStatement& SqliteBackend::write_statement(const QByteArray& sql) {
    SqlStatement& statement = m_write_statements[sql];
    if (!statement.ok())
        statement.prepare(db(), sql);
    // One that failed last time still holds its step's end until it is reset.
    statement.reset();
    return statement;
}

QVariant SqliteBackend::read_value(int field_no) {
    if (!fields[field_no - 1].is_large())
        return read_short(field_no);
    const qint64 id = current_id();
    return id < 0 ? empty_value(fields[field_no - 1].type) : read_large(field_no, id);
}

QByteArrayView SqliteBackend::stored(int field_no) {
    int size = 0;
    const char* bytes = nullptr;
    if (!fields[field_no - 1].is_large())
        bytes = short_text(field_no, size);
    else if (const qint64 id = current_id(); id >= 0)
        bytes = large_bytes(field_no, id, size);
    return QByteArrayView(bytes, size);
}

qint64 SqliteBackend::stored_size(int field_no) {
    if (!fields[field_no - 1].is_large())
        return stored(field_no).size();
    const qint64 id = current_id();
    return id < 0 ? 0 : large_size(field_no, id);
}

Outcome SqliteBackend::add_records(int number, const RecordSource& source) {
    const qint64 first = next_position();
    const Outcome done = write([&] {
        // Ids are never given again: every record added here has a greater one.
        qint64 last_id = 0;
        if (has_history() &&
            !single_int(connection, "SELECT coalesce(max(id), 0) FROM main.records", last_id))
            return false;
        for (int i = 0; i < number; ++i) {
            NewRecord record;
            if (!source(i, record) || !insert_record(*this, first + i, record))
                return false;
        }
        return !has_history() || record_added_after(last_id, number == 1);
    });
    if (!done)
        return done;
    positions_added(first, number);
    m_cur = m_count;
    return done;
}

Outcome SqliteBackend::add_empty(int number) {
    const qint64 first = next_position();
    const Outcome done = write([&] {
        SqlStatement insert(db(), "INSERT INTO main.records(pos) VALUES(?)");
        for (int i = 0; i < number; ++i) {
            insert.bind_int(1, first + i);
            if (!insert.run() || (m_history && !record_change(ChangeKind::Added,
                                                              sqlite3_last_insert_rowid(db()), {})))
                return false;
        }
        return true;
    });
    if (!done)
        return done;
    positions_added(first, number);
    m_cur = m_count;
    return done;
}

Outcome SqliteBackend::modify(const QList<QVariant>& values) {
    const qint64 id = current_id();
    const ChangeKind kind = std::exchange(modify_kind, ChangeKind::Modified);
    return write([&] {
        if (m_history) {
            const QByteArray changes = changes_of(id, values, false);
            if (!changes.isEmpty() && !record_change(kind, id, changes))
                return false;
        }
        for (int no = 1; no <= fields.size(); ++no) {
            if (given(values, no - 1) && !write_field(*this, no, id, values[no - 1]))
                return false;
        }
        return true;
    });
}

Outcome SqliteBackend::append_text(int field_no, const QString& added) {
    const qint64 id = current_id();
    QVariant value;
    if (fields[field_no - 1].type == FIELD_BYTES)
        value = stored(field_no).toByteArray() + added.toUtf8();
    else
        value = QString::fromUtf8(stored(field_no)) + added;
    return write([&] {
        if (m_history) {
            QList<QVariant> values(field_no);
            values[field_no - 1] = value;
            const QByteArray changes = changes_of(id, values, false);
            if (!changes.isEmpty() && !record_change(ChangeKind::Modified, id, changes))
                return false;
        }
        return write_field(*this, field_no, id, value);
    });
}

Outcome SqliteBackend::mark_deleted() {
    const qint64 id = current_id();
    return write([&] {
        SqlStatement mark(db(), "UPDATE main.records SET deleted = 1 WHERE id = ?");
        mark.bind_int(1, id);
        return mark.run();
    });
}

Outcome SqliteBackend::purge(bool mark_current) {
    const qint64 mark_id = mark_current ? current_id() : -1;
    release();
    std::vector<qint64> marked;
    {
        // Two selects, not one with OR: the marked ones come from their own small index,
        // where an OR would read the whole table.
        SqlStatement find(db(), "SELECT pos FROM main.records WHERE deleted = 1"
                                " UNION SELECT pos FROM main.records WHERE id = ?"
                                " ORDER BY pos");
        find.bind_int(1, mark_id);
        int rc;
        while ((rc = find.step()) == SQLITE_ROW)
            marked.push_back(find.column_int(0));
        if (rc != SQLITE_DONE)
            return Outcome::failure(write_error());
    }
    if (marked.empty())
        return {}; // nothing marked: the usual case, and no write at all
    // The records after the removed ones keep their stored positions: renumbering them
    // would rewrite half the register for one deleted document. Their record numbers, which
    // are their ranks, close up all the same.
    const Outcome done = write([&] {
        if (mark_id >= 0) {
            SqlStatement mark(db(), "UPDATE main.records SET deleted = 1 WHERE id = ?");
            mark.bind_int(1, mark_id);
            if (!mark.run())
                return false;
        }
        // What goes leaves the register, every list and every search at once, as ever (each
        // answers from the records). With a bin, its bodies and scans stay where they are
        // until it is restored or removed for good: the purge then writes ".zfq" alone.
        if (m_history && !move_marked_to_bin())
            return false;
        for (int no = 1; no <= fields.size() && !m_history; ++no) {
            if (fields[no - 1].is_large() &&
                !connection.exec("DELETE FROM edt." + large_table(no) +
                                 " WHERE id IN (SELECT id FROM main.records"
                                 " WHERE deleted = 1)"))
                return false;
        }
        return connection.exec("DELETE FROM main.records WHERE deleted = 1");
    });
    if (done)
        positions_removed(marked);
    m_cur = 1;
    return done;
}

Outcome SqliteBackend::copy_to(const PairPaths& target, const QList<int>& field_nos,
                               const QList<qint64>* ids, RecordBackend::CopyMode mode) {
    return copy_records(*this, target, field_nos, ids, mode);
}

} // namespace korvane
