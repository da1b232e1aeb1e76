#include "core/ocr/ScanTextStore.h"

#include "core/engine/RegisterRecord.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/WriteMark.h"

#include <sqlite3.h>

#include <algorithm>

namespace korvane::scan_text {

namespace {

// Slots count from 1 to this number; one beyond it would be missing from the scan lists and get no
// triggers.
constexpr int SLOTS = 5;

QByteArray table_of_slot(int slot) {
    return large_table(field_of_slot(slot));
}

// Every scan of the register as (id, slot), one select per slot table joined in one list.
QByteArray all_scans_sql(const char* columns) {
    // The columns text goes straight after the slot, so unless empty it must begin with a comma.
    QByteArray sql;
    for (int slot = 1; slot <= SLOTS; ++slot) {
        if (!sql.isEmpty())
            sql += " UNION ALL ";
        sql += "SELECT id, " + QByteArray::number(slot) + " AS slot" + columns + " FROM edt." +
               table_of_slot(slot);
    }
    return sql;
}

bool busy_code(sqlite3* db) {
    // The mask drops the detail SQLite adds in the higher bits: SQLITE_BUSY_SNAPSHOT, 517, becomes
    // 5, which is SQLITE_BUSY.
    const int code = sqlite3_errcode(db) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

} // namespace

int field_of_slot(int slot) {
    return reg::scan_field(slot);
}

bool has_table(SqlConnection& connection) {
    SqlStatement probe(
        connection.handle(),
        "SELECT 1 FROM edt.sqlite_master WHERE type = 'table' AND name = 'scan_text'");
    return probe.ok() && probe.next_row();
}

namespace {

// The table and its triggers, as statements to run in a transaction under way.
QByteArray schema_sql() {
    QByteArray sql = "CREATE TABLE IF NOT EXISTS edt.scan_text(id INTEGER NOT NULL,"
                     " slot INTEGER NOT NULL, status INTEGER NOT NULL,"
                     " text TEXT NOT NULL DEFAULT '', note TEXT NOT NULL DEFAULT '',"
                     " PRIMARY KEY(id, slot)) WITHOUT ROWID;";
    for (int slot = 1; slot <= SLOTS; ++slot) {
        const QByteArray table = table_of_slot(slot);
        const QByteArray s = QByteArray::number(slot);
        const QByteArray forget = "DELETE FROM scan_text WHERE slot = " + s + " AND id = ";
        // An insert that replaces a row (INSERT OR REPLACE, as the engine stores a scan)
        // fires the insert trigger, not the delete one.
        sql += "CREATE TRIGGER IF NOT EXISTS edt.scan_text_" + table + "_added AFTER INSERT ON " +
               table + " BEGIN " + forget + "new.id; END;";
        sql += "CREATE TRIGGER IF NOT EXISTS edt.scan_text_" + table + "_changed AFTER UPDATE ON " +
               table + " BEGIN " + forget + "old.id; " + forget + "new.id; END;";
        sql += "CREATE TRIGGER IF NOT EXISTS edt.scan_text_" + table + "_removed AFTER DELETE ON " +
               table + " BEGIN " + forget + "old.id; END;";
    }
    return sql;
}

} // namespace

Outcome create_schema_in_transaction(SqlConnection& connection) {
    if (connection.exec(schema_sql()))
        return {};
    return Outcome::failure(connection.error());
}

Outcome ensure_schema(SqlConnection& connection) {
    if (connection.exec("BEGIN;" + schema_sql() + "COMMIT;"))
        return {};
    const QString problem = connection.error();
    connection.exec("ROLLBACK");
    return Outcome::failure(problem);
}

bool next_unread(SqlConnection& connection, ScanRef& next) {
    return next_unread(connection, next, {});
}

bool next_unread(SqlConnection& connection, ScanRef& next, const std::vector<ScanRef>& taken) {
    next = {};
    // Until the first scan is read, the register has no table and every scan is unread.
    const QByteArray unread = has_table(connection) ? " WHERE NOT EXISTS (SELECT 1 FROM"
                                                      " edt.scan_text t WHERE t.id = s.id"
                                                      " AND t.slot = s.slot)"
                                                    : "";
    // The first that is not taken is among the first few.
    SqlStatement find(connection.handle(), "SELECT s.id, s.slot FROM (" + all_scans_sql("") +
                                               ") s" + unread + " ORDER BY s.id, s.slot LIMIT " +
                                               QByteArray::number(taken.size() + 1));
    if (!find.ok())
        return false;
    for (;;) {
        const int rc = find.step();
        if (rc != SQLITE_ROW)
            return rc == SQLITE_DONE;
        const ScanRef found{find.column_int(0), int(find.column_int(1))};
        if (std::none_of(taken.begin(), taken.end(), [&](const ScanRef& t) {
                return t.id == found.id && t.slot == found.slot;
            })) {
            next = found;
            return true;
        }
    }
}

bool counts(SqlConnection& connection, Counts& counts) {
    // Naming a missing table would keep the whole statement from being prepared, hence the plain
    // 0.
    const QByteArray done =
        has_table(connection) ? "(SELECT count(*) FROM edt.scan_text)" : QByteArray("0");
    SqlStatement count(connection.handle(),
                       "SELECT (SELECT count(*) FROM (" + all_scans_sql("") + ")), " + done);
    if (!count.ok() || !count.next_row())
        return false;
    counts.scans = int(count.column_int(0));
    counts.done = int(count.column_int(1));
    return true;
}

bool read_scan_bytes(SqlConnection& connection, const ScanRef& ref, QByteArray& bytes) {
    bytes.clear();
    SqlStatement read(connection.handle(),
                      "SELECT v FROM edt." + table_of_slot(ref.slot) + " WHERE id = ?");
    read.bind_int(1, ref.id);
    // A deleted record gives true with empty bytes; false means the read itself failed.
    const int rc = read.step();
    if (rc == SQLITE_ROW)
        bytes = read.column_bytes(0);
    return rc == SQLITE_ROW || rc == SQLITE_DONE;
}

// A scan's size in bytes, whatever another program stored it as; -1 for none at all.
constexpr const char* STORED_SIZE = "coalesce(length(CAST(v AS BLOB)), -1)";

qint64 scan_size(SqlConnection& connection, const ScanRef& ref) {
    SqlStatement size(connection.handle(), QByteArray("SELECT ") + STORED_SIZE + " FROM edt." +
                                               table_of_slot(ref.slot) + " WHERE id = ?");
    size.bind_int(1, ref.id);
    return size.next_row() ? size.column_int(0) : -1;
}

QString stored_kind_problem(SqlConnection& connection, const ScanRef& ref) {
    SqlStatement kind(connection.handle(),
                      "SELECT typeof(v) FROM edt." + table_of_slot(ref.slot) + " WHERE id = ?");
    kind.bind_int(1, ref.id);
    if (!kind.next_row())
        return {};
    const QString type = kind.column_text(0);
    if (type == QLatin1String("null"))
        return QStringLiteral("影印文件没有内容（存为空值）");
    if (type != QLatin1String("blob"))
        return QStringLiteral("影印文件存为文字或数字，不是图片文件");
    return {};
}

SaveResult save(SqlConnection& connection, const ScanRef& ref, const QByteArray& scan_bytes,
                qint64 scan_size, Status status, const QString& text, const QString& note) {
    SaveResult result;
    // The triggers of the text's index note it stale; the recognition pass indexes it
    // (ScanTextIndex).
    SqlStatement store(connection.handle(),
                       "INSERT OR REPLACE INTO edt.scan_text(id, slot, status, text, note)"
                       " SELECT ?1, ?2, ?3, ?4, ?5 WHERE (SELECT " +
                           QByteArray(scan_bytes.isEmpty() ? STORED_SIZE : "CAST(v AS BLOB)") +
                           " FROM edt." + table_of_slot(ref.slot) + " WHERE id = ?1) = ?6");
    if (!store.ok()) {
        result.fail(connection.error());
        return result;
    }
    store.bind_int(1, ref.id);
    store.bind_int(2, ref.slot);
    store.bind_int(3, status);
    store.bind_text(4, text.toUtf8());
    store.bind_text(5, note.toUtf8());
    if (scan_bytes.isEmpty())
        store.bind_int(6, scan_size);
    else
        store.bind_blob(6, scan_bytes);
    // One short transaction that locks only the ".edt" file, marked as every write is.
    const bool begun = connection.exec("BEGIN");
    const bool ran = begun && store.run();
    const int changed = ran ? sqlite3_changes(connection.handle()) : 0;
    if (!ran || !stamp_write_marks(connection.handle()) || !connection.exec("COMMIT")) {
        result.busy = busy_code(connection.handle());
        result.fail(connection.error());
        if (!sqlite3_get_autocommit(connection.handle()))
            connection.exec("ROLLBACK");
        return result;
    }
    result.stored = changed == 1;
    return result;
}

QList<Row> rows_of(SqlConnection& connection, qint64 id) {
    QList<Row> rows;
    if (!has_table(connection))
        return rows;
    SqlStatement read(connection.handle(), "SELECT slot, status, text, note FROM edt.scan_text"
                                           " WHERE id = ? ORDER BY slot");
    read.bind_int(1, id);
    while (read.next_row())
        rows.append({int(read.column_int(0)), Status(read.column_int(1)), read.column_text(2),
                     read.column_text(3)});
    return rows;
}

} // namespace korvane::scan_text
