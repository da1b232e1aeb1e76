#pragma once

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

} // namespace korvane::scan_text
