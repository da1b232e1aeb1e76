#pragma once

#include "core/engine/pg/PgTransfer.h"
#include "core/platform/Outcome.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace korvane {

class IniFile;
class RecordDatabase;
struct RegisterServer;

// The snapshot folders of the register in the program's folder (the current directory):
// the day's snapshot, named by date_text of its day ("2026年12月13日"), and the snapshot a
// restore takes of the register it replaces, named by the day and the time of the restore
// ("2026年12月14日 恢复前 103205"). Each holds the pair "xdgj.zfq", "xdgj.edt".

// One snapshot folder as the listing shows it.
struct SnapshotInfo {
    QString folder;  // folder name, relative to the program's folder
    QDateTime taken; // when it was taken: a day's snapshot at the start of its day
    bool before_restore = false;
    bool usable = false; // opens as a register of this program
    int documents = 0;   // records in it, when usable
    qint64 bytes = 0;    // size of its two files
    QString problem;     // when not usable: what is wrong with it
    // A day of the snapshot store: `folder` is then "快照库/<day>", and the day is rebuilt
    // from the store's pages when it is restored.
    bool in_store = false;
    // The day for the user: "2026年12月13日", or "2026年12月14日 10:32:05 恢复前".
    QString label() const;
};

// When the snapshot of that folder name was taken; none for a name that is not a
// snapshot's (another folder, a half-written ".partial-" one).
std::optional<QDateTime> snapshot_taken(const QString& folder_name);
// The folder name of the snapshot a restore takes at `now`.
QString before_restore_folder_name(const QDateTime& now);

// Every snapshot folder holding both files and every day of the snapshot store, newest
// first. A store day whose list is not whole or whose pages are missing is listed as not
// usable. Each is opened read-only and
// checked to be a register; one that is not is listed as not usable and is never
// restored. Reading every value of every snapshot would take minutes for a large register,
// so damage deep inside a file is only found by restore_snapshot, which reads it all.
QList<SnapshotInfo> list_snapshots();

// The retention rule. Of the snapshots taken at the given times, the ones to keep: with
// keep_days <= 0 all of them; otherwise those of the last keep_days days (today and the
// keep_days - 1 days before; later days, after a clock set back, too) and the first
// snapshot of every month. Given in the order of `taken`.
QList<QDateTime> snapshots_to_keep(const QList<QDateTime>& taken, const QDate& today,
                                   int keep_days);
// The setting "快照.保留天数" of section "快照" in "peizi.ini": 0 (keep all) when missing,
// not a number or negative.
int snapshot_keep_days(const IniFile& settings);
// Removes the snapshot folders that snapshots_to_keep does not keep; nothing when
// keep_days <= 0. Only the snapshot's own files are removed: a folder that also holds
// something else keeps it and stays. Returns how many snapshots were removed.
int prune_snapshots(const QDate& today, int keep_days);

struct RestoreOutcome : Outcome {
    QString kept_folder; // on success: the snapshot of the register as it was before
    int documents = 0;   // on success: records in the restored register
};

// Replaces the register (open and current in db) by the snapshot in `folder`. The present
// register is first saved as a snapshot named before_restore_folder_name(now), so that the
// restore can itself be undone; then the snapshot's pair is read whole through the engine
// into the incoming pair and swapped in the way the floppy import does, the snapshot's own
// files only read. On success the restored register is open and current. On any failure
// the register is open as before, unchanged, and no snapshot folder was added.
// With a server, the register is the server's: the snapshot of it as it is now is a local pair
// from one consistent read of the server, the snapshot's pair replaces it in one server
// transaction (see import_register), and db's view of it is read again. The snapshots
// themselves are the local folders either way.
// `progress` hears how far the records are written to the server.
RestoreOutcome restore_snapshot(RecordDatabase& db, const QString& folder, const QDateTime& now,
                                const RegisterServer* server = nullptr,
                                const TransferProgress& progress = {});

// Rebuilds the store's day `day` (date_text) as the pair "xdgj.zfq", "xdgj.edt" in the existing
// folder `folder`, every page checked against its hash, and checks the pair (see
// check_rebuilt_pair) before it returns success; on failure neither file is left.
Outcome rebuild_snapshot_day(const QString& day, const QString& folder);

// 软盘导入 as the menu command makes it (see import_register). A server's register is every
// computer's: it is first kept as a snapshot named before_restore_folder_name(now), as a
// restore keeps it, from one consistent read of the server; kept_folder names it. A failure
// that left the server's register as it was removes that snapshot again; one after the
// register was replaced keeps it. A local register is replaced as the import always did,
// with no such snapshot (the day's snapshot and the floppy are its copies).
RestoreOutcome import_floppy(RecordDatabase& db, const QString& floppy_folder, const QDateTime& now,
                             const RegisterServer* server = nullptr,
                             const TransferProgress& progress = {});

// Keeps the register (open and current in db) as it is now as a snapshot named
// before_restore_folder_name(now), the copy a restore keeps first, for a change of the whole
// register made in place (a table import); kept_folder names it.
RestoreOutcome keep_register_before(RecordDatabase& db, const QDateTime& now,
                                    const RegisterServer* server = nullptr,
                                    const TransferProgress& progress = {});
// Removes the snapshot keep_register_before kept, when the change did not happen after all.
void drop_kept_register(const QString& folder);

} // namespace korvane
