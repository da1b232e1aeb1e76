#include "core/stores/SnapshotCopy.h"

#include "core/engine/pg/PgLayout.h"
#include "core/engine/pg/PgTransfer.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/ocr/ScanTextCopy.h"
#include "core/platform/FileTransfer.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"
#include "core/stores/RegisterServer.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/Snapshots.h"
#include "core/stores/StoreSnapshot.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sqlite3.h>

namespace korvane {

namespace {

const QString ZFQ = reg::zfq_file();
const QString EDT = reg::edt_file();
const QString PARTIAL = reg::kPartial;
constexpr int BUSY_PAUSE_MS = 10;
constexpr int OPEN_ATTEMPTS = 5;
constexpr int OPEN_RETRY_MS = 50;

QString system_reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

// What the register's files held when a snapshot was made of them. SQLite counts every
// committed change in each file's header, so equal counters (with the same pair and sizes)
// mean nothing has been written since.
struct RegisterState {
    quint32 zfq_counter = 0;
    quint32 edt_counter = 0;
    qint64 zfq_size = -1;
    qint64 edt_size = -1;
    QByteArray pair_id;

    bool operator==(const RegisterState&) const = default;
};

quint32 change_counter(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(24))
        return 0;
    const QByteArray bytes = file.read(4);
    if (bytes.size() != 4)
        return 0;
    return (quint32(quint8(bytes[0])) << 24) | (quint32(quint8(bytes[1])) << 16) |
           (quint32(quint8(bytes[2])) << 8) | quint32(quint8(bytes[3]));
}

// The snapshot the register was last copied into, and in what state.
struct SnapshotRecord {
    QString day;
    RegisterState state;
    qint64 snapshot_zfq_size = -1;
    qint64 snapshot_edt_size = -1;
};

SnapshotRecord read_record(const QString& path) {
    QFile file(path);
    SnapshotRecord record;
    if (!file.open(QIODevice::ReadOnly))
        return record;
    const QList<QByteArray> parts = file.readAll().trimmed().split('\t');
    if (parts.size() != 8)
        return record;
    record.day = QString::fromUtf8(parts[0]);
    record.state = {parts[1].toUInt(), parts[2].toUInt(), parts[3].toLongLong(),
                    parts[4].toLongLong(), QByteArray::fromHex(parts[5])};
    record.snapshot_zfq_size = parts[6].toLongLong();
    record.snapshot_edt_size = parts[7].toLongLong();
    return record;
}

bool write_record(const QString& path, const SnapshotRecord& record) {
    const QList<QByteArray> parts = {record.day.toUtf8(),
                                     QByteArray::number(record.state.zfq_counter),
                                     QByteArray::number(record.state.edt_counter),
                                     QByteArray::number(record.state.zfq_size),
                                     QByteArray::number(record.state.edt_size),
                                     record.state.pair_id.toHex(),
                                     QByteArray::number(record.snapshot_zfq_size),
                                     QByteArray::number(record.snapshot_edt_size)};
    return replace_file_contents(path, parts.join('\t') + '\n').ok();
}

bool query_int(SqlConnection& connection, const char* sql, qint64& value) {
    SqlStatement statement(connection.handle(), sql);
    if (!statement.ok() || !statement.next_row())
        return false;
    value = statement.column_int(0);
    return true;
}

// Commits of other connections to each file of the pair, as SQLite numbers them for this one.
struct DataVersions {
    qint64 main = -1;
    qint64 edt = -1;
    bool operator==(const DataVersions&) const = default;
};

bool read_data_versions(SqlConnection& source, DataVersions& versions) {
    return query_int(source, "PRAGMA main.data_version", versions.main) &&
           query_int(source, "PRAGMA edt.data_version", versions.edt);
}

// The register's state, read while no commit can be under way.
bool read_register_state(SqlConnection& source, const QString& folder, RegisterState& state) {
    SqlStatement pair(source.handle(), "SELECT id FROM main.pair");
    if (!pair.ok() || !pair.next_row())
        return false;
    state.pair_id = pair.column_bytes(0);
    pair.finalize();
    const QString zfq = QDir(folder).filePath(ZFQ);
    const QString edt = QDir(folder).filePath(EDT);
    state.zfq_counter = change_counter(zfq);
    state.edt_counter = change_counter(edt);
    state.zfq_size = QFileInfo(zfq).size();
    state.edt_size = QFileInfo(edt).size();
    return true;
}

// Whether the last failure was only a save of the user's holding the register for a moment.
bool busy(SqlConnection& connection) {
    const int code = sqlite3_errcode(connection.handle()) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Takes the read locks of both files and keeps them until the transaction ends. Saves that
// follow each other closely can keep a reader out for longer than its wait; it tries again
// until the copy is stopped.
bool begin_reading(SqlConnection& source, const std::atomic<bool>* stop) {
    for (;;) {
        qint64 ignored = 0;
        if (source.exec("BEGIN") && query_int(source, "SELECT count(*) FROM main.pair", ignored) &&
            query_int(source, "SELECT count(*) FROM edt.pair", ignored))
            return true;
        const bool retry = busy(source);
        source.exec("ROLLBACK");
        if (!retry || (stop && stop->load()))
            return false;
        sqlite3_sleep(BUSY_PAUSE_MS);
    }
}

bool create_private_file(const QString& path) {
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    return ::close(fd) == 0;
}

bool sync_file(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    return ::close(fd) == 0 && synced;
}

// A connection to one file of the snapshot being built. It needs no journal: an unfinished
// snapshot is thrown away whole.
bool open_target(SqlConnection& target, const QString& path) {
    return create_private_file(path) && target.open(sqlite_uri(path), SQLITE_OPEN_READWRITE) &&
           target.exec("PRAGMA journal_mode=MEMORY; PRAGMA synchronous=OFF");
}

enum class Round { Done, Changed, Failed, Stopped };

class PairCopier {
public:
    PairCopier(SqlConnection& source, const SnapshotOptions& options)
        : m_source(source)
        , m_options(options) {}

    // One round: both files copied from start to end. Done when no commit landed meanwhile.
    Round copy(const QString& zfq_target, const QString& edt_target, bool holding,
               RegisterState& state) {
        DataVersions before;
        if (!read_data_versions(m_source, before) ||
            !read_register_state(m_source, m_options.folder, state))
            return busy(m_source) ? Round::Changed : fail(m_source.error());
        SqlConnection zfq, edt;
        QFile::remove(zfq_target);
        QFile::remove(edt_target);
        if (!open_target(zfq, zfq_target) || !open_target(edt, edt_target))
            return fail(QStringLiteral("%1：%2").arg(zfq_target, system_reason()));
        sqlite3_backup* zfq_copy =
            sqlite3_backup_init(zfq.handle(), "main", m_source.handle(), "main");
        sqlite3_backup* edt_copy =
            sqlite3_backup_init(edt.handle(), "main", m_source.handle(), "edt");
        Round round = zfq_copy && edt_copy ? Round::Done : fail(zfq.error() + edt.error());
        for (sqlite3_backup* copy : {zfq_copy, edt_copy}) {
            if (round == Round::Done)
                round = step_to_end(copy, zfq_copy, edt_copy, before, holding);
        }
        for (sqlite3_backup* copy : {zfq_copy, edt_copy}) {
            const int code = copy ? sqlite3_backup_finish(copy) : SQLITE_OK;
            if (code != SQLITE_OK && round == Round::Done)
                round = fail(QString::fromUtf8(sqlite3_errstr(code)));
        }
        DataVersions after;
        if (round == Round::Done && (!read_data_versions(m_source, after) || after != before))
            round = Round::Changed;
        return round;
    }

    const QString& error() const { return m_error; }

private:
    Round fail(const QString& error) {
        m_error = error;
        return Round::Failed;
    }

    Round step_to_end(sqlite3_backup* copy, sqlite3_backup* zfq_copy, sqlite3_backup* edt_copy,
                      const DataVersions& before, bool holding) {
        for (;;) {
            if (m_options.stop && m_options.stop->load())
                return Round::Stopped;
            const int code = sqlite3_backup_step(copy, m_options.pages_per_step);
            if (code == SQLITE_DONE)
                break;
            if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
                sqlite3_sleep(BUSY_PAUSE_MS);
                continue;
            }
            if (code != SQLITE_OK)
                return fail(QString::fromUtf8(sqlite3_errstr(code)));
            report(zfq_copy, edt_copy);
            // A save landed (or is landing): this round's picture is no longer one moment's.
            DataVersions now;
            if (!holding && (!read_data_versions(m_source, now) || now != before))
                return Round::Changed;
        }
        report(zfq_copy, edt_copy);
        return Round::Done;
    }

    void report(sqlite3_backup* zfq_copy, sqlite3_backup* edt_copy) {
        if (!m_options.progress)
            return;
        qint64 total = 0, left = 0;
        for (sqlite3_backup* copy : {zfq_copy, edt_copy}) {
            const int pages = sqlite3_backup_pagecount(copy);
            const int remaining = sqlite3_backup_remaining(copy);
            // Before its first step a copy knows neither; count it as all to do.
            total += std::max(pages, 1);
            left += pages > 0 ? remaining : 1;
        }
        m_options.progress(int((total - left) * 100 / total));
    }

    SqlConnection& m_source;
    const SnapshotOptions& m_options;
    QString m_error;
};

} // namespace

// The copy carries the register's pair identity; a snapshot gets one of its own, so that its
// files are never taken for the register's companions.
Outcome give_own_identity(const QString& zfq, const QString& edt) {
    SqlConnection connection;
    const QByteArray id = QUuid::createUuid().toRfc4122();
    bool ok = connection.open(sqlite_uri(zfq), SQLITE_OPEN_READWRITE) &&
              attach_database(connection, edt, "edt", false) &&
              connection.exec("PRAGMA main.journal_mode=MEMORY; PRAGMA edt.journal_mode=MEMORY;"
                              "PRAGMA main.synchronous=OFF; PRAGMA edt.synchronous=OFF; BEGIN");
    for (const char* schema : {"main", "edt"}) {
        SqlStatement update(connection.handle(), QByteArray("UPDATE ") + schema + ".pair SET id=?");
        update.bind_blob(1, id);
        ok = ok && update.run();
    }
    ok = ok && connection.exec("COMMIT");
    const Outcome outcome = ok ? Outcome() : Outcome::failure(connection.error());
    connection.close();
    return outcome;
}

namespace {

// Links the previous snapshot's files into the new folder when the register is as it was
// then and that snapshot is still whole.
bool link_previous(const SnapshotRecord& previous, const RegisterState& now, const QString& folder,
                   const QString& building) {
    if (previous.day.isEmpty() || !(previous.state == now))
        return false;
    const QDir old(QDir(folder).filePath(previous.day));
    if (QFileInfo(old.filePath(ZFQ)).size() != previous.snapshot_zfq_size ||
        QFileInfo(old.filePath(EDT)).size() != previous.snapshot_edt_size)
        return false;
    for (const QString& name : {ZFQ, EDT}) {
        const QString target = QDir(building).filePath(name);
        if (::link(QFile::encodeName(old.filePath(name)).constData(),
                   QFile::encodeName(target).constData()) != 0)
            return false;
    }
    return true;
}

qint64 snapshots_size(const QString& folder) {
    QSet<QPair<quint64, quint64>> counted; // hard links take their room once
    qint64 total = 0;
    const QStringList days = QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& day : days) {
        if (!snapshot_taken(day))
            continue;
        for (const QString& name : {ZFQ, EDT}) {
            struct stat info {};
            const QByteArray path = QFile::encodeName(QDir(folder).filePath(day + '/' + name));
            if (::stat(path.constData(), &info) == 0 &&
                !counted.contains({quint64(info.st_dev), quint64(info.st_ino)})) {
                counted.insert({quint64(info.st_dev), quint64(info.st_ino)});
                total += info.st_size;
            }
        }
    }
    return total;
}

void clear_interrupted_attempts(const QString& folder) {
    const QDir dir(folder);
    for (const QString& left : dir.entryList({QStringLiteral("*") + PARTIAL + QStringLiteral("*")},
                                             QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(dir.filePath(left)).removeRecursively();
}

} // namespace

QString snapshot_record_path(const QString& folder) {
    return QDir(folder).filePath(QStringLiteral(".xdgj-snapshot"));
}

bool snapshot_due(const QString& folder, const QDateTime& now) {
    const QString day = date_text(now);
    return !day.isEmpty() && QFileInfo::exists(QDir(folder).filePath(ZFQ)) &&
           !QFileInfo::exists(QDir(folder).filePath(day)) && !SnapshotStore(folder).has_day(day);
}

namespace {

// Whether the server holds a register yet (it is made when the main window first opens).
bool server_has_register(PgConnection& connection) {
    const ServerFields fields = server_fields(connection, ZFQ.chopped(4));
    return fields.ok() && !fields.fields.isEmpty();
}

bool day_folder_missing(const SnapshotOptions& options) {
    const QString day = date_text(options.now);
    return !day.isEmpty() && !QFileInfo::exists(QDir(options.folder).filePath(day)) &&
           !SnapshotStore(options.folder).has_day(day);
}

} // namespace

bool snapshot_due(const SnapshotOptions& options) {
    if (!options.server)
        return snapshot_due(options.folder, options.now);
    return day_folder_missing(options) && server_has_register(*options.server->connection);
}

namespace {

// Whether the disk has room for the day's copy of the server's register, estimated at
// `estimate` bytes: the copy is made whole in the folder first; a folder snapshot keeps it
// and must leave the margin free, the store takes the pages that changed (every one on its
// first day, as for a local register) and then drops the copy.
SnapshotResult check_server_room(const SnapshotOptions& options, qint64 estimate,
                                 SnapshotResult result) {
    const QStorageInfo disk(options.folder);
    if (options.free_space_margin < 0 || !disk.isValid())
        return result;
    qint64 after = qint64(options.free_space_margin * double(estimate));
    QString taken = QStringLiteral("已有的每日备份共占%1，都在文件夹“%2”中。")
                        .arg(megabytes(snapshots_size(options.folder)), options.folder);
    if (options.into_store) {
        const SnapshotStore store(options.folder);
        if (!store.days().isEmpty())
            after = estimate / 10;
        taken = QStringLiteral("快照库共占%1，在文件夹“%2”中。")
                    .arg(megabytes(store.bytes_on_disk()), store.folder());
    }
    if (disk.bytesAvailable() - estimate < after) {
        result.status = SnapshotResult::NoSpace;
        result.fail(QStringLiteral("磁盘空间不足，今日资料没有备份：备份需要%1，磁盘只剩%2。")
                        .arg(megabytes(estimate), megabytes(disk.bytesAvailable())) +
                    taken);
    }
    return result;
}

// The day's snapshot of a register on the server: a local pair written from one consistent
// read of it, in a folder that takes the day's name once the pair is complete and on the disk.
SnapshotResult make_server_snapshot(const SnapshotOptions& options) {
    SnapshotResult result;
    result.day = date_text(options.now);
    auto failed = [&](const QString& error) {
        result.status = SnapshotResult::Failed;
        result.fail(error);
        return result;
    };
    // Through a connection of this thread's own: the program's belongs to its windows.
    PgConnection::Opened opened = options.server->connect_again();
    if (!opened)
        return failed(opened.problem());
    if (!day_folder_missing(options) || !server_has_register(*opened.connection)) {
        result.status = SnapshotResult::NotDue;
        return result;
    }
    clear_interrupted_attempts(options.folder);
    // The room is checked before anything is written, as for a local register, against what
    // the server says the register takes.
    const ServerSize size = server_database_size(*opened.connection, ZFQ.chopped(4));
    if (!size)
        return failed(size.problem());
    result.estimated_bytes = size.bytes;
    if (SnapshotResult room = check_server_room(options, size.bytes, result); !room)
        return room;
    const QDir folder(options.folder);
    QTemporaryDir building(folder.filePath(result.day + PARTIAL + QStringLiteral("XXXXXX")));
    if (!building.isValid())
        return failed(QStringLiteral("%1：%2").arg(options.folder, building.errorString()));
    if (options.progress)
        options.progress(0);
    // With the text recognised in the scans, from the same read.
    const QDir built(building.path());
    const Outcome copied =
        scan_text::copy_server_register(*opened.connection, ZFQ.chopped(4), built.filePath(ZFQ));
    if (!copied)
        return failed(copied.problem());
    result.copied_bytes =
        QFileInfo(built.filePath(ZFQ)).size() + QFileInfo(built.filePath(EDT)).size();
    if (options.stop && options.stop->load()) {
        result.status = SnapshotResult::Stopped;
        result.fail(QString());
        return result;
    }
    sync_folder(building.path());
    if (options.into_store) {
        SnapshotResult taken = take_folder_into_store(building.path(), options);
        taken.estimated_bytes = result.estimated_bytes;
        taken.copied_bytes = result.copied_bytes;
        return taken;
    }
    const QString day_path = folder.filePath(result.day);
    if (!QDir().rename(building.path(), day_path))
        return failed(QStringLiteral("%1：%2").arg(day_path, system_reason()));
    building.setAutoRemove(false);
    sync_folder(options.folder);
    if (options.progress)
        options.progress(100);
    result.status = SnapshotResult::Taken;
    if (options.keep_days > 0 && QDir::current() == folder)
        prune_snapshots(options.now.date(), options.keep_days);
    return result;
}

} // namespace

SnapshotResult make_daily_snapshot(const SnapshotOptions& options) {
    SnapshotResult result;
    result.day = date_text(options.now);
    if (options.server)
        return make_server_snapshot(options);
    if (!snapshot_due(options))
        return result;
    const QDir folder(options.folder);
    auto failed = [&](SnapshotResult::Status status, const QString& error) {
        result.status = status;
        result.fail(error);
        return result;
    };

    // What an interrupted attempt left behind is no snapshot; it only takes room.
    clear_interrupted_attempts(options.folder);

    const qint64 register_size =
        QFileInfo(folder.filePath(ZFQ)).size() + QFileInfo(folder.filePath(EDT)).size();
    const QStorageInfo disk(options.folder);
    // The store needs room for what changed only; it looks for itself.
    if (!options.into_store && disk.isValid() &&
        disk.bytesAvailable() - register_size < qint64(options.free_space_margin * register_size))
        return failed(SnapshotResult::NoSpace,
                      QStringLiteral("磁盘空间不足，今日资料没有备份：备份需要%1，磁盘只剩%2。"
                                     "已有的每日备份共占%3，都在文件夹“%4”中。")
                          .arg(megabytes(register_size), megabytes(disk.bytesAvailable()),
                               megabytes(snapshots_size(options.folder)), options.folder));

    SqlConnection source;
    FieldList fields;
    // Opened for writing, so that a write a crash left half-done is rolled back first and
    // never lands in the snapshot; nothing is written through it. The checks of the files'
    // headers before the opening read them without a lock, so a save of the user's that is
    // being written at that moment can make them look wrong: a few tries tell that apart from
    // a damaged file.
    Outcome opened = Outcome::failure(QString());
    for (int attempt = 0; !opened && attempt < OPEN_ATTEMPTS; ++attempt) {
        if (attempt > 0)
            QThread::msleep(OPEN_RETRY_MS);
        opened = open_pair(pair_paths(folder.filePath(ZFQ)), false, source, fields);
    }
    if (!opened)
        return failed(SnapshotResult::Failed, opened.problem());
    if (options.into_store)
        return snapshot_into_store(source, options);

    QTemporaryDir building(folder.filePath(result.day + PARTIAL + QStringLiteral("XXXXXX")));
    if (!building.isValid())
        return failed(SnapshotResult::Failed,
                      QStringLiteral("%1：%2").arg(options.folder, building.errorString()));
    const QString zfq = QDir(building.path()).filePath(ZFQ);
    const QString edt = QDir(building.path()).filePath(EDT);

    const SnapshotRecord previous = read_record(snapshot_record_path(options.folder));
    RegisterState state;
    bool linked = false;
    if (begin_reading(source, options.stop)) {
        linked = read_register_state(source, options.folder, state) &&
                 link_previous(previous, state, options.folder, building.path());
        source.exec("COMMIT");
    }

    if (!linked) {
        PairCopier copier(source, options);
        Round round = Round::Changed;
        for (int n = 0; round == Round::Changed; ++n) {
            const bool holding = n >= options.rounds_before_holding;
            if (holding && !begin_reading(source, options.stop))
                return options.stop && options.stop->load()
                           ? failed(SnapshotResult::Stopped, QString())
                           : failed(SnapshotResult::Failed, source.error());
            round = copier.copy(zfq, edt, holding, state);
            if (holding)
                source.exec("COMMIT");
        }
        if (round == Round::Stopped)
            return failed(SnapshotResult::Stopped, QString());
        if (round != Round::Done)
            return failed(SnapshotResult::Failed, copier.error());
        if (const Outcome own = give_own_identity(zfq, edt); !own)
            return failed(SnapshotResult::Failed, own.problem());
    }
    source.close();

    const QString day_path = folder.filePath(result.day);
    if (!linked && (!sync_file(zfq) || !sync_file(edt)))
        return failed(SnapshotResult::Failed, QStringLiteral("%1：%2").arg(zfq, system_reason()));
    sync_folder(building.path());
    if (!QDir().rename(building.path(), day_path))
        return failed(SnapshotResult::Failed,
                      QStringLiteral("%1：%2").arg(day_path, system_reason()));
    building.setAutoRemove(false);
    sync_folder(options.folder);

    write_record(snapshot_record_path(options.folder),
                 {result.day, state, QFileInfo(QDir(day_path).filePath(ZFQ)).size(),
                  QFileInfo(QDir(day_path).filePath(EDT)).size()});
    result.status = linked ? SnapshotResult::Linked : SnapshotResult::Taken;
    if (options.keep_days > 0 && QDir::current() == folder)
        prune_snapshots(options.now.date(), options.keep_days);
    return result;
}

} // namespace korvane
