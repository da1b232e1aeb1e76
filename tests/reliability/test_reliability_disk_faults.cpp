#include "FaultVfs.h"
#include "RegisterModel.h"
#include "ToolsFixture.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/RecordHistory.h"
#include "core/export/GridExport.h"
#include "core/platform/IniFile.h"
#include "core/platform/Values.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/SnapshotCopy.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/Snapshots.h"
#include "core/stores/Stores.h"
#include "gui/app/Application.h"
#include "gui/main_window/InfoBox.h"
#include "support/MainWindowParts.h"
#include "support/Mounts.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

using namespace korvane;
using namespace korvane::test;

namespace {

// The files the program rewrites, each by the action that rewrites it.
enum class Rewrite { Settings, TempDoc, Description };
// What a start finds in the folder.
// What lies beside a crashed write's journal when the program starts again.
enum class Beside {
    CrashedRegister,   // the register the journal was written for
    SnapshotCopy,      // the day's snapshot, copied over it by hand
    CopyOfTheSameLook, // a copy that went its own way, its first pages as the journal saved them
};
// What a start finds in the folder.
enum class Leftover {
    EmptyLock,
    LockOfAnotherHost,
    LockOfAnEndedProcess,
    RunningCopy,
    // No space for data is left, yet the program must start; with NoRoomForAFile not even a new
    // file can be made, and the start is refused.
    FullDisk,
    NoRoomForAFile,
    ReadOnlyWithLock,
    ReadOnlyWithoutLock
};

const QString RUNNING = QStringLiteral("Korvane 已经打开，请使用已打开的窗口。");
// Only a part of the message, searched for with contains(), so the rest of its wording may change.
const QString FOREIGN_JOURNAL = QStringLiteral("不属于它的日志文件");

// The system's own words for the error number, so that the test follows the wording of the machine
// it runs on.
QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// Both ends are included: documents(4, 6) gives 4, 5 and 6. The number appears in title, reference
// and body, so a mix-up of records shows.
QList<Doc> documents(int from, int to) {
    QList<Doc> docs;
    for (int i = from; i <= to; ++i)
        docs.append({QStringLiteral("文件%1").arg(i),
                     QStringLiteral("%1号").arg(i),
                     QStringLiteral("正文%1").arg(i).toUtf8(),
                     {}});
    return docs;
}

QStringList titles(RecordDatabase& db) {
    QStringList found;
    for (db.go_first(); !db.at_end(); db.skip_records())
        found.append(db.read_text(reg::TITLE));
    return found;
}

// Hidden files are included and the names are sorted, so two results can be compared as lists.
QStringList matching(const QString& pattern) {
    return QDir::current().entryList({pattern}, QDir::Files | QDir::Hidden, QDir::Name);
}

// Saves a document in a child process that dies at the first write to the file named by
// crash_at: the journals of both files are complete and the files before it have been
// written, what a power cut in the middle of saving leaves. With a record number the save
// changes that record, otherwise it adds one.
void crash_while_saving(const Doc& doc, const char* crash_at = ".edt", int record_no = 0) {
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        FaultVfs::install();
        RecordDatabase db;
        if (db.open_database(QStringLiteral("xdgj.zfq"))) {
            FaultVfs::arm(FaultVfs::Call::DatabaseWrite, 1, false, FaultVfs::Result::Crash,
                          crash_at);
            if (record_no > 0) {
                db.go_to_record(record_no);
                db.modify_record(document_record(doc));
            } else {
                add_document(db, doc);
            }
        }
        ::_exit(1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY2(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL, "the writer was not killed");
    const QString journal = QStringLiteral("xdgj") + QLatin1String(crash_at) + "-journal";
    QVERIFY2(QFileInfo(journal).size() > 0, qPrintable(journal));
}

// Does what rewrites the file; the second time with a new value.
void rewrite_file(Rewrite rewrite, AppContext& ctx, MainWindow& main, int round) {
    switch (rewrite) {
    case Rewrite::Settings: // what moving the main window writes
        ctx.settings().write_int(QStringLiteral("窗口z"), QStringLiteral("窗口.z"), 100 + round);
        break;
    case Rewrite::TempDoc:
        ctx.state.current_record_no = int16_t(round);
        main.refresh_display();
        QVERIFY(info_box(main)->text().contains(QStringLiteral("文件%1").arg(round)));
        break;
    case Rewrite::Description:
        trigger(main, "DescriptionItem");
        QVERIFY(info_box(main)->text().startsWith(QStringLiteral("机关单位Korvane 软件说明")));
        break;
    }
}

mode_t mode_of(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_mode & 07777 : 0;
}

} // namespace

Q_DECLARE_METATYPE(Rewrite)
Q_DECLARE_METATYPE(Leftover)
Q_DECLARE_METATYPE(Beside)

// The failures a user meets on a real disk: a full disk, a read-only folder, the lock files
// that crashes and other computers leave, and a crashed write's journal beside a register
// restored from a snapshot.
class TestDiskFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before each data row, so no row sees the files or messages of another.
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void emptying_the_bin_on_a_full_disk();
    void full_disk_leaves_the_old_file_whole_data();
    void full_disk_leaves_the_old_file_whole();
    void written_files_are_owner_only_data();
    void written_files_are_owner_only();
    void export_goes_where_it_is_asked_data();
    void export_goes_where_it_is_asked();
    void csv_cells_a_spreadsheet_would_run_are_guarded_data();
    void csv_cells_a_spreadsheet_would_run_are_guarded();
    void start_with_a_leftover_lock_data();
    void start_with_a_leftover_lock();
    void snapshot_on_a_disk_that_fills_data();
    void snapshot_on_a_disk_that_fills();
    void store_day_on_a_refusing_disk_data();
    void store_day_on_a_refusing_disk();
    void killed_restore_leaves_nothing_behind_data();
    void killed_restore_leaves_nothing_behind();
    void snapshot_with_a_journal_beside_it_data();
    void snapshot_with_a_journal_beside_it();
    void snapshot_with_a_zeroed_page_data();
    void snapshot_with_a_zeroed_page();
    void journal_of_a_crashed_write_data();
    void journal_of_a_crashed_write();

private:
    std::unique_ptr<TestApp> app;
};

// The bin emptied on a disk with no room left (its journal cannot be written): a clear
// message, and the bin and the register as they were; with room again it empties.
void TestDiskFaults::emptying_the_bin_on_a_full_disk() {
    FullDisk disk(app->dir.path());
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    make_register(app->ctx, documents(1, 3));
    RecordDatabase& db = app->ctx.db;
    QVERIFY(open_register(db).ok());
    RecordHistory history(db);
    QVERIFY(history.available());
    for (int round = 0; round < 2; ++round) {
        db.go_first();
        QVERIFY2(db.delete_and_purge(db.record_key()), qPrintable(db.last_error()));
    }
    const size_t entries = history.recent_history().entries.size();

    QVERIFY(disk.fill());
    const Outcome refused = history.empty_bin();
    QVERIFY(!refused.ok());
    QVERIFY2(refused.problem().contains(QStringLiteral("xdgj.zfq")), qPrintable(refused.problem()));
    QCOMPARE(history.bin_entries().entries.size(), size_t(2));
    QCOMPARE(history.recent_history().entries.size(), entries);
    QCOMPARE(titles(db), QStringList{QStringLiteral("文件3")});

    disk.make_room();
    QVERIFY2(history.empty_bin().ok(), qPrintable(db.last_error()));
    QVERIFY(history.bin_entries().entries.empty());
    QCOMPARE(history.recent_history().entries.size(), entries + 2);
}

void TestDiskFaults::full_disk_leaves_the_old_file_whole_data() {
    QTest::addColumn<Rewrite>("rewrite");
    QTest::addColumn<QString>("file");
    QTest::newRow("window moved") << Rewrite::Settings << QStringLiteral("peizi.ini");
    QTest::newRow("record shown") << Rewrite::TempDoc << QStringLiteral("temp.doc");
    QTest::newRow("description shown") << Rewrite::Description << QStringLiteral("说明.txt");
}

void TestDiskFaults::full_disk_leaves_the_old_file_whole() {
    QFETCH(Rewrite, rewrite);
    QFETCH(QString, file);
    FullDisk disk(app->dir.path());
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    make_register(app->ctx, documents(1, 2));
    auto main = make_main_window(app->ctx);
    const QString path = app->path(file);
    const IniFile settings = app->ctx.settings();
    auto act = [&](int round) { rewrite_file(rewrite, app->ctx, *main, round); };
    if (rewrite == Rewrite::Settings)
        write_file(path, "[软盘]\n软盘.路径 = /media/usb\n\n[窗口z]\n窗口.z = 50\n");
    if (rewrite == Rewrite::TempDoc)
        act(1);
    const bool existed = QFile::exists(path);
    const QByteArray before = file_bytes(path);

    QVERIFY(disk.fill());
    act(2);
    QCOMPARE(QFile::exists(path), existed);
    QCOMPARE(file_bytes(path), before);
    QCOMPARE(matching(QStringLiteral("*.new-*")), QStringList());

    // With room again the whole new file is written.
    disk.make_room();
    act(2);
    switch (rewrite) {
    case Rewrite::Settings:
        QCOMPARE(settings.read(QStringLiteral("软盘"), QStringLiteral("软盘.路径"), {}),
                 QStringLiteral("/media/usb"));
        QCOMPARE(settings.read_int(QStringLiteral("窗口z"), QStringLiteral("窗口.z"), 0), 102);
        break;
    case Rewrite::TempDoc:
        QCOMPARE(file_bytes(path), QByteArray("正文2"));
        break;
    case Rewrite::Description:
        QCOMPARE(QString::fromUtf8(file_bytes(path)), info_box(*main)->text());
        break;
    }
    app->ctx.db.close_all_databases();
}

// In a folder that others may read, with the usual umask, a file the program makes or
// replaces is its owner's alone.
void TestDiskFaults::written_files_are_owner_only_data() {
    QTest::addColumn<Rewrite>("rewrite");
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("existed"); // a file left by an earlier version, readable by all
    for (bool existed : {false, true}) {
        const char* how = existed ? "replaced" : "new";
        QTest::addRow("settings, %s", how) << Rewrite::Settings << "peizi.ini" << existed;
        QTest::addRow("record shown, %s", how) << Rewrite::TempDoc << "temp.doc" << existed;
    }
    // One that is there already is the user's to keep: the program only reads it.
    QTest::addRow("description, new") << Rewrite::Description << "说明.txt" << false;
}

void TestDiskFaults::written_files_are_owner_only() {
    QFETCH(Rewrite, rewrite);
    QFETCH(QString, file);
    QFETCH(bool, existed);
    const mode_t umask_before = ::umask(022);
    QVERIFY(QFile::setPermissions(
        app->dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup |
                             QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther));
    make_register(app->ctx, documents(1, 2));
    auto main = make_main_window(app->ctx);
    const QString path = app->path(file);
    if (existed) {
        write_file(path, "[窗口z]\n窗口.z = 50\n");
        QVERIFY(QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner |
                                                QFile::ReadGroup | QFile::ReadOther));
    } else {
        QFile::remove(path);
    }
    rewrite_file(rewrite, app->ctx, *main, 1);
    ::umask(umask_before);
    QVERIFY(QFile::exists(path));
    QCOMPARE(mode_of(path), mode_t(0600));
    app->ctx.db.close_all_databases();
}

// A name as long as the file system allows, and a name that is a link to the real file: the
// export goes there whole, and the link stays a link.
void TestDiskFaults::export_goes_where_it_is_asked_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("through_a_link");
    QTest::newRow("250 bytes") << QString(245, QLatin1Char('a')) + QStringLiteral(".csv") << false;
    QTest::newRow("81 Chinese characters")
        << QString(81, QChar(0x6587)) + QStringLiteral(".xlsx") << false;
    QTest::newRow("link to the file") << QStringLiteral("台账.csv") << true;
}

void TestDiskFaults::export_goes_where_it_is_asked() {
    QFETCH(QString, name);
    QFETCH(bool, through_a_link);
    struct Rows : GridRows {
        int row_count() const override { return 2; }
        // The second holds a NUL, as a body brought in from another program may.
        QVariant value(int row, int) const override {
            return QStringLiteral("行%1").arg(row) +
                   (row == 2 ? QChar(0) + QStringLiteral("之后") : QString());
        }
    } rows;
    const GridSource grid{&rows, {QStringLiteral("文  件  名")}};
    QVERIFY(QDir().mkdir(QStringLiteral("real")));
    const QString real = QStringLiteral("real/") + name;
    write_file(real, "old");
    QString chosen = real;
    if (through_a_link) {
        chosen = name;
        QVERIFY(QFile::link(QDir::current().absoluteFilePath(real), chosen));
    }
    const ExportOutcome written = export_grid(grid, chosen);
    QVERIFY2(written.ok(), qPrintable(written.problem()));
    QVERIFY(file_bytes(real).size() > 10);
    QByteArray text = file_bytes(real);
    if (name.endsWith(QLatin1String(".xlsx"))) {
        QProcess unzip;
        unzip.start(QStringLiteral("python3"),
                    {QStringLiteral("-c"),
                     QStringLiteral("import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]);"
                                    " sys.stdout.buffer.write(b''.join(z.read(n) for n in"
                                    " z.namelist() if n.startswith('xl/')))"),
                     real});
        QVERIFY(unzip.waitForFinished());
        text = unzip.readAllStandardOutput();
    }
    QVERIFY(text.contains(QStringLiteral("行2").toUtf8()));
    QVERIFY2(text.contains(QStringLiteral("之后").toUtf8()), "the text after a NUL is kept");
    QCOMPARE(QFileInfo(chosen).isSymLink(), through_a_link);
    QCOMPARE(matching(QStringLiteral("*.new-*")), QStringList());
    QCOMPARE(QDir(QStringLiteral("real")).entryList(QDir::Files | QDir::Hidden), QStringList{name});
}

void TestDiskFaults::csv_cells_a_spreadsheet_would_run_are_guarded_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("command") << QStringLiteral("=cmd|' /C calc'!A0")
                             << QByteArray("'=cmd|' /C calc'!A0");
    QTest::newRow("plus") << QStringLiteral("+1+1") << QByteArray("'+1+1");
    QTest::newRow("minus") << QStringLiteral("-2+3") << QByteArray("'-2+3");
    QTest::newRow("at") << QStringLiteral("@SUM(A1:A2)") << QByteArray("'@SUM(A1:A2)");
    QTest::newRow("tab") << QStringLiteral("\t=1") << QByteArray("'\t=1");
    QTest::newRow("carriage return") << QStringLiteral("\r=1") << QByteArray("\"'\r=1\"");
    QTest::newRow("comma after a formula") << QStringLiteral("=1,2") << QByteArray("\"'=1,2\"");
    QTest::newRow("plain text") << QStringLiteral("关于=的通知")
                                << QStringLiteral("关于=的通知").toUtf8();
    QTest::newRow("number") << QStringLiteral("2024") << QByteArray("2024");
}

void TestDiskFaults::csv_cells_a_spreadsheet_would_run_are_guarded() {
    QFETCH(QString, value);
    QFETCH(QByteArray, field);
    struct Rows : GridRows {
        QString held;
        int row_count() const override { return 1; }
        QVariant value(int, int) const override { return held; }
    } rows;
    rows.held = value;
    // The column titles are the program's own and stay as they are.
    const GridSource grid{&rows, {QStringLiteral("-标题")}};
    QCOMPARE(grid_csv(grid), QByteArray("\xEF\xBB\xBF-标题\r\n") + field + "\r\n");
}

void TestDiskFaults::start_with_a_leftover_lock_data() {
    QTest::addColumn<Leftover>("leftover");
    QTest::addColumn<QString>("says"); // empty: the program starts
    QTest::addColumn<int>("error");    // the system's reason the message gives
    QTest::newRow("empty lock of a power cut") << Leftover::EmptyLock << QString() << 0;
    QTest::newRow("lock of another computer") << Leftover::LockOfAnotherHost << QString() << 0;
    QTest::newRow("lock of an ended run") << Leftover::LockOfAnEndedProcess << QString() << 0;
    QTest::newRow("full disk") << Leftover::FullDisk << QString() << 0;
    QTest::newRow("copy running in another process") << Leftover::RunningCopy << RUNNING << 0;
    QTest::newRow("no room for the lock file")
        << Leftover::NoRoomForAFile << QStringLiteral("磁盘已满") << ENOSPC;
    QTest::newRow("read-only folder with a lock file")
        << Leftover::ReadOnlyWithLock << QStringLiteral("不能写入") << EROFS;
    QTest::newRow("read-only folder")
        << Leftover::ReadOnlyWithoutLock << QStringLiteral("不能写入") << EROFS;
}

void TestDiskFaults::start_with_a_leftover_lock() {
    QFETCH(Leftover, leftover);
    QFETCH(QString, says);
    QFETCH(int, error);
    const QString lock = app->path(QStringLiteral("korvane.lock"));
    // Set only in the cases that need a mount, and declared outside the switch so that the mount
    // lasts for the whole test.
    std::optional<FullDisk> full;
    std::optional<ReadOnlyFolder> read_only;
    QProcess holder;
    switch (leftover) {
    case Leftover::EmptyLock:
        write_file(lock, {});
        break;
    case Leftover::LockOfAnotherHost:
        // Process 1 always runs on this machine too, so the row passes only if the host name is
        // taken into account and not the process number alone.
        write_file(lock, "1\nkorvane\nanother-office-pc\n");
        break;
    case Leftover::LockOfAnEndedProcess: {
        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForFinished());
        write_file(lock, QByteArray::number(ended.processId()) + "\nkorvane\n" +
                             QSysInfo::machineHostName().toUtf8() + '\n');
        break;
    }
    case Leftover::RunningCopy:
        holder.start(QStringLiteral(LOCK_HOLDER), {app->dir.path()});
        // The holder prints its line once it has the lock; starting the program earlier would be a
        // race that the program could win.
        QVERIFY(holder.waitForReadyRead());
        QCOMPARE(holder.readLine(), QByteArray("locked\n"));
        break;
    case Leftover::FullDisk:
    case Leftover::NoRoomForAFile:
        full.emplace(app->dir.path());
        if (!full->mounted())
            QSKIP(qPrintable(full->error()));
        // Using up the space comes first for both rows; the row without room for a file then uses
        // up the files as well.
        QVERIFY(full->fill());
        if (leftover == Leftover::NoRoomForAFile)
            QVERIFY(full->fill_files());
        break;
    case Leftover::ReadOnlyWithLock:
    case Leftover::ReadOnlyWithoutLock:
        read_only.emplace(app->dir.path());
        if (!read_only->mounted())
            QSKIP(qPrintable(read_only->error()));
        // The lock file has to be written while the folder still accepts writes.
        if (leftover == Leftover::ReadOnlyWithLock)
            write_file(lock, {});
        QVERIFY2(read_only->make_read_only(), qPrintable(read_only->error()));
        break;
    }

    {
        // The block ends this Application before the last step starts another one on the same
        // context.
        Application korvane(app->ctx);
        const bool started = korvane.start();
        if (says.isEmpty()) {
            QVERIFY(started);
            QVERIFY(korvane.login_window() != nullptr);
            // Other messages are allowed at a successful start; only an error or the notice of a
            // running copy fails the row.
            for (const TestMessageBox::Shown& shown : app->message_box.shown)
                QVERIFY2(shown.style != MB_ICONERROR && shown.text != RUNNING,
                         qPrintable(shown.text));
            return;
        }
        QVERIFY(!started);
        QCOMPARE(korvane.login_window(), nullptr);
        // One cause must give one message, not a second one from a later step of the start.
        QCOMPARE(app->message_box.shown.size(), 1);
        const QString text = app->message_box.shown[0].text;
        QVERIFY2(text.contains(says), qPrintable(text));
        // A failed write to the folder must name both the folder and the system's reason. The
        // running copy has neither, so its row gives 0.
        if (error) {
            QVERIFY2(text.contains(QDir(app->dir.path()).absolutePath()), qPrintable(text));
            QVERIFY2(text.contains(reason(error)), qPrintable(text));
        }
    }
    // The lock goes with the process that held it, however it ends.
    if (leftover == Leftover::RunningCopy) {
        // Killed without a chance to tidy up, so this start succeeds only if the lock does not
        // depend on the holder's clean exit.
        holder.kill();
        QVERIFY(holder.waitForFinished());
        Application korvane(app->ctx);
        QVERIFY(korvane.start());
    }
}

void TestDiskFaults::snapshot_on_a_disk_that_fills_data() {
    QTest::addColumn<double>("margin");
    QTest::addColumn<int>("status");
    QTest::newRow("refused before copying") << 1.0 << int(SnapshotResult::NoSpace);
    // Without the check of the free space the copy itself meets the full disk.
    QTest::newRow("disk full during the copy") << -1.0 << int(SnapshotResult::Failed);
}

// The day's snapshot on a disk without room for it: nothing is left that looks like a
// snapshot, the register is untouched and the next start tries again.
void TestDiskFaults::snapshot_on_a_disk_that_fills() {
    QFETCH(double, margin);
    QFETCH(int, status);
    FullDisk disk(app->dir.path());
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    {
        // About half the disk, so a second copy cannot fit.
        RecordDatabase db;
        QVERIFY(open_register(db).ok());
        // Starts as one empty value per field. Fields are numbered from 1, hence the - 1 in the
        // indexes below.
        QList<QVariant> record(reg::FIELD_COUNT);
        for (int n = 1; n <= 60; ++n) {
            record[reg::TITLE - 1] = QStringLiteral("文件%1").arg(n);
            // 60 bodies of 4000 bytes make 240000 bytes. The letter changes with the record: b for
            // 1, c for 2, and a again for 26.
            record[reg::BODY - 1] = QByteArray(4000, char('a' + n % 26));
            QVERIFY(db.add_record(record));
        }
    }
    // Taken after the database is closed, so that it lists the folder at rest. The same list
    // afterwards means that no partial copy stayed, under whatever name.
    const QStringList entries = QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    const QByteArray zfq = file_bytes(QStringLiteral("xdgj.zfq"));
    const QByteArray edt = file_bytes(QStringLiteral("xdgj.edt"));

    SnapshotOptions options;
    options.folder = QDir::currentPath();
    options.now = QDateTime(QDate(2026, 12, 13), QTime(9, 0));
    options.free_space_margin = margin;
    const SnapshotResult result = make_daily_snapshot(options);
    QCOMPARE(int(result.status), status);
    QVERIFY(!result.problem().isEmpty());
    QCOMPARE(QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot), entries);
    QCOMPARE(file_bytes(QStringLiteral("xdgj.zfq")), zfq);
    QCOMPARE(file_bytes(QStringLiteral("xdgj.edt")), edt);
    // A failed attempt must not count as the day's snapshot, or the register would go without one
    // until the next day.
    QVERIFY(snapshot_due(options.folder, options.now));
}

void TestDiskFaults::store_day_on_a_refusing_disk_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<double>("margin");
    QTest::newRow("disk full, refused before reading") << true << 1.0;
    // Without the check of the free space the day's pack meets the full disk.
    QTest::newRow("disk full while writing") << true << -1.0;
    QTest::newRow("read-only disk") << false << 1.0;
}

// A day of the snapshot store on a disk that takes nothing more: no day is listed, the
// register is untouched, the days before are rebuilt as they were, and on a disk with room
// again the next start makes the day.
void TestDiskFaults::store_day_on_a_refusing_disk() {
    QFETCH(bool, full);
    QFETCH(double, margin);
    std::optional<FullDisk> disk;
    std::optional<ReadOnlyFolder> read_only;
    if (full)
        disk.emplace(app->dir.path());
    else
        read_only.emplace(app->dir.path());
    TmpfsMount& mount = full ? static_cast<TmpfsMount&>(*disk) : *read_only;
    if (!mount.mounted())
        QSKIP(qPrintable(mount.error()));
    QList<QVariant> record(reg::FIELD_COUNT);
    {
        RecordDatabase db;
        QVERIFY(open_register(db).ok());
        for (int n = 1; n <= 12; ++n) {
            record[reg::TITLE - 1] = QStringLiteral("文件%1").arg(n);
            record[reg::BODY - 1] = QByteArray(2000, char('a' + n % 26));
            QVERIFY(db.add_record(record));
        }
    }
    const QDateTime first(QDate(2026, 12, 13), QTime(9, 0));
    QVERIFY2(take_daily_snapshot(first, true),
             qPrintable(QString::number(QFileInfo(QStringLiteral("xdgj.edt")).size())));
    const QByteArray zfq_then = file_bytes(QStringLiteral("xdgj.zfq"));
    const QByteArray edt_then = file_bytes(QStringLiteral("xdgj.edt"));
    {
        RecordDatabase db;
        QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
        record[reg::TITLE - 1] = QStringLiteral("新文件");
        QVERIFY(db.add_record(record));
    }
    if (full)
        QVERIFY(disk->fill());
    else
        QVERIFY2(read_only->make_read_only(), qPrintable(read_only->error()));
    const QByteArray zfq = file_bytes(QStringLiteral("xdgj.zfq"));
    const QByteArray edt = file_bytes(QStringLiteral("xdgj.edt"));

    SnapshotOptions options;
    options.folder = QDir::currentPath();
    options.now = first.addDays(1);
    options.into_store = true;
    options.free_space_margin = margin;
    const SnapshotResult result = make_daily_snapshot(options);
    QCOMPARE(result.status, margin > 0 && full ? SnapshotResult::NoSpace : SnapshotResult::Failed);
    QVERIFY(!result.made());
    QVERIFY(!result.problem().isEmpty());
    const SnapshotStore store(options.folder);
    QCOMPARE(store.days(), QStringList{date_text(first)});
    // Nothing half written is left: the first day's pack alone.
    QCOMPARE(QDir(store.packs_folder()).entryList(QDir::Files | QDir::Hidden).size(), 1);
    QCOMPARE(file_bytes(QStringLiteral("xdgj.zfq")), zfq);
    QCOMPARE(file_bytes(QStringLiteral("xdgj.edt")), edt);
    QVERIFY(snapshot_due(options.folder, options.now));
    QTemporaryDir elsewhere; // off the refusing disk
    QVERIFY(rebuild_snapshot_day(date_text(first), elsewhere.path()));
    QCOMPARE(file_bytes(elsewhere.filePath(QStringLiteral("xdgj.zfq"))), zfq_then);
    QCOMPARE(file_bytes(elsewhere.filePath(QStringLiteral("xdgj.edt"))), edt_then);
    if (!full)
        return;
    disk->make_room();
    QVERIFY(make_daily_snapshot(options).made());
    QTemporaryDir second;
    QVERIFY(rebuild_snapshot_day(date_text(options.now), second.path()));
    QCOMPARE(file_bytes(second.filePath(QStringLiteral("xdgj.zfq"))), zfq);
}

// A restore (or import) killed at any step of putting the new pair in place: the next start
// makes the day's snapshot of a whole register without a false alarm, and what the restore
// had made on the way (the import's copy, the incoming pair, a half-written "恢复前" folder)
// is gone.
void TestDiskFaults::killed_restore_leaves_nothing_behind_data() {
    QTest::addColumn<int>("renames");   // of the swap's four, how many were made
    QTest::addColumn<bool>("restored"); // which register the start then works on
    for (int renames = 0; renames <= 4; ++renames)
        QTest::addRow("after %d of the swap's renames", renames) << renames << (renames == 4);
}

void TestDiskFaults::killed_restore_leaves_nothing_behind() {
    QFETCH(int, renames);
    QFETCH(bool, restored);
    make_register(app->ctx, documents(1, 3));
    app->ctx.db.close_all_databases();
    make_register_file(QStringLiteral("xdgj2.zfq"), documents(11, 12));
    for (const char* file : {"xdgj_import.zfq", "xdgj_import.edt", "xdgj2.zfq.tmp", "xdgj2.edt.tmp",
                             "xdgj2.zfq-journal"})
        write_file(QString::fromLatin1(file), QByteArray(4096, 'x'));
    const QString partial = QStringLiteral("2026年12月14日 恢复前 103205.partial-Ab3dE");
    QVERIFY(QDir().mkdir(partial));
    write_file(partial + QStringLiteral("/xdgj.zfq"), QByteArray(4096, 'y'));
    if (renames < 4)
        QFile::remove(QStringLiteral("xdgj2.zfq-journal")); // the swap's own files only
    const QList<std::pair<QString, QString>> swap = {{"xdgj.zfq", "xdgj-old.zfq"},
                                                     {"xdgj.edt", "xdgj-old.edt"},
                                                     {"xdgj2.zfq", "xdgj.zfq"},
                                                     {"xdgj2.edt", "xdgj.edt"}};
    for (int i = 0; i < renames; ++i)
        QVERIFY(QFile::rename(swap[i].first, swap[i].second));

    {
        Application korvane(app->ctx);
        QVERIFY(korvane.start());
        QTRY_VERIFY(!korvane.snapshot().running());
        // Only the first start's hint: nothing about the register or the snapshot.
        QStringList told;
        for (const TestMessageBox::Shown& shown : app->message_box.shown)
            told.append(shown.text);
        QCOMPARE(told, QStringList{QStringLiteral("第一次使用密码为空直接回车即可")});
    }
    const QStringList left =
        QDir::current().entryList({QStringLiteral("xdgj2*"), QStringLiteral("xdgj-old*"),
                                   QStringLiteral("xdgj_import*"), QStringLiteral("*.partial-*")},
                                  QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    QCOMPARE(left, QStringList());
    RecordDatabase db;
    const StoreResult opened = open_register(db);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    QStringList expected;
    for (const Doc& doc : restored ? documents(11, 12) : documents(1, 3))
        expected.append(doc.title);
    QCOMPARE(titles(db), expected);
}

// A snapshot folder with a journal beside one of its files (garbage, or the journal of a
// crashed write of another file copied there): the snapshot is offered and restored as it
// lies, and nothing in its folder is played, moved or written.
void TestDiskFaults::snapshot_with_a_journal_beside_it_data() {
    QTest::addColumn<QString>("journal");
    QTest::addColumn<bool>("garbage");
    QTest::newRow("garbage beside the main file") << QStringLiteral("xdgj.zfq-journal") << true;
    QTest::newRow("another file's journal beside the companion")
        << QStringLiteral("xdgj.edt-journal") << false;
}

void TestDiskFaults::snapshot_with_a_journal_beside_it() {
    QFETCH(QString, journal);
    QFETCH(bool, garbage);
    make_register(app->ctx, documents(1, 3));
    app->ctx.db.close_all_databases();
    const QDateTime snapshot_day(QDate(2026, 12, 1), QTime(9, 0));
    QVERIFY(take_daily_snapshot(snapshot_day));
    const QString snapshot = date_text(snapshot_day);
    {
        RecordDatabase db;
        QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
        for (const Doc& doc : documents(4, 5))
            add_document(db, doc);
    }
    QByteArray bytes(8192, 'x');
    if (!garbage) {
        // A crashed write of a copy of the register leaves the journal.
        QVERIFY(QDir().mkdir(QStringLiteral("other")));
        for (const char* file : {"xdgj.zfq", "xdgj.edt"})
            QVERIFY(QFile::copy(QString::fromLatin1(file), QStringLiteral("other/") + file));
        QVERIFY(QDir::setCurrent(QStringLiteral("other")));
        crash_while_saving(documents(9, 9).first());
        QVERIFY(QDir::setCurrent(QStringLiteral("..")));
        if (QTest::currentTestFailed())
            return;
        bytes = file_bytes(QStringLiteral("other/") + journal);
        QVERIFY(!bytes.isEmpty());
    }
    write_file(snapshot + QLatin1Char('/') + journal, bytes);
    QMap<QString, QByteArray> before;
    for (const QString& name : QDir(snapshot).entryList(QDir::Files | QDir::Hidden))
        before.insert(name, file_bytes(snapshot + QLatin1Char('/') + name));

    const QList<SnapshotInfo> listed = list_snapshots();
    QCOMPARE(listed.size(), 1);
    QVERIFY2(listed.first().usable, qPrintable(listed.first().problem));
    QCOMPARE(listed.first().documents, 3);
    RecordDatabase db;
    QVERIFY(open_register(db).ok());
    const RestoreOutcome restored =
        restore_snapshot(db, snapshot, QDateTime(QDate(2026, 12, 2), QTime(10, 0)));
    QVERIFY2(restored.ok(), qPrintable(restored.problem()));
    QStringList expected;
    for (const Doc& doc : documents(1, 3))
        expected.append(doc.title);
    QCOMPARE(titles(db), expected);
    db.close_all_databases();
    QMap<QString, QByteArray> after;
    for (const QString& name : QDir(snapshot).entryList(QDir::Files | QDir::Hidden))
        after.insert(name, file_bytes(snapshot + QLatin1Char('/') + name));
    QCOMPARE(after.keys(), before.keys());
    QVERIFY(after == before);
}

// A page in the middle of a snapshot's file zeroed (which opening does not read): the restore
// finds it before it changes anything, says so, and keeps no "恢复前" copy.
void TestDiskFaults::snapshot_with_a_zeroed_page_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("main file") << QStringLiteral("xdgj.zfq");
    QTest::newRow("companion file") << QStringLiteral("xdgj.edt");
}

void TestDiskFaults::snapshot_with_a_zeroed_page() {
    QFETCH(QString, file);
    make_register(app->ctx, documents(1, 40));
    app->ctx.db.close_all_databases();
    const QDateTime snapshot_day(QDate(2026, 12, 1), QTime(9, 0));
    QVERIFY(take_daily_snapshot(snapshot_day));
    const QString damaged = date_text(snapshot_day) + QLatin1Char('/') + file;
    QByteArray bytes = file_bytes(damaged);
    const qsizetype pages = bytes.size() / 4096;
    QVERIFY(pages >= 3);
    // A copy of its own, not a link shared with the register.
    QVERIFY(QFile::remove(damaged));
    write_file(damaged, bytes.replace((pages / 2) * 4096, 4096, QByteArray(4096, '\0')));
    // The register as its opening leaves it (which gives it its bin and history).
    RecordDatabase db;
    QVERIFY(open_register(db).ok());
    const QByteArray zfq = file_bytes(QStringLiteral("xdgj.zfq"));
    const QByteArray edt = file_bytes(QStringLiteral("xdgj.edt"));
    const RestoreOutcome restored =
        restore_snapshot(db, date_text(snapshot_day), QDateTime(QDate(2026, 12, 2), QTime(10, 0)));
    QVERIFY(!restored.ok());
    QVERIFY2(restored.problem().contains(QStringLiteral("已损坏")) &&
                 restored.problem().contains(file),
             qPrintable(restored.problem()));
    QCOMPARE(matching(QStringLiteral("*恢复前*")), QStringList());
    QCOMPARE(QDir::current().entryList({QStringLiteral("*恢复前*")}, QDir::Dirs), QStringList());
    db.close_all_databases();
    QCOMPARE(file_bytes(QStringLiteral("xdgj.zfq")), zfq);
    QCOMPARE(file_bytes(QStringLiteral("xdgj.edt")), edt);
}

void TestDiskFaults::journal_of_a_crashed_write_data() {
    QTest::addColumn<Beside>("beside");
    QTest::newRow("snapshot copied over the crashed register") << Beside::SnapshotCopy;
    QTest::newRow("crashed register as it was") << Beside::CrashedRegister;
    QTest::newRow("copy looking like the journal's file") << Beside::CopyOfTheSameLook;
}

void TestDiskFaults::journal_of_a_crashed_write() {
    QFETCH(Beside, beside);
    make_register(app->ctx, documents(1, 3));
    app->ctx.db.close_all_databases();
    const QDateTime snapshot_day(QDate(2026, 12, 1), QTime(9, 0));
    QVERIFY(take_daily_snapshot(snapshot_day));
    const QString snapshot = date_text(snapshot_day);
    QList<Doc> expected = documents(1, 6);
    if (beside == Beside::CopyOfTheSameLook) {
        // Two copies of one register each change record 1 once, alike in size: their first
        // pages (change counter, page count, schema) are then the same byte for byte. The
        // register's second change is cut off by a crash, and the user copies the other
        // copy over it.
        QVERIFY(QDir().mkdir(QStringLiteral("copy")));
        for (const char* file : {"xdgj.zfq", "xdgj.edt"})
            QVERIFY(QFile::copy(QString::fromLatin1(file), QStringLiteral("copy/") + file));
        Doc changed = documents(1, 1).first();
        {
            RecordDatabase db;
            QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
            changed.title = QStringLiteral("改过的标题");
            QVERIFY(db.modify_record(document_record(changed)));
            RecordDatabase copy;
            QVERIFY(copy.open_database(QStringLiteral("copy/xdgj.zfq")));
            changed.title = QStringLiteral("另一个标题");
            QVERIFY(copy.modify_record(document_record(changed)));
        }
        changed.title = QStringLiteral("又改的标题");
        crash_while_saving(changed, ".zfq", 1);
        if (QTest::currentTestFailed())
            return;
        for (const char* file : {"xdgj.zfq", "xdgj.edt"})
            write_file(QString::fromLatin1(file), file_bytes(QStringLiteral("copy/") + file));
        expected = documents(1, 3);
        expected[0].title = QStringLiteral("另一个标题");
    } else {
        {
            RecordDatabase db;
            QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
            for (const Doc& doc : documents(4, 6))
                add_document(db, doc);
        }
        crash_while_saving(documents(7, 7).first());
        if (QTest::currentTestFailed())
            return;
        if (beside == Beside::SnapshotCopy) {
            // As the user copies the snapshot's files over the register's.
            for (const char* file : {"/xdgj.zfq", "/xdgj.edt"})
                write_file(QString::fromLatin1(file + 1),
                           file_bytes(snapshot + QLatin1String(file)));
            expected = documents(1, 3);
        }
    }
    const bool foreign = beside != Beside::CrashedRegister;
    const QStringList journals = matching(QStringLiteral("xdgj.*-journal"));

    {
        Application korvane(app->ctx);
        QVERIFY(korvane.start());
        int told = 0;
        for (const TestMessageBox::Shown& shown : app->message_box.shown)
            told += shown.text.contains(FOREIGN_JOURNAL) ? 1 : 0;
        QCOMPARE(told, foreign ? 1 : 0);
    }
    RecordDatabase db;
    const StoreResult opened = open_register(db);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    QStringList expected_titles;
    for (const Doc& doc : expected)
        expected_titles.append(doc.title);
    QCOMPARE(titles(db), expected_titles);
    db.close_all_databases();
    for (const char* file : {"xdgj.zfq", "xdgj.edt"})
        QCOMPARE(integrity_of(QString::fromLatin1(file)), QStringLiteral("ok"));
    // Nothing is left to be played, and what was set aside is kept.
    QCOMPARE(matching(QStringLiteral("xdgj.*-journal")), QStringList());
    QCOMPARE(matching(QStringLiteral("xdgj.zfq-mj*")).filter(QStringLiteral(".foreign-")),
             matching(QStringLiteral("xdgj.zfq-mj*")));
    QStringList set_aside;
    for (const QString& journal : journals)
        set_aside += matching(journal + QStringLiteral(".foreign-*"));
    QCOMPARE(set_aside.size(), foreign ? journals.size() : 0);
}

// The tests open real windows, so they need the full application object, unlike the tests that
// only touch files.
QTEST_MAIN(TestDiskFaults)
#include "test_reliability_disk_faults.moc"
