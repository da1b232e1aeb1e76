#pragma once

#include "core/platform/Outcome.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>

namespace korvane {

struct RegisterServer;

// How the day's snapshot of the register is made: one consistent picture of both files of the
// pair as they stood at one moment, copied while the user goes on working.
//
// The copy goes through SQLite's online backup in short steps, each holding the register's
// read lock only for a moment, so a user's save never waits for the copy. A save that lands
// during a round of the copy makes the round start over; after a few such rounds the copy
// holds the read lock to the end. The snapshot is built in "<day>.partial-XXXXXX" and takes
// the day's name only once complete and on the disk, so a crash, a full disk or a stop leaves
// nothing that looks like a snapshot. When the register has not changed since the newest
// snapshot, the day's folder holds hard links to that snapshot's files instead of a copy:
// snapshots are never written to after they are made.
struct SnapshotOptions {
    QString folder; // the program's folder, holding the register "xdgj.zfq"/"xdgj.edt"
    QDateTime now;
    // Pages copied per step; a step holds the register's read lock.
    int pages_per_step = 2048;
    // How many rounds a save may restart before the copy keeps the read lock to the end.
    int rounds_before_holding = 4;
    // Free space that must stay after the copy, as a multiple of the register's size.
    double free_space_margin = 1.0;
    // Snapshots older than this many days are removed after the day's snapshot, but the
    // first of each month (see prune_snapshots); 0 keeps them all.
    int keep_days = 0;
    std::function<void(int percent)> progress; // from the copying thread
    const std::atomic<bool>* stop = nullptr;   // set to stop the copy
    // The register is the one on this server, not the folder's pair: the snapshot is a
    // local pair made from one consistent read of it, through a connection of its own.
    std::shared_ptr<const RegisterServer> server;
    // The day goes into the snapshot store ("快照库", see SnapshotStore) as the pages that
    // changed and the day's list, instead of into a folder of its own.
    bool into_store = false;
};

// Failed for NoSpace, Failed and Stopped; the problem in words for the user (empty when
// stopped).
struct SnapshotResult : Outcome {
    enum Status { NotDue, Taken, Linked, NoSpace, Failed, Stopped };
    Status status = NotDue;
    QString day; // the folder's name
    // For a register on the server: the room its copy was estimated to take from the
    // server's table sizes (what the free space was checked against), and what the copy took
    // on the disk once made (0 when none was).
    qint64 estimated_bytes = 0;
    qint64 copied_bytes = 0;
    // Pages of the register read for a day of the store: all of them, or only those its
    // write log names.
    qint64 pages_read = 0;
    bool made() const { return status == Taken || status == Linked; }
};

// Whether the day's snapshot is still to be made: the register exists and nothing has the
// day's name yet.
bool snapshot_due(const QString& folder, const QDateTime& now);
// The same for the register the options name: a server's register always exists.
bool snapshot_due(const SnapshotOptions& options);

// Makes the day's snapshot when it is due. Runs on any thread: it opens connections of its own.
SnapshotResult make_daily_snapshot(const SnapshotOptions& options);

// Gives the pair in zfq/edt an identity of its own, so that its files are never taken for the
// register's companions.
Outcome give_own_identity(const QString& zfq, const QString& edt);

// The file beside the register that remembers which snapshot holds which state of it.
QString snapshot_record_path(const QString& folder);

} // namespace korvane
