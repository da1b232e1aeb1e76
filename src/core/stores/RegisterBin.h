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

// How long the register's history keeps its entries: "peizi.ini" section "回收站", key
// "修改记录.保留天数", in days; 0 (every entry kept) when missing, not a number or negative.
int history_keep_days(const IniFile& settings);

// Removes for good what the register (the current database of db) has kept in its bin for
// longer than keep_days days before now, as each start does. A failure (a full disk, a busy
// server) leaves them for the next start; removed says how many went.
Outcome remove_expired_from_bin(RecordDatabase& db, const QDateTime& now, int keep_days,
                                int* removed = nullptr);

// Both at once, as a start does with the settings: what the bin kept too long, then the
// entries of the history older than history_keep_days.
Outcome keep_bin_and_history(RecordDatabase& db, const QDateTime& now, const IniFile& settings);

} // namespace korvane
