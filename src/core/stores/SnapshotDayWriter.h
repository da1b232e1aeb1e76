#pragma once

#include "core/platform/Outcome.h"
#include "core/stores/SnapshotManifest.h"
#include "core/stores/SnapshotPacks.h"

#include <QByteArray>
#include <QHash>
#include <QSet>

namespace korvane {

// The content hashes of `count` pages of page_size bytes lying back to back, in order. Large
// runs are hashed on up to `threads` threads at once (no more than there are cores): hashing is
// most of a day's snapshot.
QByteArray hash_pages(const char* data, int count, int page_size, unsigned threads = 4);

// The pages of one day as they are read: each hashed and listed, and stored in the day's new
// pack only when the store does not hold it yet.
class DayWriter {
public:
    DayWriter(const QString& packs_folder, const PageIndex& index);

    // `count` pages of the file `list` describes, in file order from where the list ends.
    Outcome add(SnapshotFileList& list, const char* data, int count, int page_size);
    // `count` pages lying back to back, wherever they stand in their file: each is stored
    // when the store does not hold it yet; `hashes` gets their hashes in order.
    Outcome store(const char* data, int count, int page_size, QByteArray& hashes);
    // The pieces of the list (ListPiece) that are not stored yet go into the day's pack; each
    // piece of the list is then named by its hash and where it lies. Pieces left unread keep
    // what they were listed with.
    Outcome store_list(SnapshotFileList& list);
    // The day's new pack, complete and named; nothing when no page was new.
    Outcome finish();
    bool disk_full() const { return m_pack.disk_full(); }
    int new_pages() const { return m_pack.pages(); }

private:
    QString m_folder;
    const PageIndex& m_index;
    PackWriter m_pack;
    QString m_name; // of the day's pack
    QSet<QByteArray> m_added;
    QHash<QByteArray, qint64> m_pieces; // pieces in the day's pack, where they start
};

} // namespace korvane
