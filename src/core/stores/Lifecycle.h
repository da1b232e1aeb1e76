#pragma once

#include <QDateTime>

namespace korvane {

struct RegisterServer;

class RecordDatabase;

// The day's snapshot of the register in the current folder, made on the calling thread (see
// make_daily_snapshot): when "xdgj.zfq" exists and nothing named date_text(now) does, the
// register is copied into that folder, or with into_store into the snapshot store's day. True
// when a snapshot was made.
bool take_daily_snapshot(const QDateTime& now, bool into_store = false);

// Whether this is the first use: no password store yet, in the folder or on the server.
bool first_use(const RegisterServer* server = nullptr);

// Steps 1 to 3 of the closing sequence: purge deleted records of the current database,
// close every database, delete the listing extract "qd.zfq"/"qd.edt". The caller then ends
// the program.
void closing_sequence(RecordDatabase& db);

} // namespace korvane
