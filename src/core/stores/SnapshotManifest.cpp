#include "core/stores/SnapshotManifest.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QStringList>
#include <QtEndian>

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace korvane {

namespace {

// The first line names the format; the lines after it, up to an empty one, are "key=value".
// In formats 1 and 2 the hashes of the ".zfq" pages and those of the ".edt" pages come next.
// In format 3, which this version writes, the list is kept in pieces (ListPiece) in the packs,
// and what comes next is, for each piece of the ".zfq" list and then of the ".edt" list, its
// hash, the number of the pack that held it (in the names that follow, or none) and where it
// starts there; then the packs' names, a line each. Last comes the hash of everything before
// it: in format 1 one hash over all of it; in formats 2 and 3 the hash of the hashes of its
// pieces of 256 KB, so that a list of megabytes is hashed on several threads.
const QByteArray kMagic = QByteArrayLiteral("KORVANE-SNAPSHOT-DAY 3\n");
const QByteArray kMagicTwo = QByteArrayLiteral("KORVANE-SNAPSHOT-DAY 2\n");
const QByteArray kMagicOne = QByteArrayLiteral("KORVANE-SNAPSHOT-DAY 1\n");
constexpr int kPieceEntryBytes = PAGE_HASH_BYTES + 4 + 8;
constexpr quint32 kNoPack = 0xffffffffu;
constexpr qsizetype kClosingPiece = 256 << 10;
constexpr unsigned kClosingThreads = 8;

bool known_format(const QByteArray& bytes) {
    return bytes.startsWith(kMagic) || bytes.startsWith(kMagicTwo) || bytes.startsWith(kMagicOne);
}

// A pack's name as the store makes them (new_pack_name): anything else in a list is not
// taken as a file name; the piece is then looked for through the packs' index.
bool plain_pack_name(const QByteArray& name) {
    return !name.isEmpty() && std::all_of(name.cbegin(), name.cend(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

qint64 pieces_of(qint64 pages) {
    return (pages + LIST_PIECE_PAGES - 1) / LIST_PIECE_PAGES;
}

bool sodium_ready() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void put(QByteArray& out, const char* key, const QByteArray& value) {
    out += key;
    out += '=';
    out += value;
    out += '\n';
}

} // namespace

int SnapshotFileList::page_count() const {
    return int(hashes.size() / PAGE_HASH_BYTES);
}

int SnapshotFileList::piece_length(int piece) const {
    return std::min(LIST_PIECE_PAGES, page_count() - piece * LIST_PIECE_PAGES) * PAGE_HASH_BYTES;
}

QByteArray SnapshotFileList::piece_bytes(int piece) const {
    return hashes.mid(qsizetype(piece) * LIST_PIECE_PAGES * PAGE_HASH_BYTES, piece_length(piece));
}

QByteArray SnapshotFileList::hash(int page) const {
    return hashes.mid(qsizetype(page) * PAGE_HASH_BYTES, PAGE_HASH_BYTES);
}

QByteArray page_hash(const char* data, qsizetype size) {
    QByteArray hash(PAGE_HASH_BYTES, Qt::Uninitialized);
    if (!sodium_ready())
        return {};
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), PAGE_HASH_BYTES,
                       reinterpret_cast<const unsigned char*>(data),
                       static_cast<unsigned long long>(size), nullptr, 0);
    return hash;
}

namespace {

// The closing hash of format 2: the size and the hashes of the pieces, hashed.
QByteArray closing_hash(const char* data, qsizetype size) {
    const qsizetype pieces = (size + kClosingPiece - 1) / kClosingPiece;
    QByteArray hashes(pieces * PAGE_HASH_BYTES, Qt::Uninitialized);
    char* out = hashes.data();
    const auto hash_range = [&](qsizetype from, qsizetype to) {
        for (qsizetype piece = from; piece < to; ++piece) {
            const qsizetype at = piece * kClosingPiece;
            const QByteArray hash = page_hash(data + at, std::min(kClosingPiece, size - at));
            std::memcpy(out + piece * PAGE_HASH_BYTES, hash.constData(), PAGE_HASH_BYTES);
        }
    };
    const qsizetype threads = std::clamp<qsizetype>(
        std::min<qsizetype>(std::thread::hardware_concurrency(), kClosingThreads), 1, pieces);
    std::vector<std::thread> helpers;
    const qsizetype share = pieces > 0 ? (pieces + threads - 1) / threads : 0;
    for (qsizetype t = 1; t < threads; ++t)
        helpers.emplace_back(hash_range, std::min(t * share, pieces),
                             std::min((t + 1) * share, pieces));
    hash_range(0, std::min(share, pieces));
    for (std::thread& helper : helpers)
        helper.join();
    QByteArray head(8, Qt::Uninitialized);
    qToBigEndian<qint64>(size, head.data());
    return page_hash(head + hashes);
}

// The hash a whole list ends in, by its format.
QByteArray list_closing_hash(const QByteArray& bytes, qsizetype size) {
    if (bytes.startsWith(kMagicOne))
        return page_hash(bytes.constData(), size);
    return closing_hash(bytes.constData(), size);
}

} // namespace

QByteArray encode_manifest(const SnapshotManifest& m) {
    // The packs the pieces lie in, each named once.
    QStringList packs;
    QHash<QString, quint32> numbers;
    for (const SnapshotFileList* list : {&m.zfq, &m.edt}) {
        for (const ListPiece& piece : list->pieces) {
            if (!piece.pack.isEmpty() && !numbers.contains(piece.pack)) {
                numbers.insert(piece.pack, quint32(packs.size()));
                packs.append(piece.pack);
            }
        }
    }
    const QByteArray names =
        packs.isEmpty() ? QByteArray() : packs.join(QLatin1Char('\n')).toUtf8() + '\n';
    QByteArray out;
    out.reserve(kMagic.size() + 1024 +
                (m.zfq.pieces.size() + m.edt.pieces.size()) * kPieceEntryBytes + names.size() +
                PAGE_HASH_BYTES);
    out += kMagic;
    put(out, "day", m.day.toUtf8());
    put(out, "taken", m.taken.toString(Qt::ISODate).toUtf8());
    put(out, "documents", QByteArray::number(m.documents));
    put(out, "pair", m.pair_id.toHex());
    put(out, "zfq_counter", QByteArray::number(m.zfq_counter));
    put(out, "edt_counter", QByteArray::number(m.edt_counter));
    put(out, "zfq_size", QByteArray::number(m.zfq_size));
    put(out, "edt_size", QByteArray::number(m.edt_size));
    put(out, "zfq_inode", QByteArray::number(m.zfq_inode));
    put(out, "edt_inode", QByteArray::number(m.edt_inode));
    put(out, "zfq_modified", QByteArray::number(m.zfq_modified_ns));
    put(out, "edt_modified", QByteArray::number(m.edt_modified_ns));
    put(out, "packs", m.packs.toHex());
    put(out, "zfq_page_size", QByteArray::number(m.zfq.page_size));
    put(out, "zfq_pages", QByteArray::number(m.zfq.page_count()));
    put(out, "edt_page_size", QByteArray::number(m.edt.page_size));
    put(out, "edt_pages", QByteArray::number(m.edt.page_count()));
    put(out, "piece_pages", QByteArray::number(LIST_PIECE_PAGES));
    put(out, "piece_packs_bytes", QByteArray::number(names.size()));
    out += '\n';
    char entry[kPieceEntryBytes];
    for (const SnapshotFileList* list : {&m.zfq, &m.edt}) {
        for (const ListPiece& piece : list->pieces) {
            std::memcpy(entry, piece.hash.constData(), PAGE_HASH_BYTES);
            qToBigEndian<quint32>(piece.pack.isEmpty() ? kNoPack : numbers.value(piece.pack),
                                  entry + PAGE_HASH_BYTES);
            qToBigEndian<qint64>(piece.offset, entry + PAGE_HASH_BYTES + 4);
            out.append(entry, kPieceEntryBytes);
        }
    }
    out += names;
    out += closing_hash(out.constData(), out.size());
    return out;
}

namespace {

// The lines before the hashes, the hashes' place, and whether the list's size is as they say.
std::optional<SnapshotManifest> decode_lines(const QByteArray& bytes, qint64 file_size,
                                             qsizetype* hashes_at, QString* problem) {
    auto refuse = [problem](const QString& why) -> std::optional<SnapshotManifest> {
        if (problem)
            *problem = why;
        return std::nullopt;
    };
    const qsizetype end = known_format(bytes) ? bytes.indexOf("\n\n", kMagic.size() - 1) : -1;
    if (end < 0)
        return refuse(QStringLiteral("快照清单不完整或已损坏"));
    QMap<QByteArray, QByteArray> keys;
    for (const QByteArray& line : bytes.mid(kMagic.size(), end - kMagic.size()).split('\n')) {
        const qsizetype equals = line.indexOf('=');
        if (equals > 0)
            keys.insert(line.left(equals), line.mid(equals + 1));
    }
    SnapshotManifest m;
    m.day = QString::fromUtf8(keys.value("day"));
    m.taken = QDateTime::fromString(QString::fromLatin1(keys.value("taken")), Qt::ISODate);
    m.documents = keys.value("documents").toInt();
    m.pair_id = QByteArray::fromHex(keys.value("pair"));
    m.zfq_counter = keys.value("zfq_counter").toUInt();
    m.edt_counter = keys.value("edt_counter").toUInt();
    m.zfq_size = keys.value("zfq_size").toLongLong();
    m.edt_size = keys.value("edt_size").toLongLong();
    m.zfq_inode = keys.value("zfq_inode").toULongLong();
    m.edt_inode = keys.value("edt_inode").toULongLong();
    m.zfq_modified_ns = keys.value("zfq_modified").toLongLong();
    m.edt_modified_ns = keys.value("edt_modified").toLongLong();
    m.packs = QByteArray::fromHex(keys.value("packs"));
    m.zfq.page_size = keys.value("zfq_page_size").toInt();
    m.edt.page_size = keys.value("edt_page_size").toInt();
    m.zfq_pages = keys.value("zfq_pages").toLongLong();
    m.edt_pages = keys.value("edt_pages").toLongLong();
    *hashes_at = end + 2;
    const bool in_pieces = bytes.startsWith(kMagic);
    const qint64 names = keys.value("piece_packs_bytes").toLongLong();
    const qint64 expected =
        in_pieces ? (pieces_of(m.zfq_pages) + pieces_of(m.edt_pages)) * kPieceEntryBytes + names +
                        PAGE_HASH_BYTES
                  : (m.zfq_pages + m.edt_pages) * PAGE_HASH_BYTES + PAGE_HASH_BYTES;
    if (m.day.isEmpty() || !m.taken.isValid() || m.zfq.page_size <= 0 || m.edt.page_size <= 0 ||
        m.zfq_pages < 1 || m.edt_pages < 1 || names < 0 ||
        (in_pieces && keys.value("piece_pages").toInt() != LIST_PIECE_PAGES) ||
        file_size - *hashes_at != expected)
        return refuse(QStringLiteral("快照清单不完整或已损坏（页数不符）"));
    return m;
}

} // namespace

std::optional<SnapshotManifest> decode_manifest_head(const QByteArray& head, qint64 file_size,
                                                     QString* problem) {
    qsizetype hashes_at = 0;
    return decode_lines(head, file_size, &hashes_at, problem);
}

std::optional<SnapshotManifest> decode_manifest(const QByteArray& bytes, QString* problem) {
    if (bytes.size() < kMagic.size() + PAGE_HASH_BYTES ||
        list_closing_hash(bytes, bytes.size() - PAGE_HASH_BYTES) != bytes.right(PAGE_HASH_BYTES)) {
        if (problem)
            *problem = QStringLiteral("快照清单不完整或已损坏（校验不符）");
        return std::nullopt;
    }
    qsizetype start = 0;
    std::optional<SnapshotManifest> m = decode_lines(bytes, bytes.size(), &start, problem);
    if (!m)
        return m;
    if (bytes.startsWith(kMagic)) {
        const qsizetype entries = qsizetype(pieces_of(m->zfq_pages) + pieces_of(m->edt_pages));
        const qsizetype names_at = start + entries * kPieceEntryBytes;
        // Each name made once, and shared by the pieces in its pack.
        QStringList packs;
        for (const QByteArray& name :
             bytes.mid(names_at, bytes.size() - PAGE_HASH_BYTES - names_at).split('\n'))
            packs.append(plain_pack_name(name) ? QString::fromLatin1(name) : QString());
        const char* entry = bytes.constData() + start;
        for (const auto& [list, pages] :
             {std::pair{&m->zfq, m->zfq_pages}, std::pair{&m->edt, m->edt_pages}}) {
            list->hashes = QByteArray(qsizetype(pages) * PAGE_HASH_BYTES, '\0');
            for (qint64 n = pieces_of(pages); n > 0; --n, entry += kPieceEntryBytes) {
                ListPiece piece;
                piece.hash = QByteArray(entry, PAGE_HASH_BYTES);
                const quint32 pack = qFromBigEndian<quint32>(entry + PAGE_HASH_BYTES);
                if (pack != kNoPack && qsizetype(pack) < packs.size())
                    piece.pack = packs[pack];
                piece.offset = qFromBigEndian<qint64>(entry + PAGE_HASH_BYTES + 4);
                piece.unread = true;
                list->pieces.append(piece);
            }
        }
        return m;
    }
    m->zfq.hashes = bytes.mid(start, qsizetype(m->zfq_pages) * PAGE_HASH_BYTES);
    m->edt.hashes = bytes.mid(start + qsizetype(m->zfq_pages) * PAGE_HASH_BYTES,
                              qsizetype(m->edt_pages) * PAGE_HASH_BYTES);
    return m;
}

} // namespace korvane
