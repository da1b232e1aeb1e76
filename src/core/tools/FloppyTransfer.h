#pragma once

#include "core/platform/Outcome.h"
#include "core/stores/RegisterImport.h"

#include <QString>

namespace korvane {

class RecordDatabase;

// 导入软盘: copies the register (the current database) through the engine to "bf.zfq" and
// "bf.edt", then onto the floppy folder as "xdgj.zfq" and "xdgj.edt". Both files are first
// written under temporary names there and forced onto the disk, then given their names,
// ".zfq" first, so a full or write-protected disk leaves the floppy's old pair as it was.
// The register stays open, current and on the same record. When the register is the
// server's, the engine makes the copy from one consistent read of the server, so the floppy
// gets the same pair of files as from a local register.
Outcome export_register(RecordDatabase& db, const QString& floppy_folder);

} // namespace korvane
