// The recycle bin and the history of changes of a local pair. The short values live in
// ".zfq" (tables "history" and "bin"). The bodies and scans of a document in the bin stay
// where they were in ".edt", under its id: record ids are never given again, so no record
// can take them, and a delete or a restore then writes ".zfq" alone, one file's journal and
// its syncs instead of two and the journal naming both. Only entries that came from
// elsewhere (a copy of the pair, the server, an earlier copy of this program) keep theirs in
// "bin_large" of ".edt". Every entry is written inside the transaction of the change it
// records. The tables are plain ones, and nothing but this program's own writes fills
// them: an older copy of the program opens the pair as before, never looks at them, and its
// deletes simply remove at once.

#include "core/engine/sqlite/SqlValues.h"
#include "core/engine/sqlite/SqliteBackend.h"
#include "core/platform/Register.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <sqlite3.h>

namespace korvane {

namespace {

QString gone_message() {
    return QStringLiteral("这份文件已不在回收站中（已被恢复或彻底删除）");
}

bool given(const QList<QVariant>& values, int index) {
    return index < values.size() && values[index].isValid();
}

QString digest(QByteArrayView bytes) {
    if (bytes.isEmpty())
        return {};
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QJsonValue stored_text(bool null, const QByteArray& bytes) {
    return null ? QJsonValue() : QJsonValue(QString::fromUtf8(bytes));
}

bool has_table(sqlite3* db, const char* schema, const char* name) {
    SqlStatement find(db, QByteArray("SELECT 1 FROM ") + schema +
                              ".sqlite_master WHERE type = 'table' AND name = ?");
    find.bind_text(1, name);
    return find.ok() && find.next_row();
}

// The expression of short field no in a row of `records` named r, or NULL without it.
QByteArray short_or_null(const FieldList& fields, int no) {
    return no <= fields.size() && !fields[no - 1].is_large() ? "r." + short_column(no)
                                                             : QByteArray("NULL");
}

// Binds the time and the actor as parameters 1 to 4.
void bind_actor(SqlStatement& statement, const RecordBackend& d) {
    statement.bind_text(1, encode_date(d.now()));
    statement.bind_text(2, d.actor.computer.toUtf8());
    statement.bind_text(3, d.actor.user.toUtf8());
    statement.bind_text(4, d.actor.role.toUtf8());
}

ChangeActor actor_of(const SqlStatement& statement, int first) {
    return {statement.column_text(first), statement.column_text(first + 1),
            statement.column_text(first + 2)};
}

QDateTime date_of(const SqlStatement& statement, int column) {
    const QByteArray text = statement.column_bytes(column);
    return decode_date(text.constData(), int(text.size()));
}

} // namespace

QByteArray history_schema_sql(const QByteArray& zfq, const QByteArray& edt) {
    // The history's ids only order its entries (nothing keeps one to look it up later), so
    // they need no AUTOINCREMENT: its counter row would be one more page in the journal of
    // every change. The bin's ids are named by history entries and are never given again.
    return "CREATE TABLE IF NOT EXISTS " + zfq +
           ".history(id INTEGER PRIMARY KEY,"
           " at TEXT NOT NULL, computer TEXT, user TEXT, role TEXT, kind INTEGER NOT NULL,"
           " record_id INTEGER, number TEXT, title TEXT, bin_id INTEGER, note TEXT, changes TEXT);"
           "CREATE INDEX IF NOT EXISTS " +
           zfq +
           ".history_record ON history(record_id);"
           "CREATE TABLE IF NOT EXISTS " +
           zfq +
           ".bin(bin_id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " record_id INTEGER NOT NULL, pos INTEGER, deleted_at TEXT NOT NULL, computer TEXT,"
           " user TEXT, role TEXT, number TEXT, title TEXT, row TEXT NOT NULL);"
           "CREATE TABLE IF NOT EXISTS " +
           edt +
           ".bin_large(bin_id INTEGER NOT NULL, no INTEGER NOT NULL, v BLOB);"
           "CREATE INDEX IF NOT EXISTS " +
           edt + ".bin_large_entry ON bin_large(bin_id, no);";
}

QByteArray binned_large_sql(SqlConnection& connection, const QByteArray& zfq,
                            const QByteArray& edt) {
    SqlStatement tables(connection.handle(), "SELECT name FROM " + edt +
                                                 ".sqlite_master WHERE type = 'table'"
                                                 " AND name GLOB 'f[0-9]*'");
    QByteArray sql = "SELECT bin_id, no, v FROM " + edt + ".bin_large";
    int rc;
    while ((rc = tables.step()) == SQLITE_ROW) {
        const QByteArray name = tables.column_bytes(0);
        bool numbered = false;
        const int no = name.mid(1).toInt(&numbered);
        if (numbered)
            sql += " UNION ALL SELECT b.bin_id, " + QByteArray::number(no) + ", e.v FROM " + zfq +
                   ".bin b JOIN " + edt + "." + name +
                   " e ON e.id = b.record_id WHERE NOT EXISTS (SELECT 1 FROM " + zfq +
                   ".records r WHERE r.id = b.record_id)";
    }
    return rc == SQLITE_DONE ? sql : QByteArray();
}

bool copy_history_sql(SqlConnection& connection, const QByteArray& from_zfq,
                      const QByteArray& from_edt, const QByteArray& to_zfq,
                      const QByteArray& to_edt, const QByteArray& live_ids) {
    // The copy's records may have other ids than the source's (live_ids maps them: a table
    // of old id, new id). A document in the bin is named by its entry (-bin_id), which no
    // record's id ever is, and its bodies and scans go to the copy's "bin_large"; the
    // entries of documents removed for good keep no id.
    const QByteArray binned = binned_large_sql(connection, from_zfq, from_edt);
    return !binned.isEmpty() && connection.exec(history_schema_sql(to_zfq, to_edt)) &&
           connection.exec("DROP TABLE IF EXISTS temp.history_ids;"
                           "CREATE TEMP TABLE history_ids(old INTEGER PRIMARY KEY, new INTEGER);"
                           "INSERT OR IGNORE INTO temp.history_ids(old, new) " +
                           live_ids +
                           ";"
                           "INSERT OR IGNORE INTO temp.history_ids(old, new) SELECT record_id,"
                           " -bin_id FROM " +
                           from_zfq + ".bin;") &&
           connection.exec("INSERT INTO " + to_zfq +
                           ".history(id, at, computer, user, role, kind, record_id, number,"
                           " title, bin_id, note, changes) SELECT h.id, h.at, h.computer, h.user,"
                           " h.role, h.kind, m.new, h.number, h.title, h.bin_id, h.note,"
                           " h.changes FROM " +
                           from_zfq +
                           ".history h LEFT JOIN temp.history_ids m ON m.old = h.record_id"
                           " ORDER BY h.id;"
                           "INSERT INTO " +
                           to_zfq +
                           ".bin(bin_id, record_id, pos, deleted_at, computer, user, role,"
                           " number, title, row) SELECT bin_id, -bin_id, pos, deleted_at,"
                           " computer, user, role, number, title, row FROM " +
                           from_zfq +
                           ".bin ORDER BY bin_id;"
                           "INSERT INTO " +
                           to_edt + ".bin_large(bin_id, no, v) " + binned +
                           ";"
                           "DROP TABLE temp.history_ids");
}

bool SqliteBackend::detect_history() {
    return has_table(db(), "main", "history") && has_table(db(), "main", "bin") &&
           has_table(db(), "edt", "bin_large");
}

Outcome SqliteBackend::prepare_history() {
    // Made with the next write (see write), so that opening a register writes nothing.
    if (!m_history)
        m_history_pending = true;
    return {};
}

QByteArray SqliteBackend::changes_of(qint64 id, const QList<QVariant>& values, bool fresh) {
    QByteArray columns;
    QList<int> shorts;
    for (int no = 1; no <= fields.size(); ++no) {
        if (given(values, no - 1) && !fields[no - 1].is_large()) {
            columns += (columns.isEmpty() ? "" : ", ") + short_column(no);
            shorts.append(no);
        }
    }
    SqlStatement* old_row = nullptr;
    if (!fresh && !shorts.isEmpty()) {
        old_row = &write_statement("SELECT " + columns + " FROM main.records WHERE id = ?");
        old_row->bind_int(1, id);
        if (!old_row->next_row())
            old_row = nullptr;
    }
    QJsonArray changes;
    for (int no = 1; no <= fields.size(); ++no) {
        if (!given(values, no - 1))
            continue;
        const FieldDefinition& field = fields[no - 1];
        const StoredValue now = stored_value(field, values[no - 1]);
        QJsonObject change{{QStringLiteral("f"), no}};
        if (!field.is_large()) {
            const int column = int(shorts.indexOf(no));
            const bool old_null = !old_row || old_row->is_null(column);
            const QByteArray old = old_null ? QByteArray() : old_row->column_bytes(column);
            if (old_null == now.null && old == now.bytes)
                continue;
            if (!fresh)
                change.insert(QStringLiteral("o"), stored_text(old_null, old));
            change.insert(QStringLiteral("n"), stored_text(now.null, now.bytes));
        } else {
            // An add records its short values; its bodies and scans are what the document
            // starts with, no change of theirs, and cost no hashing.
            if (fresh)
                continue;
            QByteArray old;
            if (!fresh) {
                SqlStatement& read =
                    write_statement("SELECT v FROM edt." + large_table(no) + " WHERE id = ?");
                read.bind_int(1, id);
                if (read.next_row())
                    old = read.column_bytes(0);
                read.reset();
            }
            if (old == now.bytes)
                continue;
            if (!fresh) {
                change.insert(QStringLiteral("os"), old.size());
                change.insert(QStringLiteral("od"), digest(old));
            }
            change.insert(QStringLiteral("ns"), now.bytes.size());
            // A new document's bodies and scans are told by size: the digest that a later
            // change compares with is taken then, from the stored value, so an add pays for
            // no hashing of its scans.
            if (!fresh)
                change.insert(QStringLiteral("nd"), digest(now.bytes));
        }
        changes.append(change);
    }
    if (old_row)
        old_row->reset();
    return changes.isEmpty() ? QByteArray() : QJsonDocument(changes).toJson(QJsonDocument::Compact);
}

bool SqliteBackend::record_change(ChangeKind kind, qint64 id, const QByteArray& changes) {
    SqlStatement& insert = write_statement(
        "INSERT INTO main.history(at, computer, user, role, kind, record_id, number, title,"
        " changes) SELECT ?1, ?2, ?3, ?4, ?5, ?6, " +
        short_or_null(fields, reg::NUMBER) + ", " + short_or_null(fields, reg::TITLE) +
        ", ?7 FROM (SELECT 1) LEFT JOIN main.records r ON r.id = ?6");
    bind_actor(insert, *this);
    insert.bind_int(5, int(kind));
    insert.bind_int(6, id);
    if (changes.isEmpty())
        insert.bind_null(7);
    else
        insert.bind_text(7, changes);
    const bool done = insert.run();
    insert.clear_bindings();
    return done;
}

bool SqliteBackend::record_added_after(qint64 after_id, bool with_values) {
    // Each short value stored, by field number, as {"f":no,"n":text}: what changes_of writes
    // (it leaves out what is stored empty, as these leave out NULL).
    QByteArray stored;
    for (int no = 1; no <= fields.size(); ++no) {
        if (fields[no - 1].is_large())
            continue;
        const QByteArray column = "r." + short_column(no);
        stored += QByteArray(stored.isEmpty() ? "" : " UNION ALL") + " SELECT " +
                  QByteArray::number(no) + " AS f, " + column + " AS n WHERE " + column +
                  " IS NOT NULL";
    }
    const QByteArray changes =
        stored.isEmpty() || !with_values
            ? QByteArray("NULL")
            : "(SELECT nullif(json_group_array(json_object('f', f, 'n', n)), '[]')"
              " FROM (" +
                  stored + "))";
    SqlStatement& insert = write_statement(
        "INSERT INTO main.history(at, computer, user, role, kind, record_id, number, title,"
        " changes) SELECT ?1, ?2, ?3, ?4, ?5, r.id, " +
        short_or_null(fields, reg::NUMBER) + ", " + short_or_null(fields, reg::TITLE) + ", " +
        changes + " FROM main.records r WHERE r.id > ?6 ORDER BY r.id");
    bind_actor(insert, *this);
    insert.bind_int(5, int(ChangeKind::Added));
    insert.bind_int(6, after_id);
    const bool done = insert.run();
    insert.clear_bindings();
    return done;
}

bool SqliteBackend::move_marked_to_bin() {
    qint64 before = 0;
    if (!single_int(connection,
                    "SELECT max(coalesce((SELECT seq FROM main.sqlite_sequence"
                    " WHERE name = 'bin'), 0), coalesce((SELECT max(bin_id) FROM main.bin), 0))",
                    before))
        return false;
    QByteArray row;
    for (int no = 1; no <= fields.size(); ++no) {
        if (!fields[no - 1].is_large())
            row += (row.isEmpty() ? "'" : ", '") + short_column(no) + "', r." + short_column(no);
    }
    SqlStatement& into_bin = write_statement(
        "INSERT INTO main.bin(record_id, pos, deleted_at, computer, user, role, number, title,"
        " row) SELECT r.id, r.pos, ?1, ?2, ?3, ?4, " +
        short_or_null(fields, reg::NUMBER) + ", " + short_or_null(fields, reg::TITLE) +
        ", json_object(" + row + ") FROM main.records r WHERE r.deleted = 1 ORDER BY r.pos");
    bind_actor(into_bin, *this);
    if (!into_bin.run())
        return false;
    SqlStatement& noted =
        write_statement("INSERT INTO main.history(at, computer, user, role, kind, record_id,"
                        " number, title, bin_id) SELECT deleted_at, computer, user, role, " +
                        QByteArray::number(int(ChangeKind::Deleted)) +
                        ", record_id, number, title, bin_id FROM main.bin WHERE bin_id > ?"
                        " ORDER BY bin_id");
    noted.bind_int(1, before);
    return noted.run();
}

Outcome SqliteBackend::bin_entries(std::vector<BinEntry>& entries) {
    entries.clear();
    if (!m_history)
        return m_history_pending ? Outcome() : no_history();
    release();
    SqlStatement list(db(), "SELECT bin_id, record_id, number, title, deleted_at, computer,"
                            " user, role FROM main.bin ORDER BY bin_id DESC");
    int rc;
    while ((rc = list.step()) == SQLITE_ROW)
        entries.push_back({list.column_int(0), list.column_int(1), list.column_text(2),
                           list.column_text(3), date_of(list, 4), actor_of(list, 5)});
    if (rc != SQLITE_DONE)
        return Outcome::failure(write_error());
    return {};
}

RecordBackend::FromBin SqliteBackend::restore_from_bin(qint64 bin_id, bool even_if_number_exists) {
    FromBin restored;
    if (!m_history) {
        if (m_history_pending)
            restored.refusal = BinRefusal::Gone;
        restored.fail(m_history_pending ? gone_message() : no_history().problem());
        return restored;
    }
    release();
    qint64 old_id = -1;
    QByteArray number;
    {
        SqlStatement find(db(), "SELECT record_id, number FROM main.bin WHERE bin_id = ?");
        find.bind_int(1, bin_id);
        if (!find.next_row()) {
            restored.refusal = BinRefusal::Gone;
            restored.fail(gone_message());
            return restored;
        }
        old_id = find.column_int(0);
        number = find.is_null(1) ? QByteArray() : find.column_bytes(1);
    }
    if (m_count >= kMaxDocuments) {
        restored.refusal = BinRefusal::Full;
        restored.fail(QStringLiteral("登记簿已有%1份文件，不能再多，请先彻底删除不用的文件")
                          .arg(kMaxDocuments));
        return restored;
    }
    if (!number.isEmpty() && !even_if_number_exists && reg::NUMBER <= fields.size() &&
        !fields[reg::NUMBER - 1].is_large()) {
        SqlStatement same(db(), "SELECT id FROM main.records WHERE " + short_column(reg::NUMBER) +
                                    " = ? ORDER BY pos LIMIT 1");
        same.bind_text(1, number);
        if (same.next_row()) {
            restored.refusal = BinRefusal::NumberExists;
            restored.existing_id = same.column_int(0);
            restored.fail(
                QStringLiteral("登记簿中已有文号为“%1”的文件").arg(QString::fromUtf8(number)));
            return restored;
        }
    }
    QByteArray columns, values;
    for (int no = 1; no <= fields.size(); ++no) {
        if (fields[no - 1].is_large())
            continue;
        columns += ", " + short_column(no);
        values += ", json_extract(row, '$." + short_column(no) + "')";
    }
    // The document comes back under its own id, where its bodies and scans waited for it.
    // An entry that came from elsewhere (its id is no record id of this pair, or one that a
    // record holds) gets a new id and its values from bin_large. Both are asked before the
    // write: a statement on ".edt" inside it would make it a write of both files.
    bool own_id = false;
    bool kept_apart = false;
    {
        SqlStatement taken(db(), "SELECT 1 FROM main.records WHERE id = ?");
        taken.bind_int(1, old_id);
        SqlStatement apart(db(), "SELECT 1 FROM edt.bin_large WHERE bin_id = ? LIMIT 1");
        apart.bind_int(1, bin_id);
        const int taken_rc = old_id > 0 ? taken.step() : SQLITE_ROW;
        const int apart_rc = apart.step();
        if ((taken_rc != SQLITE_ROW && taken_rc != SQLITE_DONE) ||
            (apart_rc != SQLITE_ROW && apart_rc != SQLITE_DONE)) {
            restored.fail(write_error());
            return restored;
        }
        own_id = taken_rc == SQLITE_DONE;
        kept_apart = apart_rc == SQLITE_ROW;
    }
    const qint64 position = next_position();
    qint64 id = -1;
    const Outcome done = write([&] {
        SqlStatement insert(db(), "INSERT INTO main.records(id, pos, deleted" + columns +
                                      ") SELECT ?, ?, 0" + values +
                                      " FROM main.bin WHERE bin_id = ?");
        if (own_id)
            insert.bind_int(1, old_id);
        else
            insert.bind_null(1);
        insert.bind_int(2, position);
        insert.bind_int(3, bin_id);
        if (!insert.run() || sqlite3_changes(db()) != 1)
            return false;
        id = sqlite3_last_insert_rowid(db());
        for (int no = 1; no <= fields.size() && kept_apart; ++no) {
            if (!fields[no - 1].is_large())
                continue;
            SqlStatement large(db(), "INSERT INTO edt." + large_table(no) +
                                         "(id, v) SELECT ?, v FROM edt.bin_large"
                                         " WHERE bin_id = ? AND no = ?");
            large.bind_int(1, id);
            large.bind_int(2, bin_id);
            large.bind_int(3, no);
            if (!large.run())
                return false;
        }
        // The document's history follows it to a new id; the entry of its return is then
        // one more of them.
        if (id != old_id) {
            SqlStatement follow(db(), "UPDATE main.history SET record_id = ? WHERE record_id = ?");
            follow.bind_int(1, id);
            follow.bind_int(2, old_id);
            if (!follow.run())
                return false;
        }
        if (!record_change(ChangeKind::RestoredFromBin, id, {}))
            return false;
        SqlStatement noted(db(), "UPDATE main.history SET bin_id = ? WHERE id = "
                                 "last_insert_rowid()");
        noted.bind_int(1, bin_id);
        SqlStatement gone(db(), "DELETE FROM main.bin WHERE bin_id = ?");
        gone.bind_int(1, bin_id);
        if (!noted.run() || !gone.run())
            return false;
        if (!kept_apart)
            return true;
        SqlStatement gone_large(db(), "DELETE FROM edt.bin_large WHERE bin_id = ?");
        gone_large.bind_int(1, bin_id);
        return gone_large.run();
    });
    if (!done) {
        restored.fail(done.problem());
        return restored;
    }
    positions_added(position, 1);
    restored.id = id;
    return restored;
}

Outcome SqliteBackend::remove_from_bin(qint64 bin_id, const QDateTime& before, int& removed) {
    removed = 0;
    if (!m_history)
        return !m_history_pending ? no_history()
               : bin_id > 0       ? Outcome::failure(gone_message())
                                  : Outcome();
    release();
    QByteArray which = "SELECT bin_id FROM main.bin WHERE ";
    which += bin_id > 0 ? "bin_id = ?1" : before.isValid() ? "deleted_at < ?2" : "1";
    qint64 count = 0;
    {
        SqlStatement counted(db(), "SELECT count(*) FROM (" + which + ")");
        counted.bind_int(1, bin_id);
        counted.bind_text(2, encode_date(before));
        if (!counted.next_row())
            return Outcome::failure(write_error());
        count = counted.column_int(0);
    }
    if (count == 0)
        return bin_id > 0 ? Outcome::failure(gone_message()) : Outcome();
    const Outcome done = write([&] {
        SqlStatement noted(db(), "INSERT INTO main.history(at, computer, user, role, kind,"
                                 " record_id, number, title, bin_id) SELECT ?3, ?4, ?5, ?6, " +
                                     QByteArray::number(int(ChangeKind::RemovedForGood)) +
                                     ", record_id, number, title, bin_id FROM main.bin"
                                     " WHERE bin_id IN (" +
                                     which + ") ORDER BY bin_id");
        noted.bind_int(1, bin_id);
        noted.bind_text(2, encode_date(before));
        noted.bind_text(3, encode_date(now()));
        noted.bind_text(4, actor.computer.toUtf8());
        noted.bind_text(5, actor.user.toUtf8());
        noted.bind_text(6, actor.role.toUtf8());
        if (!noted.run())
            return false;
        // The bodies and scans kept under the documents' ids go with them (and with them
        // their place in the body index and their recognised text); a record's own never.
        for (int no = 1; no <= fields.size(); ++no) {
            if (!fields[no - 1].is_large())
                continue;
            SqlStatement in_place(db(), "DELETE FROM edt." + large_table(no) +
                                            " WHERE id IN (SELECT b.record_id FROM main.bin b"
                                            " WHERE b.bin_id IN (" +
                                            which +
                                            ") AND NOT EXISTS (SELECT 1 FROM main.records r"
                                            " WHERE r.id = b.record_id))");
            in_place.bind_int(1, bin_id);
            in_place.bind_text(2, encode_date(before));
            if (!in_place.run())
                return false;
        }
        SqlStatement gone_large(db(), "DELETE FROM edt.bin_large WHERE bin_id IN (" + which + ")");
        gone_large.bind_int(1, bin_id);
        gone_large.bind_text(2, encode_date(before));
        SqlStatement gone(db(), "DELETE FROM main.bin WHERE bin_id IN (" + which + ")");
        gone.bind_int(1, bin_id);
        gone.bind_text(2, encode_date(before));
        return gone_large.run() && gone.run();
    });
    if (done)
        removed = int(count);
    return done;
}

Outcome SqliteBackend::remove_history_before(const QDateTime& before, int& removed) {
    removed = 0;
    if (!m_history)
        return m_history_pending ? Outcome() : no_history();
    qint64 count = 0;
    {
        SqlStatement counted(db(), "SELECT count(*) FROM main.history WHERE at < ?");
        counted.bind_text(1, encode_date(before));
        if (!counted.next_row())
            return Outcome::failure(write_error());
        count = counted.column_int(0);
    }
    if (count == 0)
        return {};
    const Outcome done = write([&] {
        SqlStatement gone(db(), "DELETE FROM main.history WHERE at < ?");
        gone.bind_text(1, encode_date(before));
        return gone.run();
    });
    if (done)
        removed = int(count);
    return done;
}

Outcome SqliteBackend::note_replacement(const QString& note) {
    if (!has_history())
        return no_history();
    return write([&] {
        SqlStatement insert(db(), "INSERT INTO main.history(at, computer, user, role, kind, note)"
                                  " VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
        bind_actor(insert, *this);
        insert.bind_int(5, int(ChangeKind::Replaced));
        insert.bind_text(6, note.toUtf8());
        return insert.run();
    });
}

Outcome SqliteBackend::history(qint64 record_id, const HistoryFilter& filter,
                               std::vector<StoredEntry>& entries) {
    entries.clear();
    if (!m_history)
        return m_history_pending ? Outcome() : no_history();
    release();
    QByteArray sql = "SELECT id, at, computer, user, role, kind, record_id, number, title,"
                     " bin_id, note, changes FROM main.history WHERE 1";
    if (record_id >= 0)
        sql += " AND record_id = ?1";
    if (filter.from.isValid())
        sql += " AND at >= ?2";
    if (filter.to.isValid())
        sql += " AND at < ?3";
    if (!filter.user.isEmpty())
        sql += " AND user = ?4";
    sql += " ORDER BY id DESC LIMIT ?5";
    SqlStatement list(db(), sql);
    if (record_id >= 0)
        list.bind_int(1, record_id);
    if (filter.from.isValid())
        list.bind_text(2, encode_date(filter.from.startOfDay()));
    if (filter.to.isValid())
        list.bind_text(3, encode_date(filter.to.addDays(1).startOfDay()));
    if (!filter.user.isEmpty())
        list.bind_text(4, filter.user.toUtf8());
    list.bind_int(5, filter.limit > 0 ? filter.limit : -1);
    int rc;
    while ((rc = list.step()) == SQLITE_ROW) {
        StoredEntry stored;
        HistoryEntry& entry = stored.entry;
        entry.id = list.column_int(0);
        entry.when = date_of(list, 1);
        entry.who = actor_of(list, 2);
        entry.kind = ChangeKind(list.column_int(5));
        entry.record_id = list.is_null(6) ? -1 : list.column_int(6);
        entry.number = list.column_text(7);
        entry.title = list.column_text(8);
        entry.bin_id = list.column_int(9);
        entry.note = list.column_text(10);
        stored.changes = list.column_bytes(11);
        entries.push_back(std::move(stored));
    }
    if (rc != SQLITE_DONE)
        return Outcome::failure(write_error());
    return {};
}

} // namespace korvane
