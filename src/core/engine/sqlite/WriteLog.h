#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace korvane {

// Which bytes of the register's files this program's own writes changed, so that the day's
// snapshot reads only those and not the whole register again.
//
// Every connection the program opens goes through a thin layer over SQLite's own file
// system layer (installed by SqlConnection::open). For a database file of the register in
// the program's folder ("xdgj.zfq", "xdgj.edt" in the current folder) opened for writing, it
// notes the byte ranges of each write and, when the write lock is given up (the commit or
// rollback is then complete and on the disk), appends one entry to a side file beside the
// database file (".xdgj.zfq-written"): the file's state before the first write, the ranges
// written and the state after. A state is what changes with any write of any program: the
// header's change counter, the size, the inode and the modification time.
//
// The entries are only trusted as a chain: from the state a snapshot saw to the state the
// file is in now, each entry starting where the one before ended. A write the layer did not
// see (another program, this program killed between its write and its entry, a copy over the
// file) leaves a gap, and whoever asks is told the log does not know; it then reads the whole
// file. Entries are appended without forcing them onto the disk: one lost in a power cut is
// a gap like any other, and each entry carries a checksum so that a torn one ends the chain.
struct DatabaseFileState {
    quint32 counter = 0; // the header's file change counter (offset 24)
    qint64 size = -1;
    quint64 inode = 0;
    qint64 modified_ns = 0;

    bool known() const { return size >= 0; }
    bool operator==(const DatabaseFileState&) const = default;
};

struct WrittenRange {
    qint64 start = 0;
    qint64 end = 0; // one past the last byte
};

// Registers the layer as SQLite's default file system layer, over the one that was the
// default until then. Once per process; later calls do nothing.
void install_write_log();

// The file's state now, with the change counter read by the caller (under its read lock,
// through SQLite's own file object). Not known when the file cannot be looked at.
DatabaseFileState database_file_state(const QString& database, quint32 counter);

// The ranges written to the database file since it stood in state `since`, when the log
// accounts for every write from then up to state `now` (the caller holds a read lock, so no
// write is under way). None when it does not; empty when nothing was written.
std::optional<QList<WrittenRange>> written_since(const QString& database,
                                                 const DatabaseFileState& since,
                                                 const DatabaseFileState& now);

// Drops the log's entries from before state `since` (a snapshot of that state is kept), and
// any that cannot be read: the log starts afresh when none follows on from `since`. Called
// under a read lock of the database file, so that no write adds an entry meanwhile.
void restart_write_log(const QString& database, const DatabaseFileState& since);

// The side file of the database file.
QString write_log_path(const QString& database);

} // namespace korvane
