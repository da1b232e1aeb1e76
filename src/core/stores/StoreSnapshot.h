#pragma once

#include "core/stores/SnapshotCopy.h"

namespace korvane {

class SqlConnection;

// The day's snapshot into the snapshot store (SnapshotStore): the register's pages read in
// short pieces, each under the read lock of both files for a moment, so that a save of the
// user's never waits; a save that lands between pieces makes the round start over (the
// online backup's rule), and after a few such rounds the read lock is kept to the end. Each
// page is hashed; a page the store does not hold yet goes into the day's new pack; the day's
// list is written last. A register whose files have not changed since the newest day is not
// read at all: its list is that day's.
//
// `source` is a connection to the register opened for writing (so that a write a crash left
// half-done is rolled back before anything is read), with "edt" attached; nothing is written
// through it. The pages are read through SQLite's own file objects, never through a second
// descriptor of the register's files, whose closing would drop the locks SQLite holds on them.
SnapshotResult snapshot_into_store(SqlConnection& source, const SnapshotOptions& options);

// A share of the store's pages read and checked against their hashes: by the first byte of
// the hash a seventh a day, so that every page comes round within a week. A page the store
// holds is not stored again, so damage to its one copy would reach every day that holds it:
// a damaged page is noted ("快照库/damaged-pages"), and the next day's snapshot stores it again
// from the register where the register still holds it, which mends the days before too. Run
// after the day's snapshot, on its thread (BackgroundSnapshot), so that the day does not wait
// for it; stops early when options.stop is set.
Outcome check_store_share(const SnapshotOptions& options);

// The register's pair as a server snapshot or an old snapshot folder holds it, taken in as
// the day's list of `options.now`; the folder is then removed.
SnapshotResult take_folder_into_store(const QString& pair_folder, const SnapshotOptions& options);

// korvane --snapshot-out: the day's snapshot (`day_text` as date_from_text reads it; a day of
// the store, or a day folder of plain files) written into `target` as the pair "xdgj.zfq",
// "xdgj.edt" with an identity of its own, checked before it takes those names. Runs in the
// program's folder (the current directory); a target that already holds either file is
// refused. On success: the files written, in words.
Outcome write_snapshot_out(const QString& day_text, const QString& target, QString* written);

// The day folders of plain files that earlier versions made (the "恢复前" copies stay as they
// are), each taken into the store once the user has agreed: the day's list is written, the day
// rebuilt from the store and compared byte for byte with the folder's files, and only then
// are the folder's files removed (the folder too, when nothing else is in it). A day the store
// holds already is passed over. Works in the program's folder (the current directory).
struct FoldersTaken : Outcome {
    QStringList days; // the days taken in
};
FoldersTaken take_day_folders_into_store();
// The day folders that take_day_folders_into_store would take in.
QStringList day_folders_outside_store();

} // namespace korvane
