#pragma once

#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

namespace korvane {

// The page files of the snapshot store ("快照库/packs/<name>.pack"). A pack holds pages back
// to back after an 8-byte mark, then its index (for each page its content hash, where it
// starts and how long it is), then a footer that says where the index starts, how many pages
// it lists and the hash of the index. A pack is written under a ".partial-" name, forced onto
// the disk and only then given its ".pack" name: a pack with that name is whole, and a page
// in it is read back only when its bytes still give its hash.

struct PageLocation {
    int pack = -1;
    qint64 offset = 0;
    int length = 0;
};

// Every page of every pack, by content hash. A page kept in more than one pack (a pack being
// compacted when the program was stopped, a page stored again after its old copy was found
// damaged) is read from the first copy that is sound.
class PageIndex {
public:
    PageIndex();
    ~PageIndex();
    PageIndex(PageIndex&&) noexcept;
    PageIndex& operator=(PageIndex&&) noexcept;

    // Reads the indexes of the packs in `folder`. A pack whose index is not whole is passed
    // over and named in damaged_packs(): its pages count as missing.
    static PageIndex load(const QString& folder);

    bool contains(const QByteArray& hash) const { return m_pages.contains(hash); }
    QList<PageLocation> locations(const QByteArray& hash) const { return m_pages.values(hash); }
    // The page's bytes, checked against its hash; empty when no copy of it is sound. Safe on
    // several threads at once once open_all() has been called.
    QByteArray read(const QByteArray& hash) const;
    void open_all() const;
    // The first copy of the page; none when the packs do not hold it.
    const PageLocation* location(const QByteArray& hash) const;
    // Reads `length` bytes of the pack from the location on, unchecked (pages lying back to
    // back in one pack are read at once; the caller checks each against its hash).
    bool read_run(const PageLocation& where, qint64 length, char* into) const;

    const QStringList& pack_paths() const { return m_packs; }
    const QStringList& damaged_packs() const { return m_damaged; }
    QList<QByteArray> hashes_in(int pack) const;
    qint64 bytes_in(int pack) const;
    // Stops trusting these pages: a new day stores them again.
    void forget(const QSet<QByteArray>& hashes);

private:
    QByteArray read_at(const PageLocation& where) const;

    QMultiHash<QByteArray, PageLocation> m_pages;
    QStringList m_packs;
    QStringList m_damaged;
    std::vector<std::vector<std::pair<QByteArray, PageLocation>>> m_entries; // per pack
    mutable std::vector<int> m_fds;
};

// A pack being written. Pages are added in the order they come; finish() writes the index
// and the footer, forces it all onto the disk and gives the pack its name.
class PackWriter {
public:
    explicit PackWriter(const QString& folder);
    ~PackWriter(); // an unfinished pack is removed
    PackWriter(const PackWriter&) = delete;
    PackWriter& operator=(const PackWriter&) = delete;

    // `offset`, when given, gets where the page starts in the pack.
    Outcome add(const QByteArray& hash, const char* data, int length, qint64* offset = nullptr);
    int pages() const;
    qint64 bytes() const { return m_offset; }
    // The pack under its final name `name` ("<name>.pack" in the folder).
    Outcome finish(const QString& name);
    // The reason of the last failure was a full disk.
    bool disk_full() const { return m_disk_full; }

private:
    Outcome flush();
    Outcome failed(const QString& what);

    QString m_folder;
    QString m_path;
    int m_fd = -1;
    qint64 m_offset = 0;
    QByteArray m_buffer;
    QByteArray m_index;
    bool m_disk_full = false;
};

// The name of a new pack, unique among the packs of the folder.
QString new_pack_name(const QString& folder);

} // namespace korvane
