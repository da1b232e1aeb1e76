#pragma once

#include "core/engine/pg/PgTransfer.h"
#include "core/platform/Outcome.h"

#include <QString>

namespace korvane::scan_text {

// Carries the text recognised in the scans of the register pair `from` into `to`, a copy of
// it that copy_records_to has just written with every record (the export to the backup
// folder, the "恢复前" copy before a restore, the incoming pair of an import or restore):
// record n of the copy is the n-th record of `from` by position, its fields matched by name.
// Reading a scan takes Tesseract a long while, its text never: without this, every copy
// would have all its scans read again, and find nothing in them meanwhile.
//
// A text goes along only to a scan of the same size in the same field, so it can never land
// on another picture. The copy's text gets its index built whole, in the same transaction,
// so the copy is searched through it from the start. A `from` without recognised text
// leaves `to` as it is. `to` must not be in use yet.
Outcome carry_scan_text(const QString& from, const QString& to);

// Builds the index of the text a new copy was given (by the copy of a server register) whole,
// so the copy is searched through it from the start. A copy without text is left as it is.
Outcome index_copied_text(const QString& file);

// A whole register on the server copied to the local pair `file` (copy_server_to_pair, for
// a snapshot, the backup folder, the "恢复前" copy) with the text recognised in its scans, read
// in the same consistent read as the records, and its index built.
Outcome copy_server_register(PgConnection& connection, const QString& alias, const QString& file,
                             bool flush = true, const TransferProgress& progress = {});
// The server's register replaced by the local pair `file` (replace_server_from_pair, for an
// import or a restore), with the text the pair holds for its scans, in the same transaction.
Outcome replace_server_register(PgConnection& connection, const QString& alias, const QString& file,
                                const TransferProgress& progress = {});

} // namespace korvane::scan_text
