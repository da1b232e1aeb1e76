#pragma once

#include <QByteArray>
#include <QString>

struct sqlite3;

namespace korvane {

class SqlConnection;

// A journal left beside a file by a crash is only played back when it was provably written
// by a transaction on that very file (JournalGuard). A copy of the register or of a snapshot
// can look the same as the file on its first page (same engine, same change counter, same
// page count), so the program leaves a mark of its own in every file of a pair: table
// write_mark holds one number, random when the file is made, and every write transaction of
// the program sets it to the random nonce SQLite put in the header of that transaction's
// journal. So the journal holds the mark as it was before (its saved copy of the mark's
// page) and the number the file holds once the write reached it (its header's nonce); a
// file with neither is not the one the journal was written for.

constexpr const char* kWriteMarkTable = "write_mark";

// Makes the table in both schemas of a pair that is open for writing, when a file made by an
// earlier version has none. False when that fails.
bool ensure_write_marks(SqlConnection& connection);

// The SQL that makes the table with its first, random mark in one schema ("main", "edt"),
// for files being made.
QByteArray write_mark_schema_sql(const char* schema);

// Inside a write transaction, just before its COMMIT: sets the mark of every file whose
// journal the transaction has opened (a file it did not write keeps its own). A file without
// the table (read only, or from an earlier version) is passed over. False when a mark could
// not be written: the write must then be rolled back like any failed write.
bool stamp_write_marks(sqlite3* db);

// Where a file keeps its mark: the page that holds it and the number, read from the file as
// it lies on the disk, whatever journal lies beside it. page is 0 when the file has no mark.
struct FileMark {
    quint32 page = 0;
    qint64 value = 0;
};
FileMark read_file_mark(const QString& database);

} // namespace korvane
