#pragma once

#include "core/platform/IniFile.h"
#include "core/platform/Outcome.h"

#include <QDateTime>

namespace korvane {

class RecordDatabase;

// How long the register's recycle bin keeps a deleted document: "peizi.ini" section
// "回收站", key "回收站.保留天数", in days; 30 when missing, not a number or negative; 0 keeps
// every document until the bin is emptied by hand.
int bin_keep_days(const IniFile& settings);

// Removes for good what the register (the current database of db) has kept in its bin for
// longer than keep_days days before now, as each start does. A failure (a full disk, a busy
// server) leaves them for the next start; removed says how many went.
Outcome remove_expired_from_bin(RecordDatabase& db, const QDateTime& now, int keep_days,
                                int* removed = nullptr);

} // namespace korvane
