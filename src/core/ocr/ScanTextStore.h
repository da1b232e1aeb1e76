#pragma once

#include "core/engine/sqlite/SqlStatement.h"
#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <vector>

namespace korvane {

// The text recognised in the register's scans, kept in the ".edt" file beside the scans
// themselves, in table scan_text(id, slot, status, text, note): one row per scan that was
// read, none for a scan still to be read. The body field is never touched.
//
// Triggers stored in the same file remove a row whenever its scan is stored anew, replaced or
// removed (a purge included), in the same transaction as that write. Being part of the file,
// they act for every program that writes it, an older copy of this one too, so the text can
// never outlive or disagree with its scan.
namespace scan_text {

enum Status { Recognised = 1, Failed = 2 };

// The register field of scan slot 1 to 5.
int field_of_slot(int slot);

// Creates the table and its triggers in the connection's "edt" schema when they are missing.
// Done before the first text is stored, not before: a register without scans is not written.
Outcome ensure_schema(SqlConnection& connection);
// The same inside a transaction the caller has begun (a copy being written).
Outcome create_schema_in_transaction(SqlConnection& connection);
bool has_table(SqlConnection& connection);

// A scan of the register, by record id and slot.
struct ScanRef {
    qint64 id = -1;
    int slot = 0;
    bool valid() const { return id >= 0; }
};

// The next scan without a row (lowest id first, then slot); invalid when there is none.
// False when the files could not be read (busy, say).
bool next_unread(SqlConnection& connection, ScanRef& next);
// The same, passing over the scans in taken (being read by another pass).
bool next_unread(SqlConnection& connection, ScanRef& next, const std::vector<ScanRef>& taken);

// How many scans the register holds and how many of them have been read (or noted failed).
struct Counts {
    int scans = 0;
    int done = 0;
};
bool counts(SqlConnection& connection, Counts& counts);

// The stored bytes of a scan; empty when it is gone.
bool read_scan_bytes(SqlConnection& connection, const ScanRef& ref, QByteArray& bytes);
qint64 scan_size(SqlConnection& connection, const ScanRef& ref);
// Why a scan stored by another program (or an older copy) as no value or as text cannot be
// an image; empty for bytes.
QString stored_kind_problem(SqlConnection& connection, const ScanRef& ref);

// Stores what reading the scan gave, only while the scan still holds exactly the bytes that
// were read: a scan replaced meanwhile stays to be read again. `stored` tells which. A scan
// noted unread because of its size alone is matched by that size (scan_bytes empty).
struct SaveResult : Outcome {
    bool stored = false;
    bool busy = false; // the register was held by a save for longer than the wait
};
SaveResult save(SqlConnection& connection, const ScanRef& ref, const QByteArray& scan_bytes,
                qint64 scan_size, Status status, const QString& text, const QString& note);

// One stored row.
struct Row {
    int slot = 0;
    Status status = Recognised;
    QString text;
    QString note;
};
// The rows of record id, by slot.
QList<Row> rows_of(SqlConnection& connection, qint64 id);

} // namespace scan_text

} // namespace korvane
