#include "core/engine/sqlite/SqlPair.h"

#include "core/engine/sqlite/BodyGrams.h"
#include "core/engine/sqlite/JournalGuard.h"
#include "core/engine/sqlite/SqlValues.h"
#include "core/engine/sqlite/WriteMark.h"
#include "core/platform/Register.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QUuid>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <sqlite3.h>

namespace korvane {

namespace {

// Long enough to ride out a short lock by another copy of the program, short enough that
// the window never seems to hang.
constexpr int kBusyTimeoutMs = 1000;

QString quoted(const QString& path) {
    return QStringLiteral("“%1”").arg(QFileInfo(path).fileName());
}

QString damaged_message(const QString& path) {
    return QStringLiteral("文件%1不是本程序的资料库或已损坏").arg(quoted(path));
}

quint32 big_endian(const unsigned char* bytes) {
    return (quint32(bytes[0]) << 24) | (quint32(bytes[1]) << 16) | (quint32(bytes[2]) << 8) |
           quint32(bytes[3]);
}

bool has_hot_journal(const QString& path) {
    return QFileInfo(path + QStringLiteral("-journal")).size() > 0;
}

// Checks the file's own header before SQLite touches it: the SQLite signature, a rollback
// (not WAL) format and, where the header records it, a file as long as its page count says.
// A file with a journal beside it is left to SQLite, which first puts it back in order.
// Gives an empty text when the file may be opened.
QString header_problem(const QString& path, bool read_only) {
    if (!read_only && has_hot_journal(path))
        return {};
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("无法读取文件%1：%2").arg(quoted(path), file.errorString());
    const QByteArray head = file.read(100);
    if (head.size() < 100 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return damaged_message(path);
    const auto* h = reinterpret_cast<const unsigned char*>(head.constData());
    const quint32 raw_page_size = (quint32(h[16]) << 8) | h[17];
    const quint32 page_size = raw_page_size == 1 ? 65536 : raw_page_size;
    if (page_size < 512 || page_size > 65536 || (page_size & (page_size - 1)) != 0)
        return damaged_message(path);
    if (h[18] != 1 || h[19] != 1)
        return damaged_message(path);
    if (big_endian(h + 92) == big_endian(h + 24)) {
        const quint64 pages = big_endian(h + 28);
        if (pages == 0 || quint64(file.size()) < pages * page_size)
            return damaged_message(path);
    }
    return {};
}

// A file that another tool switched to WAL is intact; the program's one transaction over
// both files needs the rollback journal, so it is switched back, which brings what the WAL
// holds into the file. Empty when the file is (now) in rollback mode.
QString left_wal_mode(const QString& path, bool read_only) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(20);
    file.close();
    if (head.size() < 20 || !head.startsWith(QByteArrayLiteral("SQLite format 3\0")) ||
        head[18] != 2 || head[19] != 2)
        return {};
    const QString refused =
        QStringLiteral("文件%1被其他程序改成了WAL日志方式，本程序需要改回原来的日志方式，但")
            .arg(quoted(path));
    if (read_only)
        return refused + QStringLiteral("这里只读取，不能改动它");
    SqlConnection connection;
    if (!connection.open(sqlite_uri(path), SQLITE_OPEN_READWRITE))
        return refused + QStringLiteral("无法打开：") + connection.error();
    sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
    SqlStatement mode(connection.handle(), "PRAGMA journal_mode=DELETE");
    if (mode.ok() && mode.next_row() && mode.column_text(0) == QLatin1String("delete"))
        return {};
    return refused + QStringLiteral("改不回来：") + connection.error();
}

bool pragma_value(SqlConnection& connection, const char* sql, qint64& value) {
    SqlStatement statement(connection.handle(), sql);
    if (!statement.ok() || !statement.next_row())
        return false;
    value = statement.column_int(0);
    return true;
}

// Checks application id and format version of one schema; empty when it is ours.
QString identity_problem(SqlConnection& connection, const char* schema, const QString& path) {
    qint64 application_id = 0;
    qint64 version = 0;
    if (!pragma_value(connection, QByteArray("PRAGMA ") + schema + ".application_id",
                      application_id) ||
        !pragma_value(connection, QByteArray("PRAGMA ") + schema + ".user_version", version))
        return damaged_message(path);
    if (application_id != kPairApplicationId || version < 1)
        return damaged_message(path);
    if (version > kPairFormatVersion)
        return QStringLiteral("文件%1由更新版本的程序建立，本程序不能打开").arg(quoted(path));
    return {};
}

bool read_pair_id(SqlConnection& connection, const char* schema, QByteArray& id) {
    SqlStatement statement(connection.handle(), QByteArray("SELECT id FROM ") + schema + ".pair");
    if (!statement.ok() || !statement.next_row())
        return false;
    id = statement.column_bytes(0);
    return id.size() == 16 && statement.step() == SQLITE_DONE;
}

bool read_fields(SqlConnection& connection, FieldList& fields) {
    SqlStatement statement(connection.handle(),
                           "SELECT no, name, type, max_length FROM main.fields ORDER BY no");
    if (!statement.ok())
        return false;
    fields.clear();
    int rc;
    while ((rc = statement.step()) == SQLITE_ROW) {
        if (statement.column_int(0) != fields.size() + 1)
            return false;
        fields.append({statement.column_text(1), int32_t(statement.column_int(2)),
                       int32_t(statement.column_int(3))});
    }
    return rc == SQLITE_DONE && field_list_problem(fields).isEmpty();
}

// Every column and table the field list promises must be there.
bool schema_matches(SqlConnection& connection, const FieldList& fields) {
    QByteArray columns = "SELECT id, pos, deleted";
    for (int no = 1; no <= fields.size(); ++no) {
        if (!fields[no - 1].is_large()) {
            columns += ", " + short_column(no);
        } else if (!SqlStatement(connection.handle(),
                                 "SELECT id, v FROM edt." + large_table(no) + " LIMIT 0")
                        .ok()) {
            return false;
        }
    }
    return SqlStatement(connection.handle(), columns + " FROM main.records LIMIT 0").ok();
}

bool set_safe_writing(SqlConnection& connection) {
    for (const char* schema : {"main", "edt"}) {
        SqlStatement mode(connection.handle(),
                          QByteArray("PRAGMA ") + schema + ".journal_mode=DELETE");
        if (!mode.ok() || !mode.next_row() || mode.column_text(0) != QLatin1String("delete"))
            return false;
        mode.finalize();
        if (!connection.exec(QByteArray("PRAGMA ") + schema + ".synchronous=EXTRA"))
            return false;
        qint64 level = 0;
        if (!pragma_value(connection, QByteArray("PRAGMA ") + schema + ".synchronous", level) ||
            level != 3)
            return false;
    }
    return true;
}

bool create_empty_file(const QString& path) {
    const QByteArray name = QFile::encodeName(path);
    ::unlink(name.constData());
    ::unlink((name + "-journal").constData());
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

bool sync_path(const QString& path, bool directory) {
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | (directory ? O_DIRECTORY : 0));
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
}

bool replace_file(const QString& from, const QString& to) {
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

bool attach_database(SqlConnection& connection, const QString& path, const char* schema,
                     bool read_only) {
    SqlStatement statement(connection.handle(), QByteArray("ATTACH DATABASE ? AS ") + schema);
    if (!statement.ok())
        return false;
    statement.bind_text(1, sqlite_uri(path, read_only));
    return statement.run();
}

QString PairPaths::zfq_name() const {
    return QFileInfo(zfq).fileName();
}

QString PairPaths::edt_name() const {
    return QFileInfo(edt).fileName();
}

PairPaths pair_paths(const QString& file) {
    QString base = QFileInfo(file).absoluteFilePath();
    if (base.endsWith(reg::kZfq, Qt::CaseInsensitive) ||
        base.endsWith(reg::kEdt, Qt::CaseInsensitive))
        base.chop(4);
    PairPaths paths;
    paths.zfq = base + reg::kZfq;
    paths.edt = base + reg::kEdt;
    paths.alias = QFileInfo(base).fileName();
    return paths;
}

QByteArray short_column(int field_no) {
    return "f" + QByteArray::number(field_no);
}

QByteArray large_table(int field_no) {
    return "f" + QByteArray::number(field_no);
}

QString field_list_problem(const FieldList& fields) {
    if (fields.isEmpty())
        return QStringLiteral("字段表为空");
    QSet<QString> names;
    for (const FieldDefinition& field : fields) {
        if (field.name.isEmpty())
            return QStringLiteral("字段名不能为空");
        if (names.contains(field.name))
            return QStringLiteral("字段名“%1”重复").arg(field.name);
        names.insert(field.name);
        const bool known = field.type == FIELD_TEXT || field.type == FIELD_DATETIME ||
                           field.type == FIELD_BYTES || field.type == FIELD_MEMO;
        if (!known)
            return QStringLiteral("字段“%1”的类型%2无效").arg(field.name).arg(field.type);
        if (field.type == FIELD_TEXT && field.max_length < 1)
            return QStringLiteral("字段“%1”的长度%2无效").arg(field.name).arg(field.max_length);
    }
    return {};
}

Outcome open_pair(const PairPaths& paths, bool read_only, SqlConnection& connection,
                  FieldList& fields) {
    connection.close();
    if (!QFileInfo(paths.zfq).isFile())
        return Outcome::failure(QStringLiteral("文件%1不存在").arg(quoted(paths.zfq)));
    if (!QFileInfo(paths.edt).isFile())
        return Outcome::failure(
            QStringLiteral("文件%1缺少配套文件%2").arg(quoted(paths.zfq), quoted(paths.edt)));
    // A journal that another file left here must not be played into these. A pair opened
    // only to be read (a snapshot, which is written without a journal of its own) is read as
    // it lies, whatever lies beside it: nothing in its folder is played, moved or written.
    if (!read_only) {
        const JournalCheck journals = set_aside_foreign_journals({paths.zfq, paths.edt});
        if (!journals)
            return journals;
    }
    for (const QString& path : {paths.zfq, paths.edt}) {
        if (QString problem = left_wal_mode(path, read_only); !problem.isEmpty())
            return Outcome::failure(problem);
        if (QString problem = header_problem(path, read_only); !problem.isEmpty())
            return Outcome::failure(problem);
    }
    auto refuse = [&](const QString& message) {
        connection.close();
        return Outcome::failure(message);
    };
    const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    const QByteArray as_it_lies = read_only ? "?immutable=1" : "";
    if (!connection.open(sqlite_uri(paths.zfq) + as_it_lies, flags))
        return refuse(
            QStringLiteral("无法打开文件%1：%2").arg(quoted(paths.zfq), connection.error()));
    sqlite3_busy_timeout(connection.handle(), kBusyTimeoutMs);
    QString problem = identity_problem(connection, "main", paths.zfq);
    if (!problem.isEmpty())
        return refuse(problem);
    bool attached = false;
    if (read_only) {
        SqlStatement attach(connection.handle(), "ATTACH DATABASE ? AS edt");
        attach.bind_text(1, sqlite_uri(paths.edt, true) + "&immutable=1");
        attached = attach.run();
    } else {
        attached = attach_database(connection, paths.edt, "edt", false);
    }
    if (!attached)
        return refuse(damaged_message(paths.edt));
    problem = identity_problem(connection, "edt", paths.edt);
    if (!problem.isEmpty())
        return refuse(problem);
    QByteArray main_id, edt_id;
    if (!read_pair_id(connection, "main", main_id) || !read_fields(connection, fields) ||
        !schema_matches(connection, fields))
        return refuse(damaged_message(paths.zfq));
    if (!read_pair_id(connection, "edt", edt_id))
        return refuse(damaged_message(paths.edt));
    if (main_id != edt_id)
        return refuse(QStringLiteral("文件%1不属于资料库%2，两个文件不是配套的")
                          .arg(quoted(paths.edt), quoted(paths.zfq)));
    // A search reads the index and then seeks its hits in the records table; with SQLite's
    // 2 MB default those pages are read from the system again at every search of a large
    // register. Sixteen megabytes per file keep them; the cache only grows as pages are read.
    if (!connection.exec("PRAGMA temp_store=MEMORY; PRAGMA main.cache_size=-16384;"
                         " PRAGMA edt.cache_size=-16384") ||
        !register_sql_functions(connection.handle()) ||
        !register_body_tokenizer(connection.handle()))
        return refuse(
            QStringLiteral("无法打开文件%1：%2").arg(quoted(paths.zfq), connection.error()));
    if (!read_only && !set_safe_writing(connection))
        return refuse(QStringLiteral("无法为文件%1设置安全的写入方式：%2")
                          .arg(quoted(paths.zfq), connection.error()));
    // A pair made by an earlier version gets its marks before its first write. On a disk
    // that takes no write it opens all the same: its writes fail anyway.
    if (!read_only)
        ensure_write_marks(connection);
    return {};
}

Outcome create_pair_files(const QString& zfq, const QString& edt, const FieldList& fields) {
    if (QString problem = field_list_problem(fields); !problem.isEmpty())
        return Outcome::failure(problem);
    auto fail = [&](const QString& reason) {
        return Outcome::failure(QStringLiteral("创建文件%1失败：%2").arg(quoted(zfq), reason));
    };
    if (!create_empty_file(zfq) || !create_empty_file(edt))
        return fail(QString::fromLocal8Bit(strerror(errno)));

    SqlConnection connection;
    if (!connection.open(sqlite_uri(zfq), SQLITE_OPEN_READWRITE) ||
        !attach_database(connection, edt, "edt", false))
        return fail(connection.error());
    // The new files are only moved into place once complete and flushed, so they need no
    // journal of their own while being written.
    QByteArray sql = "PRAGMA main.journal_mode=MEMORY; PRAGMA edt.journal_mode=MEMORY;"
                     "PRAGMA main.synchronous=OFF; PRAGMA edt.synchronous=OFF; BEGIN;";
    for (const char* schema : {"main", "edt"}) {
        sql += QByteArray("PRAGMA ") + schema +
               ".application_id=" + QByteArray::number(kPairApplicationId) + ";";
        sql += QByteArray("PRAGMA ") + schema +
               ".user_version=" + QByteArray::number(kPairFormatVersion) + ";";
        sql += QByteArray("CREATE TABLE ") + schema + ".pair(id BLOB NOT NULL);";
        sql += write_mark_schema_sql(schema);
    }
    sql += "CREATE TABLE main.fields(no INTEGER PRIMARY KEY, name TEXT NOT NULL,"
           " type INTEGER NOT NULL, max_length INTEGER NOT NULL);";
    QByteArray columns;
    for (int no = 1; no <= fields.size(); ++no) {
        if (fields[no - 1].is_large())
            sql += "CREATE TABLE edt." + large_table(no) + "(id INTEGER PRIMARY KEY, v BLOB);";
        else
            columns += ", " + short_column(no) + " TEXT";
    }
    sql += "CREATE TABLE main.records(id INTEGER PRIMARY KEY AUTOINCREMENT,"
           " pos INTEGER NOT NULL UNIQUE, deleted INTEGER NOT NULL DEFAULT 0" +
           columns + ");";
    // Finds marked records at once, and the first of them for renumbering.
    sql += "CREATE INDEX main.records_deleted ON records(pos) WHERE deleted = 1;";
    if (!connection.exec(sql))
        return fail(connection.error());

    const QByteArray pair_id = QUuid::createUuid().toRfc4122();
    for (const char* schema : {"main", "edt"}) {
        SqlStatement insert(connection.handle(),
                            QByteArray("INSERT INTO ") + schema + ".pair(id) VALUES(?)");
        insert.bind_blob(1, pair_id);
        if (!insert.run())
            return fail(connection.error());
    }
    SqlStatement insert(connection.handle(),
                        "INSERT INTO main.fields(no, name, type, max_length) VALUES(?,?,?,?)");
    for (int no = 1; no <= fields.size(); ++no) {
        insert.bind_int(1, no);
        insert.bind_text(2, fields[no - 1].name.toUtf8());
        insert.bind_int(3, fields[no - 1].type);
        insert.bind_int(4, fields[no - 1].max_length);
        if (!insert.run())
            return fail(connection.error());
    }
    insert.finalize();
    if (!connection.exec("COMMIT"))
        return fail(connection.error());
    connection.close();
    return {};
}

PairPaths staging_paths(const PairPaths& paths) {
    PairPaths staged = paths;
    staged.zfq += QStringLiteral(".tmp");
    staged.edt += QStringLiteral(".tmp");
    return staged;
}

Outcome move_pair_into_place(const PairPaths& staged, const PairPaths& target, bool flush) {
    if (flush && (!sync_path(staged.zfq, false) || !sync_path(staged.edt, false)))
        return Outcome::failure(
            QStringLiteral("写入文件%1失败：%2")
                .arg(quoted(target.zfq), QString::fromLocal8Bit(strerror(errno))));
    // A journal left by the replaced files would be played back into the new ones.
    for (const QString& path : {target.zfq, target.edt}) {
        QFile::remove(path + QStringLiteral("-journal"));
        // Without the flush nothing is promised about a crash, and renaming over an existing
        // file makes the file system write the new one out at once, which is the wait the
        // caller chose to do without.
        if (!flush)
            QFile::remove(path);
    }
    if (!replace_file(staged.zfq, target.zfq) || !replace_file(staged.edt, target.edt))
        return Outcome::failure(
            QStringLiteral("无法建立文件%1：%2")
                .arg(quoted(target.zfq), QString::fromLocal8Bit(strerror(errno))));
    if (flush)
        sync_path(QFileInfo(target.zfq).absolutePath(), true);
    return {};
}

void remove_pair_files(const PairPaths& paths) {
    for (const QString& path : {paths.zfq, paths.edt}) {
        QFile::remove(path);
        QFile::remove(path + QStringLiteral("-journal"));
    }
}

} // namespace korvane
