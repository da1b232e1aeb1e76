#pragma once

#include <QDateTime>

namespace korvane {

class RecordDatabase;

// The day's snapshot of the register: when "xdgj.zfq" exists and nothing named
// date_text(now) does, copies the register into that folder. The copy is made through the
// engine in a temporary folder that gets the day's name only once it is complete, so a failed
// attempt leaves no folder that looks like a snapshot. True when a snapshot was taken.
bool take_daily_snapshot(const QDateTime& now);

// Whether this is the first use: no password store yet.
bool first_use();

// Steps 1 to 3 of the closing sequence: purge deleted records of the current database,
// close every database, delete the listing extract "qd.zfq"/"qd.edt". The caller then ends
// the program.
void closing_sequence(RecordDatabase& db);

} // namespace korvane
