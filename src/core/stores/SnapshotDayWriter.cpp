#include "core/stores/SnapshotDayWriter.h"

#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

namespace korvane {

namespace {

// Below this many pages a run is hashed on the calling thread alone.
constexpr int kPagesPerThread = 128;

} // namespace

QByteArray hash_pages(const char* data, int count, int page_size, unsigned most_threads) {
    QByteArray hashes(qsizetype(count) * PAGE_HASH_BYTES, Qt::Uninitialized);
    char* out = hashes.data(); // taken once: the threads write to their own parts of it
    const auto hash_range = [&](int from, int to) {
        for (int page = from; page < to; ++page) {
            const QByteArray hash = page_hash(data + qsizetype(page) * page_size, page_size);
            std::memcpy(out + qsizetype(page) * PAGE_HASH_BYTES, hash.constData(), PAGE_HASH_BYTES);
        }
    };
    const unsigned threads = std::clamp(std::min(std::thread::hardware_concurrency(), most_threads),
                                        1u, unsigned(std::max(1, count / kPagesPerThread)));
    if (threads <= 1) {
        hash_range(0, count);
        return hashes;
    }
    // Threads made here take the niceness of the thread that makes them: a background
    // snapshot stays in the background.
    std::vector<std::thread> helpers;
    const int share = (count + int(threads) - 1) / int(threads);
    for (unsigned t = 1; t < threads; ++t) {
        const int from = int(t) * share;
        helpers.emplace_back(hash_range, std::min(from, count), std::min(from + share, count));
    }
    hash_range(0, std::min(share, count));
    for (std::thread& helper : helpers)
        helper.join();
    return hashes;
}

DayWriter::DayWriter(const QString& packs_folder, const PageIndex& index)
    : m_folder(packs_folder)
    , m_index(index)
    , m_pack(packs_folder)
    , m_name(new_pack_name(packs_folder)) {}

Outcome DayWriter::add(SnapshotFileList& list, const char* data, int count, int page_size) {
    list.page_size = page_size;
    QByteArray hashes;
    const Outcome stored = store(data, count, page_size, hashes);
    list.hashes += hashes;
    return stored;
}

Outcome DayWriter::store(const char* data, int count, int page_size, QByteArray& hashes) {
    hashes = hash_pages(data, count, page_size);
    for (int page = 0; page < count; ++page) {
        const QByteArray hash = hashes.mid(qsizetype(page) * PAGE_HASH_BYTES, PAGE_HASH_BYTES);
        if (m_index.contains(hash) || m_added.contains(hash))
            continue;
        m_added.insert(hash);
        if (const Outcome added = m_pack.add(hash, data + qsizetype(page) * page_size, page_size);
            !added)
            return added;
    }
    return {};
}

Outcome DayWriter::store_list(SnapshotFileList& list) {
    const int count = list.piece_count();
    list.pieces.resize(count);
    for (int n = 0; n < count; ++n) {
        ListPiece& piece = list.pieces[n];
        if (piece.unread)
            continue;
        const QByteArray bytes = list.piece_bytes(n);
        const QByteArray hash = page_hash(bytes);
        if (hash == piece.hash && !piece.pack.isEmpty())
            continue; // as the list it was read from had it
        piece.hash = hash;
        if (const PageLocation* held = m_index.location(hash)) {
            piece.pack = QFileInfo(m_index.pack_paths()[held->pack]).completeBaseName();
            piece.offset = held->offset;
            continue;
        }
        auto added = m_pieces.constFind(hash);
        if (added == m_pieces.cend()) {
            qint64 offset = 0;
            if (const Outcome stored =
                    m_pack.add(hash, bytes.constData(), int(bytes.size()), &offset);
                !stored)
                return stored;
            added = m_pieces.insert(hash, offset);
        }
        piece.pack = m_name;
        piece.offset = added.value();
    }
    return {};
}

Outcome DayWriter::finish() {
    if (m_pack.pages() == 0)
        return {};
    return m_pack.finish(m_name);
}

} // namespace korvane
