#include "core/engine/sqlite/WriteMark.h"

#include "core/engine/sqlite/SqlStatement.h"

#include <sqlite3.h>

namespace korvane {

namespace {

bool has_mark_table(sqlite3* db, const char* schema) {
    SqlStatement probe(db, QByteArray("SELECT 1 FROM ") + schema +
                               ".sqlite_master WHERE type = 'table' AND name = '" +
                               kWriteMarkTable + "'");
    return probe.ok() && probe.next_row();
}

// The nonce in the first header of the journal the transaction has open on the schema's
// file; false when it has none open (nothing of that file written yet).
bool journal_nonce(sqlite3* db, const char* schema, qint64& nonce) {
    sqlite3_file* journal = nullptr;
    if (sqlite3_file_control(db, schema, SQLITE_FCNTL_JOURNAL_POINTER, &journal) != SQLITE_OK ||
        !journal || !journal->pMethods)
        return false;
    unsigned char header[16] = {};
    if (journal->pMethods->xRead(journal, header, sizeof header, 0) != SQLITE_OK)
        return false;
    nonce = (qint64(header[12]) << 24) | (qint64(header[13]) << 16) | (qint64(header[14]) << 8) |
            qint64(header[15]);
    return true;
}

} // namespace

QByteArray write_mark_schema_sql(const char* schema) {
    return QByteArray("CREATE TABLE ") + schema + "." + kWriteMarkTable +
           "(mark INTEGER NOT NULL); INSERT INTO " + schema + "." + kWriteMarkTable +
           "(mark) VALUES(random());";
}

bool ensure_write_marks(SqlConnection& connection) {
    QByteArray sql;
    for (const char* schema : {"main", "edt"}) {
        if (!has_mark_table(connection.handle(), schema))
            sql += write_mark_schema_sql(schema);
    }
    if (sql.isEmpty())
        return true;
    if (connection.exec("BEGIN; " + sql + " COMMIT"))
        return true;
    connection.exec("ROLLBACK");
    return false;
}

bool stamp_write_marks(sqlite3* db) {
    for (const char* schema : {"main", "edt"}) {
        if (sqlite3_txn_state(db, schema) != SQLITE_TXN_WRITE)
            continue;
        qint64 nonce = 0;
        if (!journal_nonce(db, schema, nonce))
            continue;
        // The file control is asked before the statement: the statement compiles against
        // the table only when the file has one.
        if (!has_mark_table(db, schema))
            continue;
        SqlStatement stamp(db, QByteArray("UPDATE ") + schema + "." + kWriteMarkTable +
                                   " SET mark = ?");
        stamp.bind_int(1, nonce);
        if (!stamp.run())
            return false;
    }
    return true;
}

FileMark read_file_mark(const QString& database) {
    FileMark mark;
    // immutable: SQLite reads the file as it lies and neither plays nor removes a journal.
    SqlConnection file;
    if (!file.open(sqlite_uri(database) + "?immutable=1", SQLITE_OPEN_READONLY))
        return mark;
    SqlStatement where(file.handle(),
                       QByteArray("SELECT rootpage FROM main.sqlite_master WHERE type = 'table'"
                                  " AND name = '") +
                           kWriteMarkTable + "'");
    if (!where.ok() || !where.next_row())
        return mark;
    const qint64 page = where.column_int(0);
    where.finalize();
    SqlStatement value(file.handle(), QByteArray("SELECT mark FROM main.") + kWriteMarkTable);
    if (page < 2 || !value.ok() || !value.next_row())
        return mark;
    mark.page = quint32(page);
    mark.value = value.column_int(0);
    return mark;
}

} // namespace korvane
