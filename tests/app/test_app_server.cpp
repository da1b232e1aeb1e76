#include "../ocr/ScanPagesFixture.h"
#include "../shared_register/ServerFixture.h"
#include "core/engine/pg/PgLayout.h"
#include "core/engine/pg/PgTransfer.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqlStatement.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/ocr/ScanTextStore.h"
#include "core/platform/Values.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/Password.h"
#include "core/stores/StoreSnapshot.h"
#include "core/stores/Stores.h"
#include "core/tools/TextSearch.h"
#include "gui/app/Application.h"
#include "gui/app/LoginWindow.h"
#include "gui/app/ServerPasswordWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/tools/RestoreSnapshotWindow.h"
#include "support/MainWindowParts.h"
#include "support/RegisterBuilder.h"
#include "support/TestApp.h"
#include "ui_LoginWindow.h"
#include "ui_RestoreSnapshotWindow.h"
#include "ui_ServerPasswordWindow.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Without the notes the program keeps of its own writes to the register (".xdgj.zfq-written").
QStringList folder_entries() {
    QStringList entries =
        QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    entries.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-written")); });
    return entries;
}

bool write_setting(const QString& connection_string) {
    return IniFile(QStringLiteral("peizi.ini"))
        .write(QStringLiteral("登记簿"), QStringLiteral("登记簿.服务器"), connection_string);
}

// Points libpq at a password file for as long as it lives, and back afterwards.
class PasswordFile {
public:
    explicit PasswordFile(const QString& path)
        : m_previous(qgetenv("PGPASSFILE")) {
        qputenv("PGPASSFILE", QFile::encodeName(path));
    }
    ~PasswordFile() { qputenv("PGPASSFILE", m_previous); }

private:
    QByteArray m_previous;
};

} // namespace

// The program with its register on the office's server: the server named in "peizi.ini" is
// connected before anything else, the database password asked when needed and kept in
// memory, the stores opened there and nowhere else; a server that cannot be used stops the
// program with a message naming the problem and never lets it fall back to a local register.
class TestAppServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void unusable_server_stops_the_start_data();
    void unusable_server_stops_the_start();
    void password_is_asked_until_taken();
    void cancelled_password_ends_quietly();
    void password_file_mode_data();
    void password_file_mode();
    void stores_live_on_the_server();
    void backups_reach_the_server();
    void search_reads_no_local_scan_text();
    void server_scans_are_read_in_the_background();
    void login_retry_data();
    void login_retry();
    void replacing_the_register_data();
    void replacing_the_register();

private:
    // A fresh database on the test server, named in "peizi.ini".
    QString use_fresh_database();
    void log_in(Application& korvane, const QString& password = QString());

    ServerFixture m_fixture;
    std::unique_ptr<TestApp> app;
    int m_databases = 0;
};

void TestAppServer::initTestCase() {
    const Outcome started = m_fixture.start();
    if (!started)
        QSKIP(qPrintable(started.problem()));
}

void TestAppServer::init() {
    app = std::make_unique<TestApp>();
}

void TestAppServer::cleanup() {
    app.reset();
}

QString TestAppServer::use_fresh_database() {
    const QString name = QStringLiteral("office%1").arg(++m_databases);
    if (!m_fixture.fresh_database(name))
        return QString();
    const QString connection_string = m_fixture.server.connection_string(name);
    return write_setting(connection_string) ? connection_string : QString();
}

void TestAppServer::log_in(Application& korvane, const QString& password) {
    LoginWindow* login = korvane.login_window();
    QVERIFY(login);
    login->findChild<QLineEdit*>(QStringLiteral("PasswordBox"))->setText(password);
    login->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    QVERIFY(korvane.main_window());
    // The day's snapshot of a register the main window has just made on the server is
    // taken then; the cases go on once it is there.
    QTRY_VERIFY(!korvane.snapshot().running());
}

void TestAppServer::unusable_server_stops_the_start_data() {
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("problem");
    QTest::newRow("password in the setting")
        << QStringLiteral("host=/tmp dbname=office password=secret")
        << QStringLiteral("不能写密码");
    QTest::newRow("malformed setting")
        << QStringLiteral("host='/tmp dbname=office") << QStringLiteral("连接设置有误");
    QTest::newRow("no server there")
        << QStringLiteral("host='%1' port=5439 dbname=office").arg(QDir::tempPath())
        << QStringLiteral("无法连接");
    QTest::newRow("no such database")
        << QStringLiteral("DATABASE_OF_THE_TEST_SERVER") << QStringLiteral("\"nowhere\"");
    QTest::newRow("LATIN1 database")
        << QStringLiteral("LATIN1_DATABASE_OF_THE_TEST_SERVER")
        << QStringLiteral("编码是 LATIN1，存不下登记簿中的中文：登记簿要求 UTF-8 编码的数据库");
}

void TestAppServer::unusable_server_stops_the_start() {
    QFETCH(QString, setting);
    QFETCH(QString, problem);
    if (setting == QLatin1String("DATABASE_OF_THE_TEST_SERVER"))
        setting = m_fixture.server.connection_string(QStringLiteral("nowhere"));
    if (setting == QLatin1String("LATIN1_DATABASE_OF_THE_TEST_SERVER")) {
        const std::shared_ptr<PgConnection> admin = m_fixture.connect();
        QVERIFY(admin);
        QVERIFY(admin
                    ->exec("CREATE DATABASE latin1_office ENCODING 'LATIN1' LC_COLLATE 'C' "
                           "LC_CTYPE 'C' TEMPLATE template0")
                    .ok());
        setting = m_fixture.server.connection_string(QStringLiteral("latin1_office"));
    }
    QVERIFY(write_setting(setting));
    const QStringList before = folder_entries();

    Application korvane(app->ctx);
    QVERIFY(!korvane.start());
    QCOMPARE(app->message_box.shown.size(), 1);
    QVERIFY2(app->message_box.shown[0].text.contains(problem),
             qPrintable(app->message_box.shown[0].text));
    QCOMPARE(app->message_box.shown[0].style, MB_ICONERROR);
    // Nothing secret is shown, and no local register is made in its place.
    QVERIFY(!app->message_box.shown[0].text.contains(QStringLiteral("secret")));
    QVERIFY(!korvane.login_window());
    QVERIFY(!app->ctx.server);
    for (const QString& name : {QStringLiteral("xdgj.zfq"), QStringLiteral("daik.zfq")})
        QVERIFY(!folder_entries().contains(name));
    QVERIFY(!app->ctx.db.is_open(QStringLiteral("xdgj")));
}

// Without ~/.pgpass the password is asked; one the server refuses is asked again with the
// reason, and the one it takes is kept in memory for later connections.
void TestAppServer::password_is_asked_until_taken() {
    QVERIFY(!use_fresh_database().isEmpty());
    PasswordFile none(app->path(QStringLiteral("no-such-pgpass")));
    QStringList answers = {QStringLiteral("wrong password"),
                           QString::fromLatin1(PgServer::SUPERUSER_PASSWORD)};
    QStringList problems;
    app->drive_modal = [&](QDialog& dialog) {
        auto* window = qobject_cast<ServerPasswordWindow*>(&dialog);
        QVERIFY(window);
        QCOMPARE(window->ui().PasswordBox->echoMode(), QLineEdit::Password);
        problems.append(window->ui().ProblemLabel->text());
        window->ui().PasswordBox->setText(answers.takeFirst());
        window->ui().OkButton->click();
    };

    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    QCOMPARE(app->modal_opened, QStringList(2, QStringLiteral("ServerPasswordWindow")));
    QVERIFY(problems[0].isEmpty());
    QVERIFY2(problems[1].contains(QStringLiteral("不接受")), qPrintable(problems[1]));
    QVERIFY(app->ctx.server);
    QCOMPARE(app->ctx.server->password, QString::fromLatin1(PgServer::SUPERUSER_PASSWORD));
    QVERIFY(app->ctx.server->connect_again().ok());
    // The password is in no file of the folder.
    for (const QString& name : folder_entries()) {
        QFile file(app->path(name));
        if (file.open(QIODevice::ReadOnly))
            QVERIFY(!file.readAll().contains(PgServer::SUPERUSER_PASSWORD));
    }
    QVERIFY(korvane.login_window()->isVisible());
}

// A password file that others may read is not used by libpq, which says so only on its error
// output: the program tells it when it asks for the password instead.
void TestAppServer::password_file_mode_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("asked");
    QTest::newRow("owner only") << 0600 << false;
    QTest::newRow("readable by all") << 0644 << true;
    QTest::newRow("readable by the group") << 0640 << true;
}

void TestAppServer::password_file_mode() {
    QFETCH(int, mode);
    QFETCH(bool, asked);
    QVERIFY(!use_fresh_database().isEmpty());
    const QString path = app->path(QStringLiteral("pgpass"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("*:*:*:*:") + PgServer::SUPERUSER_PASSWORD + "\n");
    }
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    PasswordFile used(path);
    QStringList problems;
    app->drive_modal = [&](QDialog& dialog) {
        auto* window = qobject_cast<ServerPasswordWindow*>(&dialog);
        QVERIFY(window);
        problems.append(window->ui().ProblemLabel->text());
        window->ui().PasswordBox->setText(QString::fromLatin1(PgServer::SUPERUSER_PASSWORD));
        window->ui().OkButton->click();
    };
    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    QCOMPARE(problems.size(), asked ? 1 : 0);
    if (asked) {
        QVERIFY2(problems[0].contains(path) && problems[0].contains(QStringLiteral("chmod 600")) &&
                     problems[0].contains(QString::number(mode, 8)),
                 qPrintable(problems[0]));
    }
    korvane.finish();
}

void TestAppServer::cancelled_password_ends_quietly() {
    QVERIFY(!use_fresh_database().isEmpty());
    PasswordFile none(app->path(QStringLiteral("no-such-pgpass")));
    app->drive_modal = [](QDialog& dialog) {
        qobject_cast<ServerPasswordWindow*>(&dialog)->ui().CancelButton->click();
    };
    Application korvane(app->ctx);
    QVERIFY(!korvane.start());
    QCOMPARE(app->modal_opened.size(), 1);
    QVERIFY(app->message_box.shown.isEmpty());
    QVERIFY(!korvane.login_window());
}

// The password store (and so the unit name) and the register are the server's: the first
// start there gives the first-use hint once, a record added is what another computer reads,
// and nothing of the register is made in the program's folder.
void TestAppServer::stores_live_on_the_server() {
    const QString connection_string = use_fresh_database();
    QVERIFY(!connection_string.isEmpty());
    {
        Application korvane(app->ctx);
        QVERIFY(korvane.start());
        QCOMPARE(app->message_box.shown.size(), 1);
        QCOMPARE(app->message_box.shown[0].text, QStringLiteral("第一次使用密码为空直接回车即可"));
        log_in(korvane);
        // No register on the server as the program started: the day's snapshot, a local pair
        // of the server's register, is taken once the main window has made it.
        QCOMPARE(korvane.snapshot().result().status, SnapshotResult::Taken);
        QVERIFY(app->ctx.db.add_record(
            register_record({{reg::TITLE, QStringLiteral("服务器上的文件")}})));
        korvane.finish();
    }
    for (const QString& name :
         {QStringLiteral("xdgj.zfq"), QStringLiteral("xdgj.edt"), QStringLiteral("daik.zfq")})
        QVERIFY2(!folder_entries().contains(name), qPrintable(name));
    // The day is in the snapshot store; written out, it is the server's register as it was.
    const QString day = date_text(app->clock.now());
    const Outcome out = write_snapshot_out(day, QStringLiteral("day-out"), nullptr);
    QVERIFY2(out.ok(), qPrintable(out.problem()));
    RecordDatabase snapshot;
    QVERIFY2(snapshot.open_database(QStringLiteral("day-out/xdgj.zfq")),
             qPrintable(snapshot.last_error()));
    QCOMPARE(snapshot.field_count(), int(register_layout().size()));
    QCOMPARE(snapshot.record_count(), 0);
    // The next start that day has its snapshot already.
    app->ctx.db.close_all_databases();
    {
        Application korvane(app->ctx);
        QVERIFY(korvane.start());
        log_in(korvane);
        korvane.finish();
        QCOMPARE(korvane.snapshot().result().status, SnapshotResult::NotDue);
    }

    // Another computer: the same register, and the password store already there.
    RecordDatabase other;
    const std::shared_ptr<PgConnection> connection = m_fixture.connect(
        connection_string.section(QStringLiteral("dbname='"), 1).section(QLatin1Char('\''), 0, 0));
    QVERIFY(connection);
    QVERIFY2(other.open_server_database(connection, QStringLiteral("xdgj")),
             qPrintable(other.last_error()));
    QCOMPARE(other.record_count(), 1);
    other.go_first();
    QCOMPARE(other.read_text(reg::TITLE), QStringLiteral("服务器上的文件"));
    RegisterServer server{connection_string, QString(), connection};
    QVERIFY(!first_use(&server));
}

// 导入软盘, 软盘导入 and 恢复快照 of the running program work on the server's register: the
// floppy gets it as a pair, an import and a restore replace it on the server (another computer
// reads what they put there), and the program's folder holds no register of its own.
void TestAppServer::backups_reach_the_server() {
    const QString connection_string = use_fresh_database();
    QVERIFY(!connection_string.isEmpty());
    QVERIFY(QDir().mkdir(QStringLiteral("floppy")));
    QVERIFY(app->ctx.settings().write(QStringLiteral("软盘"), QStringLiteral("软盘.路径"),
                                      app->path(QStringLiteral("floppy"))));
    const QString day = date_text(QDateTime(QDate(2020, 1, 1), QTime(0, 0)));
    QVERIFY(QDir().mkdir(day));
    RegisterBuilder snapshot;
    snapshot.add(register_record({{reg::TITLE, QStringLiteral("快照里的文件")}}));
    QVERIFY(snapshot.write(day + QStringLiteral("/xdgj.zfq")));

    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    log_in(korvane);
    MainWindow& main = *korvane.main_window();
    RecordDatabase& db = app->ctx.db;
    QVERIFY(db.add_record(register_record({{reg::TITLE, QStringLiteral("导出的文件")}})));
    app->message_box.answers = {ANSWER_YES};
    menu_item(main, QStringLiteral("ExportFloppyItem"))->trigger();
    QVERIFY(QFile::exists(QStringLiteral("floppy/xdgj.zfq")));
    QVERIFY(QFile::exists(QStringLiteral("floppy/xdgj.edt")));

    QVERIFY(db.add_record(register_record({{reg::TITLE, QStringLiteral("导出后的文件")}})));
    app->message_box.answers = {ANSWER_YES};
    menu_item(main, QStringLiteral("ImportFloppyItem"))->trigger();
    QVERIFY2(app->message_box.shown.last().text.startsWith(QStringLiteral("导入成功")),
             qPrintable(app->message_box.shown.last().text));
    QCOMPARE(db.record_count(), 1);
    QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("导出的文件"));
    const QStringList before_import =
        QDir::current().entryList({QStringLiteral("*恢复前*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    QCOMPARE(before_import.size(), 1);

    app->drive_modal = [&](QDialog& dialog) {
        auto* window = qobject_cast<RestoreSnapshotWindow*>(&dialog);
        QVERIFY(window);
        // The old snapshot, beside today's and the one the import kept.
        QCOMPARE(window->snapshots().size(), 3);
        int row = 0;
        while (row < 3 && window->snapshots()[row].folder != day)
            ++row;
        QVERIFY(row < 3);
        window->ui().SnapshotTable->selectRow(row);
        app->message_box.answers = {ANSWER_YES};
        window->ui().RestoreButton->click();
    };
    menu_item(main, QStringLiteral("RestoreSnapshotItem"))->trigger();
    // The restore's question names every computer's register too.
    QVERIFY(app->message_box.shown.size() >= 2);
    const QString asked = app->message_box.shown[app->message_box.shown.size() - 2].text;
    QVERIFY2(asked.startsWith(QStringLiteral("服务器上的登记簿（所有电脑共用）将被覆盖")),
             qPrintable(asked));
    QVERIFY2(app->message_box.shown.last().text.startsWith(QStringLiteral("已恢复")),
             qPrintable(app->message_box.shown.last().text));
    db.go_first();
    QCOMPARE(db.record_count(), 1);
    QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("快照里的文件"));
    QStringList kept =
        QDir::current().entryList({QStringLiteral("*恢复前*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    kept.removeOne(before_import[0]);
    QCOMPARE(kept.size(), 1);
    RecordDatabase before;
    QVERIFY(before.open_database(kept[0] + QStringLiteral("/xdgj.zfq")));
    QCOMPARE(before.read_text(reg::TITLE), QStringLiteral("导出的文件"));
    korvane.finish();

    RecordDatabase other;
    const std::shared_ptr<PgConnection> connection = m_fixture.connect(
        connection_string.section(QStringLiteral("dbname='"), 1).section(QLatin1Char('\''), 0, 0));
    QVERIFY(connection);
    QVERIFY(other.open_server_database(connection, QStringLiteral("xdgj")));
    QCOMPARE(other.record_count(), 1);
    other.go_first();
    QCOMPARE(other.read_text(reg::TITLE), QStringLiteral("快照里的文件"));
    QVERIFY(!QFile::exists(QStringLiteral("xdgj.zfq")));
}

// The text read from the scans of a register left in the folder from before the office moved
// to the server belongs to that register's records: the search over the server's register,
// whose record ids are others, finds nothing through it.
void TestAppServer::search_reads_no_local_scan_text() {
    {
        RecordDatabase local;
        QVERIFY(RegisterBuilder()
                    .add(register_record({{reg::TITLE, QStringLiteral("本机的文件")},
                                          {reg::SCAN1, QByteArray("scan")}}))
                    .open_in(local));
        const PairPaths paths = pair_paths(QStringLiteral("xdgj.zfq"));
        SqlConnection connection;
        QVERIFY(connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READWRITE));
        QVERIFY(attach_database(connection, paths.edt, "edt", false));
        QVERIFY(scan_text::ensure_schema(connection));
        QVERIFY(scan_text::save(connection, {local.record_id(), 1}, "scan", 4,
                                scan_text::Recognised, QStringLiteral("防汛通知"), {})
                    .stored);
    }
    QVERIFY(!use_fresh_database().isEmpty());
    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    log_in(korvane);
    QVERIFY(
        app->ctx.db.add_record(register_record({{reg::TITLE, QStringLiteral("服务器上的文件")}})));
    const SearchMatches found =
        find_search_matches(app->ctx.db, app->ctx.scan_text, QStringLiteral("防汛"), false);
    QCOMPARE(found.listed.count, 0);
    QVERIFY(found.scan_only.isEmpty());
    korvane.finish();
}

// The program reads the scans of the server's register in the background as it reads a
// local one's, through connections of its own (the windows keep theirs), saying how far it is
// in the status line; the text lands on the server, where another computer's search finds it.
void TestAppServer::server_scans_are_read_in_the_background() {
    const QString connection_string = use_fresh_database();
    QVERIFY(!connection_string.isEmpty());
    app->ctx.read_scans_in_background = true;
    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    log_in(korvane);
    QVERIFY(app->ctx.db.add_record(register_record(
        {{reg::TITLE, QStringLiteral("扫描的来函")},
         {reg::SCAN1, image_file(printed_page({QStringLiteral("防汛工作通知")}, 700), "PNG")}})));
    korvane.recognition().wake();
    std::shared_ptr<PgConnection> other =
        m_fixture.connect(QStringLiteral("office%1").arg(m_databases));
    QVERIFY(other);
    QTRY_VERIFY_WITH_TIMEOUT(
        other->exec("SELECT 1 FROM xdgj_scan_text WHERE text LIKE '%防汛%'").rows.count() == 1,
        60000);
    QTRY_VERIFY(
        !korvane.main_window()->findChild<QLabel*>(QStringLiteral("RecognitionProgressLabel")));
    RecordDatabase elsewhere;
    QVERIFY(elsewhere.open_server_database(other, QStringLiteral("xdgj")));
    ScanTextReader scans;
    const SearchMatches found =
        find_search_matches(elsewhere, scans, QStringLiteral("防汛"), false);
    QCOMPARE(found.listed.count, 1);
    QCOMPARE(found.scan_only.size(), 1);
    korvane.finish();
    QVERIFY(!korvane.recognition().running());
}

// A mistyped password is refused as on a local register, and the next try (right or wrong
// again) goes on from the same login window: the server's password store, still open from
// the first try, is taken as it is.
void TestAppServer::login_retry_data() {
    QTest::addColumn<QStringList>("tries");
    QTest::addColumn<bool>("logged_in");
    QTest::newRow("wrong, then right")
        << QStringList{QStringLiteral("mistyped"), QStringLiteral("secret")} << true;
    QTest::newRow("wrong twice") << QStringList{QStringLiteral("mistyped"), QStringLiteral("again")}
                                 << false;
}

void TestAppServer::login_retry() {
    QFETCH(QStringList, tries);
    QFETCH(bool, logged_in);
    QVERIFY(!use_fresh_database().isEmpty());
    {
        // The office's password, set once on the server.
        Application first(app->ctx);
        QVERIFY(first.start());
        log_in(first);
        first.finish();
    }
    RecordDatabase& db = app->ctx.db;
    db.close_all_databases();
    QVERIFY(open_password_store(db, app->ctx.server.get()).ok());
    QVERIFY(db.modify_record({hash_password(QStringLiteral("secret"))}));
    db.close_all_databases();
    app->message_box.shown.clear();

    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    LoginWindow* login = korvane.login_window();
    QVERIFY(login);
    for (const QString& typed : tries) {
        login->findChild<QLineEdit*>(QStringLiteral("PasswordBox"))->setText(typed);
        login->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    }
    QCOMPARE(app->ended, 0);
    QVERIFY(!app->ctx.program_ended());
    QCOMPARE(app->message_box.shown.first().text, QStringLiteral("密码不对"));
    for (const auto& shown : app->message_box.shown)
        QVERIFY2(shown.text == QStringLiteral("密码不对"), qPrintable(shown.text));
    QCOMPARE(app->message_box.shown.size(), logged_in ? 1 : 2);
    QCOMPARE(bool(korvane.main_window()), logged_in);
    if (!logged_in)
        QVERIFY(korvane.login_window()->isVisible());
    korvane.finish();
}

// 软盘导入 replaces every computer's register: the question says so, the register as it was is
// kept first as a 恢复前 snapshot, and a failure says why and leaves no such snapshot. A
// command that has to wait for another session's hold on the register (an import elsewhere,
// a client stuck mid-transaction) gives up after a few seconds with a message saying so, and
// works once the other session is done.
void TestAppServer::replacing_the_register_data() {
    QTest::addColumn<QString>("command");
    QTest::addColumn<QByteArray>("held"); // the lock another session holds meanwhile
    QTest::addColumn<bool>("floppy");     // whether the floppy holds a register
    QTest::addColumn<QString>("told");    // the start of the last message
    QTest::addColumn<QString>("reason");  // what the last message names beside
    const QString import = QStringLiteral("ImportFloppyItem");
    QTest::newRow("import") << import << QByteArray() << true << QStringLiteral("导入成功")
                            << QStringLiteral("恢复前");
    QTest::newRow("import, no floppy")
        << import << QByteArray() << false << QStringLiteral("导入失败，服务器上的登记簿没有改动")
        << QStringLiteral("xdgj.zfq");
    QTest::newRow("import, register busy")
        << import << QByteArray("SHARE ROW EXCLUSIVE") << true
        << QStringLiteral("导入失败，服务器上的登记簿没有改动") << QStringLiteral("另一台电脑");
    QTest::newRow("refresh, client stuck")
        << QStringLiteral("RefreshItem") << QByteArray("ACCESS EXCLUSIVE") << false
        << QStringLiteral("另一台电脑") << QStringLiteral("请稍后再试");
}

void TestAppServer::replacing_the_register() {
    QFETCH(QString, command);
    QFETCH(QByteArray, held);
    QFETCH(bool, floppy);
    QFETCH(QString, told);
    QFETCH(QString, reason);
    const QString connection_string = use_fresh_database();
    QVERIFY(!connection_string.isEmpty());
    const QString database =
        connection_string.section(QStringLiteral("dbname='"), 1).section(QLatin1Char('\''), 0, 0);
    QVERIFY(QDir().mkdir(QStringLiteral("floppy")));
    QVERIFY(app->ctx.settings().write(QStringLiteral("软盘"), QStringLiteral("软盘.路径"),
                                      app->path(QStringLiteral("floppy"))));
    if (floppy)
        QVERIFY(RegisterBuilder()
                    .add(register_record({{reg::TITLE, QStringLiteral("软盘上的文件")}}))
                    .write(QStringLiteral("floppy/xdgj.zfq")));

    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    log_in(korvane);
    MainWindow& main = *korvane.main_window();
    RecordDatabase& db = app->ctx.db;
    QVERIFY(db.add_record(register_record({{reg::TITLE, QStringLiteral("服务器上原有的文件")}})));
    const QStringList files = folder_entries();

    // Should the command wait without end, the server ends the other session after a while
    // and the command goes through: the case then fails instead of hanging.
    std::shared_ptr<PgConnection> other = m_fixture.connect(database);
    QVERIFY(other);
    if (!held.isEmpty()) {
        QVERIFY(other->exec("SET idle_in_transaction_session_timeout = '40s'").ok());
        QVERIFY(other->exec("BEGIN").ok());
        QVERIFY(other
                    ->exec("LOCK TABLE " + PgLayout::records_table(QStringLiteral("xdgj")) +
                           " IN " + held + " MODE")
                    .ok());
    }
    app->message_box.shown.clear();
    app->message_box.answers = {ANSWER_YES};
    menu_item(main, command)->trigger();
    const bool importing = command == QLatin1String("ImportFloppyItem");
    if (importing) {
        QVERIFY(!app->message_box.shown.isEmpty());
        QVERIFY2(app->message_box.shown[0].text.startsWith(
                     QStringLiteral("服务器上的登记簿（所有电脑共用）将被覆盖")),
                 qPrintable(app->message_box.shown[0].text));
        QCOMPARE(app->message_box.shown[0].style, MB_YESNO_QUESTION);
    }
    QVERIFY(!app->message_box.shown.isEmpty());
    const QString last = app->message_box.shown.last().text;
    QVERIFY2(last.startsWith(told) && last.contains(reason), qPrintable(last));
    if (!held.isEmpty())
        QVERIFY(other->exec("ROLLBACK").ok());

    const QStringList kept =
        QDir::current().entryList({QStringLiteral("*恢复前*")}, QDir::Dirs | QDir::NoDotAndDotDot);
    RecordDatabase seen;
    QVERIFY(seen.open_server_database(other, QStringLiteral("xdgj")));
    seen.go_first();
    const bool replaced = told == QStringLiteral("导入成功");
    QCOMPARE(seen.record_count(), 1);
    QCOMPARE(seen.read_text(reg::TITLE),
             replaced ? QStringLiteral("软盘上的文件") : QStringLiteral("服务器上原有的文件"));
    if (replaced) {
        // The office's register as it was, in a snapshot the restore lists.
        QCOMPARE(kept.size(), 1);
        QVERIFY2(last.contains(kept[0]), qPrintable(last));
        RecordDatabase before;
        QVERIFY(before.open_database(kept[0] + QStringLiteral("/xdgj.zfq")));
        QCOMPARE(before.record_count(), 1);
        QCOMPARE(before.read_text(reg::TITLE), QStringLiteral("服务器上原有的文件"));
    } else {
        // Nothing new in the folder, and the command works once the other session is done.
        QCOMPARE(folder_entries(), files);
        app->message_box.shown.clear();
        app->message_box.answers = {ANSWER_YES};
        menu_item(main, command)->trigger();
        for (const auto& shown : app->message_box.shown)
            QVERIFY2(!shown.text.contains(QStringLiteral("另一台电脑")), qPrintable(shown.text));
    }
    korvane.finish();
}

QTEST_MAIN(TestAppServer)
#include "test_app_server.moc"
