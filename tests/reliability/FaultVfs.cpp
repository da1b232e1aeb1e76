/*
 * Puts a thin layer between SQLite and its "unix" VFS that can turn a chosen call into an error or
 * a kill. install() registers a copy of the real VFS with its own open and delete; each opened
 * file is wrapped, and its methods forward to the real file. Writes, syncs, deletes and opens
 * first ask fails(), which counts them against the one global state that arm() sets, and failure()
 * then picks the outcome. That state has no locking and is shared by all connections, so their
 * calls are counted together.
 */
#include "FaultVfs.h"

#include <sqlite3.h>

#include <csignal>
#include <cstring>

namespace korvane::test {

namespace {

// arm() fills this by position, so the order of the members matters. file_suffix is kept as a
// pointer, not copied, and must stay valid as long as writes are checked against it.
struct State {
    bool armed = false;
    FaultVfs::Call call = FaultVfs::Call::Write;
    FaultVfs::Result result = FaultVfs::Result::IoError;
    int nth = 0;
    bool persistent = false;
    int seen = 0;
    int injected = 0;
    const char* file_suffix = "";
};
State g_state;
sqlite3_vfs* g_real = nullptr;
sqlite3_vfs g_vfs;

// One open file: the real file's structure follows this one in the same allocation.
struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
    bool database; // a main database file, not a journal
    const char* name;
};

// A null name, which SQLite passes for temporary files, counts as length 0 and so cannot match a
// longer suffix.
bool name_ends_with(const char* name, const char* suffix) {
    const size_t length = name ? std::strlen(name) : 0;
    const size_t suffix_length = std::strlen(suffix);
    return length >= suffix_length && std::strcmp(name + length - suffix_length, suffix) == 0;
}

// Counts a call of this kind; true when it is to fail.
bool fails(FaultVfs::Call call) {
    // Calls of another kind leave the count alone. The count starts at 1: with nth 3, only the
    // third call fails, or with persistent the third, fourth and so on.
    if (!g_state.armed || g_state.call != call)
        return false;
    ++g_state.seen;
    const bool fail =
        g_state.seen == g_state.nth || (g_state.persistent && g_state.seen > g_state.nth);
    if (fail)
        ++g_state.injected;
    return fail;
}

// The error code SQLite sees for an injected failure; a crash never returns.
int failure(int io_error) {
    // SIGKILL cannot be caught, so no destructor, exit handler or buffer flush runs after it.
    if (g_state.result == FaultVfs::Result::Crash)
        std::raise(SIGKILL);
    return g_state.result == FaultVfs::Result::DiskFull ? SQLITE_FULL : io_error;
}

sqlite3_file* real_of(sqlite3_file* file) {
    return reinterpret_cast<FaultFile*>(file)->real;
}

// The real file may have no methods if its open failed; there is nothing to close then.
int file_close(sqlite3_file* file) {
    sqlite3_file* real = real_of(file);
    return real->pMethods ? real->pMethods->xClose(real) : SQLITE_OK;
}
int file_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
    sqlite3_file* real = real_of(file);
    return real->pMethods->xRead(real, buffer, amount, offset);
}
// Only one kind is armed at a time, so a write is counted at most once though two kinds are asked.
// The file and suffix tests come before the second fails(), because asking it already counts the
// call. A failed write never reaches the real file, so no part of it is stored.
int file_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
    if (fails(FaultVfs::Call::Write) ||
        (reinterpret_cast<FaultFile*>(file)->database &&
         name_ends_with(reinterpret_cast<FaultFile*>(file)->name, g_state.file_suffix) &&
         fails(FaultVfs::Call::DatabaseWrite)))
        return failure(SQLITE_IOERR_WRITE);
    sqlite3_file* real = real_of(file);
    return real->pMethods->xWrite(real, buffer, amount, offset);
}
int file_truncate(sqlite3_file* file, sqlite3_int64 size) {
    sqlite3_file* real = real_of(file);
    return real->pMethods->xTruncate(real, size);
}
int file_sync(sqlite3_file* file, int flags) {
    if (fails(FaultVfs::Call::Sync))
        return failure(SQLITE_IOERR_FSYNC);
    sqlite3_file* real = real_of(file);
    return real->pMethods->xSync(real, flags);
}
int file_size(sqlite3_file* file, sqlite3_int64* size) {
    sqlite3_file* real = real_of(file);
    return real->pMethods->xFileSize(real, size);
}
int file_lock(sqlite3_file* file, int level) {
    sqlite3_file* real = real_of(file);
    return real->pMethods->xLock(real, level);
}
int file_unlock(sqlite3_file* file, int level) {
    sqlite3_file* real = real_of(file);
    return real->pMethods->xUnlock(real, level);
}
int file_reserved(sqlite3_file* file, int* out) {
    sqlite3_file* real = real_of(file);
    return real->pMethods->xCheckReservedLock(real, out);
}
int file_control(sqlite3_file* file, int op, void* arg) {
    sqlite3_file* real = real_of(file);
    return real->pMethods->xFileControl(real, op, arg);
}
int file_sector_size(sqlite3_file* file) {
    sqlite3_file* real = real_of(file);
    return real->pMethods->xSectorSize(real);
}
int file_characteristics(sqlite3_file* file) {
    sqlite3_file* real = real_of(file);
    return real->pMethods->xDeviceCharacteristics(real);
}

// Version 1: no shared memory and no memory mapping, so every read and write of a rollback
// journal database passes through the methods above.
const sqlite3_io_methods g_methods = {
    1,
    file_close,
    file_read,
    file_write,
    file_truncate,
    file_sync,
    file_size,
    file_lock,
    file_unlock,
    file_reserved,
    file_control,
    file_sector_size,
    file_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

int vfs_open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* out_flags) {
    auto* wrapper = reinterpret_cast<FaultFile*>(file);
    // SQLite calls xClose only when pMethods is set, so an injected open failure, which returns
    // before the real file exists, must leave it null.
    wrapper->base.pMethods = nullptr;
    wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
    wrapper->database = (flags & SQLITE_OPEN_MAIN_DB) != 0;
    wrapper->name = name;
    if (fails(FaultVfs::Call::Open))
        return failure(SQLITE_CANTOPEN);
    std::memset(wrapper->real, 0, size_t(g_real->szOsFile));
    const int rc = g_real->xOpen(g_real, name, wrapper->real, flags, out_flags);
    // Decided by the real file's methods and not by rc: a failed open that still set them needs
    // its xClose, which SQLite then calls through the wrapper.
    if (wrapper->real->pMethods)
        wrapper->base.pMethods = &g_methods;
    return rc;
}

// With a rollback journal in delete mode, removing the journal is what commits a transaction. An
// injected failure returns before the real delete, so the file stays in place.
int vfs_delete(sqlite3_vfs*, const char* name, int sync_dir) {
    if (fails(FaultVfs::Call::Delete))
        return failure(SQLITE_IOERR_DELETE);
    return g_real->xDelete(g_real, name, sync_dir);
}

} // namespace

void FaultVfs::install() {
    if (g_real)
        return;
    g_real = sqlite3_vfs_find("unix");
    // Copying keeps the real VFS's other methods and its private data; only the members set below
    // differ.
    g_vfs = *g_real;
    g_vfs.iVersion = 2;
    g_vfs.zName = "korvane_fault";
    // SQLite allocates this many bytes per open file, which must hold the wrapper and the real
    // file's structure right behind it.
    g_vfs.szOsFile = int(sizeof(FaultFile)) + g_real->szOsFile;
    g_vfs.pNext = nullptr;
    g_vfs.xOpen = vfs_open;
    g_vfs.xDelete = vfs_delete;
    sqlite3_vfs_register(&g_vfs, 1);
}

// Replaces the whole state, so both counters restart at 0 and an earlier arming is forgotten.
void FaultVfs::arm(Call call, int nth, bool persistent, Result result, const char* file_suffix) {
    g_state = State{true, call, result, nth, persistent, 0, 0, file_suffix};
}

// Leaves the counters as they are, so injected() and seen() can still be read afterwards.
void FaultVfs::disarm() {
    g_state.armed = false;
}

int FaultVfs::injected() {
    return g_state.injected;
}

// Includes the calls that failed. If nth lies beyond the last call, nothing is injected but the
// calls are still counted.
int FaultVfs::seen() {
    return g_state.seen;
}

} // namespace korvane::test
