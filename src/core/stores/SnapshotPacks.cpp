#include "core/stores/SnapshotPacks.h"

#include "core/platform/FileTransfer.h"
#include "core/stores/SnapshotManifest.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvane {

namespace {

const QByteArray kHead = QByteArrayLiteral("KVPACK01");
const QByteArray kEnd = QByteArrayLiteral("KVPKEND1");
constexpr int kEntryBytes = PAGE_HASH_BYTES + 8 + 4;
constexpr int kFooterBytes = 8 + 4 + PAGE_HASH_BYTES + 8;
// Pages are gathered and written in pieces of this size.
constexpr qsizetype kWriteBuffer = 4 << 20;

bool read_exactly(int fd, char* into, qint64 length, qint64 offset) {
    while (length > 0) {
        const ssize_t n = ::pread(fd, into, size_t(length), off_t(offset));
        if (n <= 0)
            return false;
        into += n;
        length -= n;
        offset += n;
    }
    return true;
}

bool write_exactly(int fd, const char* from, qint64 length) {
    while (length > 0) {
        const ssize_t n = ::write(fd, from, size_t(length));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        from += n;
        length -= n;
    }
    return true;
}

// The pack's entries from its footer and index; false when they are not whole.
bool read_pack_index(const QString& path, std::vector<std::pair<QByteArray, PageLocation>>& entries,
                     int pack) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0 && info.st_size >= kHead.size() + kFooterBytes;
    QByteArray footer(kFooterBytes, Qt::Uninitialized);
    ok = ok && read_exactly(fd, footer.data(), kFooterBytes, info.st_size - kFooterBytes) &&
         footer.endsWith(kEnd);
    const qint64 index_at = ok ? qFromBigEndian<qint64>(footer.constData()) : 0;
    const qint64 count = ok ? qFromBigEndian<quint32>(footer.constData() + 8) : 0;
    ok = ok && index_at >= kHead.size() &&
         index_at + count * kEntryBytes + kFooterBytes == qint64(info.st_size);
    QByteArray index(ok ? qsizetype(count * kEntryBytes) : 0, Qt::Uninitialized);
    ok = ok && read_exactly(fd, index.data(), index.size(), index_at) &&
         page_hash(index) == footer.mid(12, PAGE_HASH_BYTES);
    ::close(fd);
    if (!ok)
        return false;
    entries.reserve(size_t(count));
    for (qint64 i = 0; i < count; ++i) {
        const char* entry = index.constData() + i * kEntryBytes;
        PageLocation where;
        where.pack = pack;
        where.offset = qFromBigEndian<qint64>(entry + PAGE_HASH_BYTES);
        where.length = int(qFromBigEndian<quint32>(entry + PAGE_HASH_BYTES + 8));
        if (where.offset < kHead.size() || where.offset + where.length > index_at)
            return false;
        entries.emplace_back(QByteArray(entry, PAGE_HASH_BYTES), where);
    }
    return true;
}

} // namespace

PageIndex::PageIndex() = default;
PageIndex::PageIndex(PageIndex&&) noexcept = default;
PageIndex& PageIndex::operator=(PageIndex&&) noexcept = default;

PageIndex::~PageIndex() {
    for (const int fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
    }
}

PageIndex PageIndex::load(const QString& folder) {
    PageIndex index;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("*.pack")}, QDir::Files, QDir::Name);
    // The packs' indexes are read and checked on a few threads (a restore waits for them),
    // then put together in the packs' order.
    std::vector<std::vector<std::pair<QByteArray, PageLocation>>> read(size_t(names.size()));
    std::vector<char> sound(size_t(names.size()), 0);
    std::atomic<qsizetype> next{0};
    const auto work = [&] {
        for (qsizetype at; (at = next.fetch_add(1)) < names.size();)
            sound[size_t(at)] =
                read_pack_index(QDir(folder).filePath(names[at]), read[size_t(at)], 0) ? 1 : 0;
    };
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> helpers;
    for (unsigned t = 1; t < threads && qsizetype(t) < names.size(); ++t)
        helpers.emplace_back(work);
    work();
    for (std::thread& helper : helpers)
        helper.join();
    qsizetype total = 0;
    for (const auto& entries : read)
        total += qsizetype(entries.size());
    index.m_pages.reserve(total);
    for (qsizetype at = 0; at < names.size(); ++at) {
        const QString path = QDir(folder).filePath(names[at]);
        if (!sound[size_t(at)]) {
            index.m_damaged.append(path);
            continue;
        }
        const int pack = int(index.m_packs.size());
        index.m_packs.append(path);
        for (auto& [hash, where] : read[size_t(at)]) {
            where.pack = pack;
            index.m_pages.insert(hash, where);
        }
        index.m_entries.push_back(std::move(read[size_t(at)]));
        index.m_fds.push_back(-1);
    }
    return index;
}

bool PageIndex::read_run(const PageLocation& where, qint64 length, char* into) const {
    int& fd = m_fds[size_t(where.pack)];
    if (fd < 0)
        fd = ::open(QFile::encodeName(m_packs[where.pack]).constData(), O_RDONLY | O_CLOEXEC);
    return fd >= 0 && read_exactly(fd, into, length, where.offset);
}

void PageIndex::open_all() const {
    for (int pack = 0; pack < m_packs.size(); ++pack) {
        if (m_fds[size_t(pack)] < 0)
            m_fds[size_t(pack)] =
                ::open(QFile::encodeName(m_packs[pack]).constData(), O_RDONLY | O_CLOEXEC);
    }
}

QByteArray PageIndex::read_at(const PageLocation& where) const {
    QByteArray bytes(where.length, Qt::Uninitialized);
    if (!read_run(where, where.length, bytes.data()))
        return {};
    return bytes;
}

const PageLocation* PageIndex::location(const QByteArray& hash) const {
    const auto found = m_pages.constFind(hash);
    return found == m_pages.cend() ? nullptr : &found.value();
}

QByteArray PageIndex::read(const QByteArray& hash) const {
    for (const PageLocation& where : m_pages.values(hash)) {
        QByteArray bytes = read_at(where);
        if (!bytes.isEmpty() && page_hash(bytes) == hash)
            return bytes;
    }
    return {};
}

QList<QByteArray> PageIndex::hashes_in(int pack) const {
    QList<QByteArray> hashes;
    for (const auto& entry : m_entries[size_t(pack)])
        hashes.append(entry.first);
    return hashes;
}

qint64 PageIndex::bytes_in(int pack) const {
    return QFileInfo(m_packs[pack]).size();
}

void PageIndex::forget(const QSet<QByteArray>& hashes) {
    for (const QByteArray& hash : hashes)
        m_pages.remove(hash);
}

int PackWriter::pages() const {
    return int(m_index.size() / kEntryBytes);
}

PackWriter::PackWriter(const QString& folder)
    : m_folder(folder) {}

PackWriter::~PackWriter() {
    if (m_fd >= 0) {
        ::close(m_fd);
        ::unlink(QFile::encodeName(m_path).constData());
    }
}

Outcome PackWriter::failed(const QString& what) {
    m_disk_full = errno == ENOSPC || errno == EDQUOT;
    return Outcome::failure(
        QStringLiteral("%1：%2").arg(what, QString::fromLocal8Bit(std::strerror(errno))));
}

Outcome PackWriter::add(const QByteArray& hash, const char* data, int length, qint64* offset) {
    if (m_fd < 0) {
        for (int attempt = 0; m_fd < 0 && attempt < 100; ++attempt) {
            m_path = QDir(m_folder).filePath(
                QStringLiteral(".partial-%1").arg(QRandomGenerator::global()->generate(), 0, 36));
            m_fd = ::open(QFile::encodeName(m_path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
            if (m_fd < 0 && errno != EEXIST)
                break;
        }
        if (m_fd < 0)
            return failed(m_folder);
        m_buffer = kHead;
        m_offset = kHead.size();
    }
    QByteArray entry(kEntryBytes, Qt::Uninitialized);
    std::memcpy(entry.data(), hash.constData(), PAGE_HASH_BYTES);
    qToBigEndian<qint64>(m_offset, entry.data() + PAGE_HASH_BYTES);
    qToBigEndian<quint32>(quint32(length), entry.data() + PAGE_HASH_BYTES + 8);
    m_index += entry;
    if (offset)
        *offset = m_offset;
    m_buffer.append(data, length);
    m_offset += length;
    return m_buffer.size() >= kWriteBuffer ? flush() : Outcome();
}

Outcome PackWriter::flush() {
    const bool written = write_exactly(m_fd, m_buffer.constData(), m_buffer.size());
    m_buffer.clear();
    return written ? Outcome() : failed(m_path);
}

Outcome PackWriter::finish(const QString& name) {
    if (m_fd < 0)
        return {};
    QByteArray footer(kFooterBytes, Qt::Uninitialized);
    qToBigEndian<qint64>(m_offset, footer.data());
    qToBigEndian<quint32>(quint32(pages()), footer.data() + 8);
    std::memcpy(footer.data() + 12, page_hash(m_index).constData(), PAGE_HASH_BYTES);
    std::memcpy(footer.data() + 12 + PAGE_HASH_BYTES, kEnd.constData(), kEnd.size());
    m_buffer += m_index;
    m_buffer += footer;
    if (const Outcome written = flush(); !written)
        return written;
    if (::fsync(m_fd) != 0)
        return failed(m_path);
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        ::unlink(QFile::encodeName(m_path).constData());
        return failed(m_path);
    }
    const QString target = QDir(m_folder).filePath(name + QStringLiteral(".pack"));
    if (const Outcome renamed = rename_file(m_path, target); !renamed) {
        ::unlink(QFile::encodeName(m_path).constData());
        return renamed;
    }
    sync_folder(m_folder);
    return {};
}

QString new_pack_name(const QString& folder) {
    // Named by the time it is made, so that the packs list oldest first.
    const QString stamp =
        QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMddHHmmsszzz"));
    QString name;
    do {
        name = QStringLiteral("%1-%2").arg(stamp).arg(
            QRandomGenerator::global()->generate() % 100000, 5, 10, QLatin1Char('0'));
    } while (QFileInfo::exists(QDir(folder).filePath(name + QStringLiteral(".pack"))));
    return name;
}

} // namespace korvane
