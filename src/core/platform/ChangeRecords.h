#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVariant>

#include <vector>

namespace korvane {

// The values a register's recycle bin and history of changes are told in (see
// engine/RecordHistory), shared by the service and both engines.

// The most documents a register holds: record numbers are 16-bit signed numbers on screen.
inline constexpr int kMaxDocuments = 32767;

// Who made a change: the computer's name and the operating-system user; on the server also
// the database role the session logged in as (empty locally).
struct ChangeActor {
    QString computer;
    QString user;
    QString role;
    // This computer and its logged-in user (QSysInfo::machineHostName, the login name).
    static ChangeActor of_this_computer();
};

// What a history entry records.
enum class ChangeKind {
    Added = 1,           // a document added (its short fields as new values)
    Modified = 2,        // fields changed (only the changed ones, old and new)
    Deleted = 3,         // moved into the bin (bin_id says where)
    RestoredFromBin = 4, // given back from the bin
    RemovedForGood = 5,  // removed from the bin (by hand, by emptying, or expired)
    Replaced = 6,        // the whole register replaced by an import or a snapshot restore
    VersionPutBack = 7,  // the short fields of a past version put back (changes as in Modified)
};

// One changed field. Short fields (text, date-time) carry their values; large ones (body,
// scans, memo) only their size in bytes and a SHA-256 digest as 64 hex digits (the server's
// triggers compute the same with its own sha256(); empty digest and size 0 for an empty
// value), so that the history never copies a body or a scan.
struct FieldChange {
    int field_no = 0; // 1-based
    QString field_name;
    bool large = false;
    QVariant old_value; // short fields: QString or QDateTime (invalid when empty)
    QVariant new_value;
    qint64 old_size = 0; // large fields
    qint64 new_size = 0;
    QByteArray old_digest;
    QByteArray new_digest;
};

// One entry of the history, as the windows list it.
struct HistoryEntry {
    qint64 id = 0; // grows with every entry, never given again
    QDateTime when;
    ChangeActor who;
    ChangeKind kind = ChangeKind::Modified;
    qint64 record_id = -1; // the document's stored id (kept through the bin); -1 for Replaced
    QString number;        // its 文号 and 标题 as they were at the change
    QString title;
    std::vector<FieldChange> changes; // Added, Modified, VersionPutBack
    qint64 bin_id = 0;                // Deleted, RestoredFromBin, RemovedForGood
    QString note; // Replaced: what replaced the register (e.g. "导入", "恢复快照 2026年12月14日")
};

// Which entries of the register's history to list: newest first, at most limit (0: all).
struct HistoryFilter {
    QDate from;   // invalid: no lower bound
    QDate to;     // inclusive; invalid: no upper bound
    QString user; // the operating-system user; empty: everybody
    int limit = 1000;
};

// One document in the bin.
struct BinEntry {
    qint64 bin_id = 0;     // names it in the bin
    qint64 record_id = -1; // the id it had, and gets back when restored
    QString number;        // 文号
    QString title;         // 标题 (文名)
    QDateTime deleted_at;
    ChangeActor deleted_by;
};

// Why a restore from the bin was refused.
enum class BinRefusal {
    None,         // not refused, or for another reason (the disk, the connection...)
    Full,         // the register holds kMaxDocuments documents
    NumberExists, // a document of the same 文号 is in the register again (existing_number)
    Gone,         // no longer in the bin: another computer restored or removed it meanwhile
};

} // namespace korvane
