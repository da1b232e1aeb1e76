#include "core/engine/sqlite/WriteLog.h"

#include "core/platform/Register.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QtEndian>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include <sqlite3.h>

namespace korvane {

namespace {

// The log: a header (a mark and a random generation, so that bytes of another log that once
// lay there are never taken for entries), then entries: the body's length, the body (state
// before, state after, the ranges) and the first bytes of a hash of generation and body.
const QByteArray kLogMark = QByteArrayLiteral("KVWLOG01");
constexpr int kGenerationBytes = 16;
constexpr qsizetype kHeaderBytes = 8 + kGenerationBytes;
constexpr int kStateBytes = 4 + 8 + 8 + 8;
constexpr int kRangeBytes = 16;
constexpr int kChecksumBytes = 8;
// A write with more separate ranges than this notes the span from the first to the last: a
// reader only ever needs a superset of what was written.
constexpr size_t kMostRanges = 65536;
constexpr quint32 kMostBodyBytes = 2 * kStateBytes + 4 + kMostRanges * kRangeBytes;
// A log that no snapshot has started over for this long (days whose snapshot failed) starts
// afresh: the next day then reads the register whole.
constexpr off_t kMostLogBytes = 16 << 20;

struct Entry {
    DatabaseFileState before;
    DatabaseFileState after;
    QList<WrittenRange> ranges;
};

QByteArray checksum(const QByteArray& generation, const char* body, qsizetype size) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(generation);
    hash.addData(QByteArrayView(body, size));
    return hash.result().left(kChecksumBytes);
}

void put_state(QByteArray& out, const DatabaseFileState& state) {
    char bytes[kStateBytes];
    qToBigEndian<quint32>(state.counter, bytes);
    qToBigEndian<qint64>(state.size, bytes + 4);
    qToBigEndian<quint64>(state.inode, bytes + 12);
    qToBigEndian<qint64>(state.modified_ns, bytes + 20);
    out.append(bytes, kStateBytes);
}

DatabaseFileState get_state(const char* bytes) {
    DatabaseFileState state;
    state.counter = qFromBigEndian<quint32>(bytes);
    state.size = qFromBigEndian<qint64>(bytes + 4);
    state.inode = qFromBigEndian<quint64>(bytes + 12);
    state.modified_ns = qFromBigEndian<qint64>(bytes + 20);
    return state;
}

QByteArray encode_entry(const QByteArray& generation, const Entry& entry) {
    QByteArray body;
    body.reserve(2 * kStateBytes + 4 + entry.ranges.size() * kRangeBytes);
    put_state(body, entry.before);
    put_state(body, entry.after);
    char number[kRangeBytes];
    qToBigEndian<quint32>(quint32(entry.ranges.size()), number);
    body.append(number, 4);
    for (const WrittenRange& range : entry.ranges) {
        qToBigEndian<qint64>(range.start, number);
        qToBigEndian<qint64>(range.end, number + 8);
        body.append(number, kRangeBytes);
    }
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian<quint32>(quint32(body.size()), out.data());
    out += body;
    out += checksum(generation, body.constData(), body.size());
    return out;
}

// The log's entries in order, up to the first that is not whole; false when the log has no
// sound header (or is missing).
bool read_log(const QString& path, QByteArray& generation, std::vector<Entry>& entries) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    if (bytes.size() < kHeaderBytes || !bytes.startsWith(kLogMark))
        return false;
    generation = bytes.mid(kLogMark.size(), kGenerationBytes);
    for (qsizetype at = kHeaderBytes; at + 4 <= bytes.size();) {
        const quint32 length = qFromBigEndian<quint32>(bytes.constData() + at);
        if (length < 2 * kStateBytes + 4 || length > kMostBodyBytes ||
            at + 4 + qsizetype(length) + kChecksumBytes > bytes.size())
            break;
        const char* body = bytes.constData() + at + 4;
        if (checksum(generation, body, length) != QByteArrayView(body + length, kChecksumBytes))
            break;
        const quint32 count = qFromBigEndian<quint32>(body + 2 * kStateBytes);
        if (2 * kStateBytes + 4 + qint64(count) * kRangeBytes != length)
            break;
        Entry entry;
        entry.before = get_state(body);
        entry.after = get_state(body + kStateBytes);
        entry.ranges.reserve(count);
        for (quint32 i = 0; i < count; ++i) {
            const char* range = body + 2 * kStateBytes + 4 + qsizetype(i) * kRangeBytes;
            entry.ranges.append({qFromBigEndian<qint64>(range), qFromBigEndian<qint64>(range + 8)});
        }
        entries.push_back(std::move(entry));
        at += 4 + qsizetype(length) + kChecksumBytes;
    }
    return true;
}

QByteArray new_generation() {
    QByteArray generation(kGenerationBytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(generation.begin(), generation.end());
    return generation;
}

bool write_all_at(int fd, const QByteArray& bytes, off_t at) {
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n =
            ::pwrite(fd, bytes.constData() + done, size_t(bytes.size() - done), at + off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += n;
    }
    return true;
}

// Appends the entry; a log without a sound header is started anew. Only ever called while
// the database file's write lock is held, so entries of one file never interleave.
void append_entry(const QString& log, const Entry& entry) {
    const int fd = ::open(QFile::encodeName(log).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    char head[kHeaderBytes];
    QByteArray generation;
    off_t end = 0;
    if (::pread(fd, head, kHeaderBytes, 0) == kHeaderBytes &&
        std::memcmp(head, kLogMark.constData(), size_t(kLogMark.size())) == 0 &&
        (end = ::lseek(fd, 0, SEEK_END)) <= kMostLogBytes) {
        generation = QByteArray(head + kLogMark.size(), kGenerationBytes);
    } else {
        generation = new_generation();
        if (::ftruncate(fd, 0) != 0 || !write_all_at(fd, kLogMark + generation, 0)) {
            ::close(fd);
            return;
        }
        end = kHeaderBytes;
    }
    if (end >= kHeaderBytes)
        write_all_at(fd, encode_entry(generation, entry), end);
    ::close(fd);
}

DatabaseFileState stat_state(const char* path, quint32 counter) {
    struct stat info {};
    DatabaseFileState state;
    if (::stat(path, &info) != 0)
        return state;
    state.counter = counter;
    state.size = qint64(info.st_size);
    state.inode = quint64(info.st_ino);
    state.modified_ns = qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
    return state;
}

// The layer over SQLite's default file system layer.

sqlite3_vfs* g_inner = nullptr;
sqlite3_vfs g_vfs;
sqlite3_io_methods g_methods;

// A database file whose writes are noted. The file object of the layer below follows it in
// the memory SQLite gives the file.
struct TrackedFile {
    sqlite3_file base; // first: SQLite sees a sqlite3_file
    sqlite3_file* inner = nullptr;
    QByteArray path;
    QString log;
    std::vector<WrittenRange> ranges;
    DatabaseFileState before;
    bool modified = false;
};

constexpr int kInnerOffset = int((sizeof(TrackedFile) + 15) & ~size_t(15));

TrackedFile* tracked(sqlite3_file* file) {
    return reinterpret_cast<TrackedFile*>(file);
}

quint32 header_counter(TrackedFile* t) {
    unsigned char bytes[4] = {0, 0, 0, 0};
    if (t->inner->pMethods->xRead(t->inner, bytes, 4, 24) != SQLITE_OK)
        return 0;
    return qFromBigEndian<quint32>(bytes);
}

void note_change(TrackedFile* t) {
    if (t->modified)
        return;
    t->before = stat_state(t->path.constData(), header_counter(t));
    t->modified = true;
}

void merge_ranges(std::vector<WrittenRange>& ranges) {
    std::sort(ranges.begin(), ranges.end(),
              [](const WrittenRange& a, const WrittenRange& b) { return a.start < b.start; });
    size_t kept = 0;
    for (size_t i = 0; i < ranges.size(); ++i) {
        if (kept > 0 && ranges[i].start <= ranges[kept - 1].end)
            ranges[kept - 1].end = std::max(ranges[kept - 1].end, ranges[i].end);
        else
            ranges[kept++] = ranges[i];
    }
    ranges.resize(kept);
    if (ranges.size() > kMostRanges)
        ranges = {{ranges.front().start, ranges.back().end}};
}

void note_range(TrackedFile* t, qint64 start, qint64 length) {
    std::vector<WrittenRange>& ranges = t->ranges;
    if (!ranges.empty() && ranges.back().end == start) {
        ranges.back().end += length;
        return;
    }
    ranges.push_back({start, start + length});
    if (ranges.size() > 4 * kMostRanges)
        merge_ranges(ranges);
}

// The write is complete: its entry goes into the log before anyone else may write.
void write_entry(TrackedFile* t) {
    if (!t->modified)
        return;
    merge_ranges(t->ranges);
    Entry entry;
    entry.before = t->before;
    entry.after = stat_state(t->path.constData(), header_counter(t));
    entry.ranges = QList<WrittenRange>(t->ranges.begin(), t->ranges.end());
    if (entry.before.known() && entry.after.known())
        append_entry(t->log, entry);
    t->ranges.clear();
    t->modified = false;
}

int file_close(sqlite3_file* file) {
    TrackedFile* t = tracked(file);
    write_entry(t);
    const int rc = t->inner->pMethods->xClose(t->inner);
    t->~TrackedFile();
    return rc;
}

int file_read(sqlite3_file* file, void* into, int amount, sqlite3_int64 offset) {
    sqlite3_file* inner = tracked(file)->inner;
    return inner->pMethods->xRead(inner, into, amount, offset);
}

int file_write(sqlite3_file* file, const void* from, int amount, sqlite3_int64 offset) {
    TrackedFile* t = tracked(file);
    note_change(t);
    note_range(t, offset, amount);
    return t->inner->pMethods->xWrite(t->inner, from, amount, offset);
}

int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
    TrackedFile* t = tracked(file);
    note_change(t);
    return t->inner->pMethods->xTruncate(t->inner, size);
}

int file_sync(sqlite3_file* file, int flags) {
    sqlite3_file* inner = tracked(file)->inner;
    return inner->pMethods->xSync(inner, flags);
}

int file_size(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* inner = tracked(file)->inner;
    return inner->pMethods->xFileSize(inner, size);
}

int file_lock(sqlite3_file* file, int level) {
    sqlite3_file* inner = tracked(file)->inner;
    return inner->pMethods->xLock(inner, level);
}

int file_unlock(sqlite3_file* file, int level) {
    TrackedFile* t = tracked(file);
    if (level <= SQLITE_LOCK_SHARED)
        write_entry(t);
    return t->inner->pMethods->xUnlock(t->inner, level);
}

int file_check_reserved(sqlite3_file* file, int* reserved) {
    sqlite3_file* inner = tracked(file)->inner;
    return inner->pMethods->xCheckReservedLock(inner, reserved);
}

int file_control(sqlite3_file* file, int op, void* arg) {
    TrackedFile* t = tracked(file);
    if (op == SQLITE_FCNTL_SIZE_HINT)
        note_change(t); // may make the file longer
    return t->inner->pMethods->xFileControl(t->inner, op, arg);
}

int file_sector_size(sqlite3_file* file) {
    sqlite3_file* inner = tracked(file)->inner;
    return inner->pMethods->xSectorSize(inner);
}

int file_characteristics(sqlite3_file* file) {
    sqlite3_file* inner = tracked(file)->inner;
    return inner->pMethods->xDeviceCharacteristics(inner);
}

int file_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** at) {
    sqlite3_file* inner = tracked(file)->inner;
    if (inner->pMethods->iVersion < 2)
        return SQLITE_IOERR;
    return inner->pMethods->xShmMap(inner, region, size, extend, at);
}

int file_shm_lock(sqlite3_file* file, int offset, int n, int flags) {
    sqlite3_file* inner = tracked(file)->inner;
    if (inner->pMethods->iVersion < 2)
        return SQLITE_IOERR;
    return inner->pMethods->xShmLock(inner, offset, n, flags);
}

void file_shm_barrier(sqlite3_file* file) {
    sqlite3_file* inner = tracked(file)->inner;
    if (inner->pMethods->iVersion >= 2)
        inner->pMethods->xShmBarrier(inner);
}

int file_shm_unmap(sqlite3_file* file, int remove) {
    sqlite3_file* inner = tracked(file)->inner;
    if (inner->pMethods->iVersion < 2)
        return SQLITE_OK;
    return inner->pMethods->xShmUnmap(inner, remove);
}

int file_fetch(sqlite3_file* file, sqlite3_int64 offset, int amount, void** at) {
    sqlite3_file* inner = tracked(file)->inner;
    if (inner->pMethods->iVersion < 3) {
        *at = nullptr;
        return SQLITE_OK;
    }
    return inner->pMethods->xFetch(inner, offset, amount, at);
}

int file_unfetch(sqlite3_file* file, sqlite3_int64 offset, void* at) {
    sqlite3_file* inner = tracked(file)->inner;
    if (inner->pMethods->iVersion < 3)
        return SQLITE_OK;
    return inner->pMethods->xUnfetch(inner, offset, at);
}

// The register's files in the program's folder, opened for writing.
bool is_tracked(const char* name, int flags) {
    if (!name || !(flags & SQLITE_OPEN_MAIN_DB) || !(flags & SQLITE_OPEN_READWRITE))
        return false;
    const QFileInfo info(QFile::decodeName(name));
    if (info.fileName() != reg::zfq_file() && info.fileName() != reg::edt_file())
        return false;
    return QFileInfo(info.absolutePath()).canonicalFilePath() == QDir::current().canonicalPath();
}

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    if (!is_tracked(name, flags))
        return g_inner->xOpen(g_inner, name, file, flags, out_flags);
    TrackedFile* t = new (file) TrackedFile;
    t->base.pMethods = nullptr;
    t->inner = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(file) + kInnerOffset);
    t->inner->pMethods = nullptr;
    t->path = name;
    t->log = write_log_path(QFile::decodeName(name));
    const int rc = g_inner->xOpen(g_inner, name, t->inner, flags, out_flags);
    if (rc != SQLITE_OK || !t->inner->pMethods) {
        if (t->inner->pMethods)
            t->inner->pMethods->xClose(t->inner);
        t->~TrackedFile();
        file->pMethods = nullptr;
        return rc != SQLITE_OK ? rc : SQLITE_CANTOPEN;
    }
    t->base.pMethods = &g_methods;
    return SQLITE_OK;
}

int vfs_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    return g_inner->xDelete(g_inner, name, sync_dir);
}

int vfs_access(sqlite3_vfs*, const char* name, int flags, int* result) {
    return g_inner->xAccess(g_inner, name, flags, result);
}

int vfs_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
    return g_inner->xFullPathname(g_inner, name, size, out);
}

void* vfs_dl_open(sqlite3_vfs*, const char* name) {
    return g_inner->xDlOpen(g_inner, name);
}

void vfs_dl_error(sqlite3_vfs*, int size, char* message) {
    g_inner->xDlError(g_inner, size, message);
}

void (*vfs_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
    return g_inner->xDlSym(g_inner, handle, symbol);
}

void vfs_dl_close(sqlite3_vfs*, void* handle) {
    g_inner->xDlClose(g_inner, handle);
}

int vfs_randomness(sqlite3_vfs*, int size, char* out) {
    return g_inner->xRandomness(g_inner, size, out);
}

int vfs_sleep(sqlite3_vfs*, int microseconds) {
    return g_inner->xSleep(g_inner, microseconds);
}

int vfs_current_time(sqlite3_vfs*, double* now) {
    return g_inner->xCurrentTime(g_inner, now);
}

int vfs_last_error(sqlite3_vfs*, int size, char* out) {
    return g_inner->xGetLastError ? g_inner->xGetLastError(g_inner, size, out) : 0;
}

int vfs_current_time64(sqlite3_vfs*, sqlite3_int64* now) {
    return g_inner->xCurrentTimeInt64(g_inner, now);
}

int vfs_set_system_call(sqlite3_vfs*, const char* name, sqlite3_syscall_ptr call) {
    return g_inner->xSetSystemCall(g_inner, name, call);
}

sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs*, const char* name) {
    return g_inner->xGetSystemCall(g_inner, name);
}

const char* vfs_next_system_call(sqlite3_vfs*, const char* name) {
    return g_inner->xNextSystemCall(g_inner, name);
}

} // namespace

void install_write_log() {
    static std::once_flag once;
    std::call_once(once, [] {
        sqlite3_initialize();
        g_inner = sqlite3_vfs_find(nullptr);
        if (!g_inner)
            return;
        g_methods = {};
        g_methods.iVersion = 3;
        g_methods.xClose = file_close;
        g_methods.xRead = file_read;
        g_methods.xWrite = file_write;
        g_methods.xTruncate = file_truncate;
        g_methods.xSync = file_sync;
        g_methods.xFileSize = file_size;
        g_methods.xLock = file_lock;
        g_methods.xUnlock = file_unlock;
        g_methods.xCheckReservedLock = file_check_reserved;
        g_methods.xFileControl = file_control;
        g_methods.xSectorSize = file_sector_size;
        g_methods.xDeviceCharacteristics = file_characteristics;
        g_methods.xShmMap = file_shm_map;
        g_methods.xShmLock = file_shm_lock;
        g_methods.xShmBarrier = file_shm_barrier;
        g_methods.xShmUnmap = file_shm_unmap;
        g_methods.xFetch = file_fetch;
        g_methods.xUnfetch = file_unfetch;

        g_vfs = {};
        g_vfs.iVersion = std::min(g_inner->iVersion, 3);
        g_vfs.szOsFile = kInnerOffset + g_inner->szOsFile;
        g_vfs.mxPathname = g_inner->mxPathname;
        g_vfs.zName = "korvane-writes";
        g_vfs.xOpen = vfs_open;
        g_vfs.xDelete = vfs_delete;
        g_vfs.xAccess = vfs_access;
        g_vfs.xFullPathname = vfs_full_pathname;
        g_vfs.xDlOpen = vfs_dl_open;
        g_vfs.xDlError = vfs_dl_error;
        g_vfs.xDlSym = vfs_dl_sym;
        g_vfs.xDlClose = vfs_dl_close;
        g_vfs.xRandomness = vfs_randomness;
        g_vfs.xSleep = vfs_sleep;
        g_vfs.xCurrentTime = vfs_current_time;
        g_vfs.xGetLastError = vfs_last_error;
        if (g_vfs.iVersion >= 2)
            g_vfs.xCurrentTimeInt64 = vfs_current_time64;
        if (g_vfs.iVersion >= 3) {
            g_vfs.xSetSystemCall = vfs_set_system_call;
            g_vfs.xGetSystemCall = vfs_get_system_call;
            g_vfs.xNextSystemCall = vfs_next_system_call;
        }
        sqlite3_vfs_register(&g_vfs, 1);
    });
}

QString write_log_path(const QString& database) {
    const QFileInfo info(database);
    return QDir(info.absolutePath())
        .filePath(QLatin1Char('.') + info.fileName() + QStringLiteral("-written"));
}

DatabaseFileState database_file_state(const QString& database, quint32 counter) {
    return stat_state(QFile::encodeName(database).constData(), counter);
}

std::optional<QList<WrittenRange>> written_since(const QString& database,
                                                 const DatabaseFileState& since,
                                                 const DatabaseFileState& now) {
    if (!since.known() || !now.known())
        return std::nullopt;
    if (since == now)
        return QList<WrittenRange>();
    QByteArray generation;
    std::vector<Entry> entries;
    if (!read_log(write_log_path(database), generation, entries))
        return std::nullopt;
    size_t first = 0;
    while (first < entries.size() && !(entries[first].before == since))
        ++first;
    if (first == entries.size())
        return std::nullopt;
    QList<WrittenRange> written;
    for (size_t i = first; i < entries.size(); ++i) {
        if (i > first && !(entries[i].before == entries[i - 1].after))
            return std::nullopt;
        written += entries[i].ranges;
    }
    if (!(entries.back().after == now))
        return std::nullopt;
    return written;
}

void restart_write_log(const QString& database, const DatabaseFileState& since) {
    const QString path = write_log_path(database);
    QByteArray generation;
    std::vector<Entry> entries;
    if (!QFileInfo::exists(path))
        return; // the first write makes it
    read_log(path, generation, entries);
    size_t first = 0;
    while (first < entries.size() && !(entries[first].before == since))
        ++first;
    if (first == 0 && !entries.empty() && since.known() && entries[0].before == since &&
        QFileInfo(path).size() < (1 << 20))
        return; // starts where it should and is small: nothing to drop
    const QByteArray fresh = new_generation();
    QByteArray out = kLogMark + fresh;
    for (size_t i = first; i < entries.size(); ++i) {
        if (i > first && !(entries[i].before == entries[i - 1].after))
            break;
        out += encode_entry(fresh, entries[i]);
    }
    // Under a name of its own first: a writer never finds half a log.
    const QString building = path + QStringLiteral(".new");
    const int fd = ::open(QFile::encodeName(building).constData(),
                          O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const bool written = write_all_at(fd, out, 0);
    if (::close(fd) != 0 || !written) {
        QFile::remove(building);
        return;
    }
    if (::rename(QFile::encodeName(building).constData(), QFile::encodeName(path).constData()) != 0)
        QFile::remove(building);
}

} // namespace korvane
