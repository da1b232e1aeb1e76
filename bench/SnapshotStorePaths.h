#pragma once

#include <QStringList>

namespace korvane::bench {

class Workspace;

// The day's snapshot into the snapshot store on a copy of the working register, over thirty
// simulated working days of 50 adds and 20 modifies each: for the first `repetitions` days
// the store's growth against the bytes of the pages that changed (snapshot_day_bytes), the
// day's time against a plain copy of those pages (snapshot_day_time) and the rebuilding of the
// day against a plain copy of the pair (snapshot_restore), as BENCH lines (medians); the
// store's size after the thirty days against thirty full copies is printed beside them.
QStringList measure_snapshot_store(Workspace& workspace, int repetitions);

} // namespace korvane::bench
