#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace korvane {

// Page hashes a piece of a day's list holds: a piece of a full list is as large as a page.
constexpr int LIST_PIECE_PAGES = 128;

// A piece of a day's list: the hashes of LIST_PIECE_PAGES pages one after the other (fewer in
// the last piece), kept in the packs as a page is, by the hash of its bytes. A day's list
// names its pieces, so a day that changed a few pages writes a few pieces, not the whole list
// again. Where the pack held it when the list was written is kept beside it, so that a piece
// is read without the packs' index; a pack rewritten since is found through the index.
struct ListPiece {
    QByteArray hash;
    QString pack;       // the pack's name, without ".pack"; empty when not known
    qint64 offset = -1; // where the piece starts in that pack
    // The piece's page hashes are not in the list's `hashes` (they were not read): it is
    // written as it was listed. Only a day being made leaves pieces unread.
    bool unread = false;
};

// One file of the register's pair as a day's snapshot holds it: its page size and, page by
// page in file order, the content hash of each page. The file is the pages back to back.
struct SnapshotFileList {
    int page_size = 0;
    QByteArray hashes; // page_count() hashes of PAGE_HASH_BYTES each
    // The list in pieces, as the store keeps it; empty in lists of the formats before, and
    // until the day's writer has stored them.
    QList<ListPiece> pieces;

    int page_count() const;
    int piece_count() const { return (page_count() + LIST_PIECE_PAGES - 1) / LIST_PIECE_PAGES; }
    // The bytes of one piece, as the store keeps it.
    QByteArray piece_bytes(int piece) const;
    // How many bytes the piece takes.
    int piece_length(int piece) const;
    QByteArray hash(int page) const;
    qint64 bytes() const { return qint64(page_size) * page_count(); }
};

// The list of one day in the snapshot store ("快照库/days/<day>.day"): everything needed to
// rebuild the pair exactly as it stood, and what the listing shows of it. The list ends in a
// hash of all that comes before it, so a list cut short or changed on the disk is told from a
// whole one.
struct SnapshotManifest {
    QString day; // date_text of the day
    QDateTime taken;
    int documents = 0;  // records in the register when it was read
    QByteArray pair_id; // the identity both files of the pair carry
    // What the register's file headers held then (change counters and sizes): a register that
    // still holds the same has not changed since, and its day needs no reading.
    quint32 zfq_counter = 0;
    quint32 edt_counter = 0;
    qint64 zfq_size = -1;
    qint64 edt_size = -1;
    // Which files those were and when they were last written (inode, modification time in
    // nanoseconds; 0 when not known): with the counters and sizes, the state from which the
    // write log of each file (WriteLog) tells what changed up to the next day.
    quint64 zfq_inode = 0;
    quint64 edt_inode = 0;
    qint64 zfq_modified_ns = 0;
    qint64 edt_modified_ns = 0;
    // The store's packs as the day left them (SnapshotStore::packs_fingerprint); empty in
    // lists from before it was kept.
    QByteArray packs;
    SnapshotFileList zfq;
    SnapshotFileList edt;
    // Pages of each file as the list's lines give them (its hashes may not be read).
    qint64 zfq_pages = 0;
    qint64 edt_pages = 0;

    qint64 bytes() const { return zfq.page_size * zfq_pages + edt.page_size * edt_pages; }
};

// Bytes of a page's content hash (libsodium's generic hash, BLAKE2b).
constexpr int PAGE_HASH_BYTES = 32;

// The content hash of a page (or any bytes).
QByteArray page_hash(const char* data, qsizetype size);
inline QByteArray page_hash(const QByteArray& bytes) {
    return page_hash(bytes.constData(), bytes.size());
}

// The list in the format this version writes; every piece of both files must be stored
// already (DayWriter::store_list), and is named by its hash and where it lies.
QByteArray encode_manifest(const SnapshotManifest& manifest);
// The list read back; none, with the problem in words, when it is not a whole list. A list
// kept in pieces comes back with its pieces named and unread, its hashes all zero: the store
// reads them (SnapshotStore::read_day).
std::optional<SnapshotManifest> decode_manifest(const QByteArray& bytes, QString* problem);
// What the list says of its day, from its first bytes and the size of the whole file, without
// its page hashes (left empty) and without checking its closing hash: for a listing of many
// days. A list whose size is not what its own lines say (cut short, say) is refused.
std::optional<SnapshotManifest> decode_manifest_head(const QByteArray& head, qint64 file_size,
                                                     QString* problem);

} // namespace korvane
