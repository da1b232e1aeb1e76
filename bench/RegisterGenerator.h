#pragma once

#include <QString>

namespace korvane::bench {

// Where a generated register keeps its scans.
enum class ScanPlan {
    Ordinary,          // one record in a hundred, one to five scans of 200 KB to 1 MB
    None,              // no scans at all
    MegabyteEveryTenth // one scan of 1 MB on every tenth record, nothing else
};

// Makes sure folder holds a complete register pair "xdgj.zfq"/"xdgj.edt" of `records`
// generated documents, written through the program's own engine. A register generated
// before with the same records and plan is reused; an interrupted generation is redone.
// False, with error, when the register could not be written.
bool ensure_register(const QString& folder, int records, ScanPlan plan, QString* error);

// Makes sure folder holds the register of source_folder in the older 14-field layout, the
// one the register upgrade carries into the present layout.
bool ensure_old_register(const QString& folder, const QString& source_folder, QString* error);

} // namespace korvane::bench
