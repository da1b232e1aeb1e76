#pragma once

#include "core/platform/Outcome.h"
#include "core/stores/SnapshotManifest.h"
#include "core/stores/SnapshotPacks.h"

#include <QDateTime>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace korvane {

class InstanceLock;
class PackFiles;

// The daily snapshots kept page by page, each page once, in the folder "快照库" beside the
// register:
//
//   快照库/packs/<time>-<n>.pack   pages, each stored once whatever number of days hold it
//   快照库/days/<date_text>.day    one list per day: the pieces of its list of the pair's pages
//                                 by content hash (the pieces are kept in the packs)
//
// A day costs the pages that changed that day, the pieces of the list that name them (a piece
// per 128 pages at most, each as large as a page) and its own list of pieces (0.01% of the
// register). Everything is written under a temporary name, forced onto the disk and then
// renamed: a pack before the list that needs it, so that a listed day always finds its pages,
// and a day is listed only once its list is whole. What a stopped or killed snapshot leaves
// (".partial-" packs, half-written lists) is removed by the next one; a pack no list names
// yet is still good for deduplication and goes when pages no day uses are collected.
class SnapshotStore {
public:
    // The store of the register in program_folder.
    explicit SnapshotStore(const QString& program_folder);

    QString folder() const { return m_folder; }
    QString packs_folder() const;
    QString days_folder() const;
    bool has_day(const QString& day) const;
    // The days listed, by name, in no particular order.
    QStringList days() const;
    // The day's list with every piece read and checked; `pages`, when given, is the store's
    // index to find a piece that is not where the list says (else it is read when needed).
    std::optional<SnapshotManifest> read_day(const QString& day, QString* problem = nullptr,
                                             const PageIndex* pages = nullptr) const;
    // The pieces of the list read into its hashes, each checked against its hash. Those that
    // cannot be found sound stay unread (ListPiece::unread); true when none did.
    bool read_pieces(SnapshotFileList& list, const QList<int>& pieces,
                     const PageIndex* pages) const;
    // One piece of `length` bytes, checked; empty when no sound copy is found. Where the list
    // says first, then through `pages` (and the piece then says where it was found).
    QByteArray read_piece(ListPiece& piece, int length, const PageIndex* pages) const;
    // What the day's list says of it (documents, sizes), read from its first lines and its
    // size alone (see decode_manifest_head): what the listing shows.
    std::optional<SnapshotManifest> read_day_head(const QString& day,
                                                  QString* problem = nullptr) const;
    // The newest whole list (by when it was taken), if there is one; with `read_all` false,
    // its pieces are left unread for the caller to read those it needs.
    std::optional<SnapshotManifest> newest_day(bool read_all = true) const;
    // Writes the day's list, whose pieces are stored already (DayWriter::store_list); the day
    // is listed once this has returned success.
    Outcome write_day(const SnapshotManifest& manifest) const;
    // Makes the folders; removes what an interrupted snapshot left. Only under lock().
    Outcome prepare() const;
    // Whoever writes to the store holds this kernel lock ("快照库/korvane.lock") while it
    // does: the day's snapshot on its thread, the taking in of day folders on the window's. It
    // goes with the process, whatever way that ends. None, with the problem in words, while
    // another holds it or the store cannot be written.
    std::unique_ptr<InstanceLock> lock(QString* problem) const;
    PageIndex load_pages() const;
    // The packs as they lie (names and sizes): a day's list records it, so that the next day
    // knows the packs are as that day left them.
    QByteArray packs_fingerprint() const;
    // Bytes the store takes on the disk.
    qint64 bytes_on_disk() const;

    // What keeps the day from being rebuilt, found without reading its pages: a list that is
    // not whole or pages missing from the packs. Empty when none.
    QString day_problem(const QString& day, const PageIndex& pages) const;

    // Writes the day's pair into zfq and edt (new files), every page checked against its hash
    // on the way; on failure nothing of the two files is left.
    using Progress = std::function<void(int percent)>;
    Outcome rebuild_day(const QString& day, const QString& zfq, const QString& edt,
                        const Progress& progress = {}) const;
    // Every page of every pack read and checked: the days that hold a page whose bytes no
    // longer give its hash, or whose list is damaged, by name.
    QStringList damaged_days() const;

    // Removes the days' lists and then the pages no day still holds.
    int remove_days(const QStringList& days) const;
    // Removes the pages no whole list holds: a pack none of whose pages is used goes, one that
    // is mostly unused is written anew with only the used ones.
    void collect_unused_pages() const;

private:
    QString day_path(const QString& day) const;
    // The day's list as its file holds it, its pieces unread.
    std::optional<SnapshotManifest> read_list(const QString& day, QString* problem) const;
    QByteArray read_piece(ListPiece& piece, int length, const PageIndex* pages,
                          PackFiles& open) const;

    QString m_folder;
};

// The folder name of the store beside the register.
extern const QString SNAPSHOT_STORE_NAME;

// The checks a rebuilt pair passes before it may replace anything: both files sound
// (PRAGMA integrity_check), both carrying the pair identity the day's list names, and as many
// documents as the listing showed.
Outcome check_rebuilt_pair(const QString& zfq, const SnapshotManifest& manifest);

// Takes a whole pair that is not being written (a snapshot folder, a pair written from the
// server) into the store as the day's list, taken at `taken`. The pair's files are only read.
// The caller holds the store's lock and has prepared it.
Outcome take_pair_into_store(const SnapshotStore& store, const QString& zfq, const QString& day,
                             const QDateTime& taken);

} // namespace korvane
