#pragma once

#include "core/engine/RecordDatabase.h"
#include "core/platform/ChangeRecords.h"
#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <vector>

namespace korvane {

// The recycle bin and the history of changes of the current database of a RecordDatabase.
//
// A delete (RecordDatabase::delete_and_purge, purge_deleted) moves each document it removes,
// with every field, body and scan, into the database's bin; its numbers close up as they
// always did. The bin gives it back as it was, or removes it for good. Every change of the
// database (add, modify, delete, restore from the bin, removal for good, an import or a
// snapshot restore that replaced the whole register, a version put back) leaves one entry in
// its history, written in the same transaction as the change itself. Both live in the
// database (a local pair's files, the server's tables), so copies carry them.
//
// Databases without the bin's and the history's tables (an older pair opened read-only, the
// password store) have neither: deletes remove at once, nothing is recorded, and the calls
// below answer with an empty list (or fail saying there is no bin).

struct HistoryListing : Outcome {
    std::vector<HistoryEntry> entries;
};

struct BinListing : Outcome {
    std::vector<BinEntry> entries; // newest deletion first
};

struct BinRestore : Outcome {
    BinRefusal refusal = BinRefusal::None;
    // Restored: where the document now stands (it goes back at the end of the register) and
    // its key, the new current record. NumberExists: the number of the document that holds
    // the same 文号 now.
    int record_no = 0;
    RecordDatabase::RecordKey key;
    int existing_number = 0;
};

// The short fields of a past version, by field number - 1 (large fields left invalid).
struct VersionValues : Outcome {
    QList<QVariant> values;
};

class RecordHistory {
public:
    explicit RecordHistory(RecordDatabase& database)
        : m_database(database) {}

    // Whether the current database has a bin and a history.
    bool available() const;
    // Gives the current database a bin and a history when it has none (the register's
    // opening does this; an older register gets them here).
    Outcome prepare();
    // Records that the whole register was replaced (an import, a snapshot's restore): one
    // entry, note saying by what. Written into the replacing register before it takes the
    // old one's place, so the entry comes with the replacement or not at all.
    Outcome record_replacement(const QString& note);

    // --- the recycle bin ---
    BinListing bin_entries();
    // Gives back the document as it was, with every field, body and scan, at the end of the
    // register; recorded. Refused when the register is full, when a document of the same 文号
    // is there again (unless even_if_number_exists, after the user agreed), or when it is no
    // longer in the bin. Nothing is lost or doubled either way.
    BinRestore restore(qint64 bin_id, bool even_if_number_exists = false);
    // Removes it for good, with its body and scans; recorded. Gone from the bin already: fails.
    Outcome remove_for_good(qint64 bin_id);
    // Removes everything in the bin in one write; recorded. On a full disk nothing changes.
    Outcome empty_bin();
    // Removes what was deleted more than keep_days days before now (0: keeps everything), as
    // a start does with "peizi.ini" [回收站] 回收站.保留天数; removed says how many.
    Outcome remove_expired(const QDateTime& now, int keep_days, int* removed = nullptr);

    // --- the history ---
    // Removes the entries older than keep_days days before now (0: keeps them all), as a
    // start does with "peizi.ini" [回收站] 修改记录.保留天数; removed says how many.
    Outcome remove_old_history(const QDateTime& now, int keep_days, int* removed = nullptr);
    // The history of the document of key (through the bin and back), newest first.
    HistoryListing document_history(const RecordDatabase::RecordKey& key);
    // The register's recent history, newest first.
    HistoryListing recent_history(const HistoryFilter& filter = {});
    // The short fields of the document of key as they stood just after entry entry_id of its
    // history (an Added, Modified or VersionPutBack entry of that document).
    VersionValues version_values(const RecordDatabase::RecordKey& key, qint64 entry_id);
    // Puts those short fields back onto the document ("恢复此版本"), as a modify of the version
    // the key names (refused like any modify when someone else changed it meanwhile); the
    // entry it leaves is a VersionPutBack. The document becomes current.
    Outcome put_back_version(const RecordDatabase::RecordKey& key, qint64 entry_id);

private:
    using OlderRemoval =
        std::function<Outcome(RecordBackend& d, const QDateTime& before, int& removed)>;
    Outcome remove_older(const QDateTime& now, int keep_days, int* removed,
                         const OlderRemoval& remove);
    RecordDatabase& m_database;
};

} // namespace korvane
