#include "../ocr/ScanPagesFixture.h"
#include "../shared_register/ServerFixture.h"

#include "core/ocr/ScanTextSearch.h"
#include "core/platform/IniFile.h"
#include "core/stores/Stores.h"
#include "gui/app/Application.h"
#include "gui/app/LoginWindow.h"
#include "gui/app/QtTranslations.h"
#include "gui/app/ServerPasswordWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/tools/Listing.h"
#include "support/MainWindowParts.h"
#include "support/RegisterBuilder.h"
#include "support/TestApp.h"
#include "ui_ServerPasswordWindow.h"

#include <QApplication>
#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressDialog>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <sys/stat.h>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr const char* SECOND_PROGRAM = "--second-program";
const QString KEYWORD = QStringLiteral("防汛");

// What one program shows of the shared register, read off its windows.
struct Shown {
    QString reminders;    // the reminder lines at the opening
    QString record;       // the values of document 2, as the record view shows them
    QString body;         // its body
    QStringList listing;  // every cell of the full listing
    QStringList searched; // the titles the body-text search lists

    QJsonObject json() const {
        return {{QStringLiteral("reminders"), reminders},
                {QStringLiteral("record"), record},
                {QStringLiteral("body"), body},
                {QStringLiteral("listing"), QJsonArray::fromStringList(listing)},
                {QStringLiteral("searched"), QJsonArray::fromStringList(searched)}};
    }
    static Shown from(const QJsonObject& o) {
        auto list = [&](const char* key) {
            QStringList out;
            for (const QJsonValue& v : o.value(QLatin1String(key)).toArray())
                out.append(v.toString());
            return out;
        };
        return {o.value(QLatin1String("reminders")).toString(),
                o.value(QLatin1String("record")).toString(),
                o.value(QLatin1String("body")).toString(), list("listing"), list("searched")};
    }
};

QStringList grid_cells(const MainWindow& main) {
    const QAbstractItemModel* model = listing_grid(main)->model();
    QStringList cells;
    for (int row = 0; model && row < model->rowCount(); ++row)
        for (int column = 0; column < model->columnCount(); ++column)
            cells.append(model->index(row, column).data().toString());
    return cells;
}

void keep_screenshot(QWidget& window, const QString& name) {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    // Painted now, not when the event loop gets to it: a caption shown a moment ago is in
    // the shot too.
    window.repaint();
    window.screen()->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Starts the program in the test's folder with the register on the server, logs in and
// reads what its main window shows; the window is placed at x so that two stand side by side.
bool show_shared_register(TestApp& app, const QString& connection_string, QPoint place,
                          Shown& shown, const QString& screenshot,
                          const std::function<void()>& while_open = {}) {
    const IniFile ini(app.path(QStringLiteral("peizi.ini")));
    ini.write(QStringLiteral("登记簿"), QStringLiteral("登记簿.服务器"), connection_string);
    for (const auto& [section, key, value] :
         {std::tuple{"窗口z", "窗口.z", place.x()}, std::tuple{"窗口d", "窗口.d", place.y()},
          std::tuple{"窗口k", "窗口.k", 794}, std::tuple{"窗口g", "窗口.g", 581}})
        ini.write_int(QString::fromUtf8(section), QString::fromUtf8(key), value);
    Application program(app.ctx);
    if (!program.start() || !program.login_window())
        return false;
    program.login_window()->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    MainWindow* main = program.main_window();
    if (!main || !QTest::qWaitForWindowExposed(main))
        return false;
    shown.reminders = info_box(*main)->text();

    main->refresh_display(); // 刷新显示: the record view in place of the reminders
    sequence_list(*main)->setCurrentIndex(1);
    Q_EMIT sequence_list(*main)->activated(1);
    shown.record = info_box(*main)->text();
    shown.body = body_text_box(*main)->toPlainText();
    keep_screenshot(*main, screenshot);

    show_listing(*main, app.ctx);
    shown.listing = grid_cells(*main);
    show_body_search(*main, app.ctx, KEYWORD, false);
    shown.searched = grid_cells(*main);
    if (while_open)
        while_open();
    program.finish();
    return true;
}

// The second program: its own process and folder, the same server and display.
int run_second_program(const QString& connection_string, const QString& output) {
    TestApp app;
    Shown shown;
    if (!show_shared_register(app, connection_string, QPoint(466, 420), shown,
                              QStringLiteral("shared-second")))
        return 1;
    QFile file(output);
    return file.open(QIODevice::WriteOnly) && file.write(QJsonDocument(shown.json()).toJson()) > 0
               ? 0
               : 2;
}

} // namespace

// Two programs on one display, each in its own process and folder, sharing one register on
// the office's server: both show the same reminders, record, listing and search results.
class TestRealWindowShared : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void two_programs_show_the_same_register();
    void server_import_shows_its_progress();
    void server_scan_text_is_shown_and_found();
    void password_window_tells_of_the_password_file();

private:
    ServerFixture m_fixture;
};

void TestRealWindowShared::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    install_qt_translations(qApp);
    name_the_program();
    const Outcome started = m_fixture.start();
    if (!started)
        QSKIP(qPrintable(started.problem()));
}

void TestRealWindowShared::two_programs_show_the_same_register() {
    QVERIFY(m_fixture.fresh_database(QStringLiteral("office")));
    const QString connection_string = m_fixture.server.connection_string(QStringLiteral("office"));
    TestApp app;
    {
        // The register as the first computer filled it, with a reminder due tomorrow.
        const RegisterServer server{connection_string, QString(),
                                    m_fixture.connect(QStringLiteral("office"))};
        QVERIFY(open_register(app.ctx.db, &server).ok());
        const QDateTime issued(QDate(2026, 11, 2), QTime(0, 0));
        for (int n = 1; n <= 4; ++n) {
            QMap<int, QVariant> values{
                {reg::TITLE, QStringLiteral("关于第%1批防汛物资的通知").arg(n)},
                {reg::NUMBER, QStringLiteral("县防办〔2026〕%1号").arg(n)},
                {reg::ADDRESSEE, QStringLiteral("各乡镇")},
                {reg::ISSUER, QStringLiteral("县防汛办")},
                {reg::ISSUE_DATE, issued.addDays(n)},
                {reg::BODY,
                 (n % 2 ? QStringLiteral("请做好防汛准备。") : QStringLiteral("会议纪要。"))
                     .toUtf8()}};
            if (n == 3)
                values[reg::REMINDER] = app.clock.value.addDays(1);
            QVERIFY(app.ctx.db.add_record(register_record(values)));
        }
        app.ctx.db.close_all_databases();
    }

    // The second program starts while the first still stands on the display.
    const QString output = app.path(QStringLiteral("second.json"));
    int second_exit = -1;
    Shown first;
    QVERIFY(show_shared_register(
        app, connection_string, QPoint(20, 20), first, QStringLiteral("shared-first"), [&] {
            QProcess second;
            second.setProcessChannelMode(QProcess::ForwardedChannels);
            second.start(QCoreApplication::applicationFilePath(),
                         {QString::fromLatin1(SECOND_PROGRAM), connection_string, output});
            // The first goes on painting meanwhile, as a program not in use does.
            QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 120000);
            second_exit = second.exitCode();
        }));
    QVERIFY2(first.reminders.contains(QStringLiteral("序号:3")), qPrintable(first.reminders));
    QVERIFY(first.record.contains(QStringLiteral("关于第2批防汛物资的通知")));
    QVERIFY(first.record.contains(QStringLiteral("县防汛办")));
    QCOMPARE(first.body, QStringLiteral("会议纪要。"));
    QCOMPARE(first.listing.size(), 4 * 7);
    QVERIFY(first.searched.contains(QStringLiteral("关于第1批防汛物资的通知")));

    QCOMPARE(second_exit, 0);
    QFile file(output);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const Shown other = Shown::from(QJsonDocument::fromJson(file.readAll()).object());
    QCOMPARE(other.reminders, first.reminders);
    QCOMPARE(other.record, first.record);
    QCOMPARE(other.body, first.body);
    QCOMPARE(other.listing, first.listing);
    QCOMPARE(other.searched, first.searched);
}

namespace {

// The label shows its whole text: as wide as its text wants, and (wrapped) as tall.
bool shows_whole_text(const QLabel& label) {
    if (label.wordWrap())
        return label.height() >= label.heightForWidth(label.width());
    return label.width() >= label.sizeHint().width();
}

} // namespace

// A 软盘导入 onto the server stands a progress window over the main window while the records
// are written, its text whole, and takes it away at the end.
void TestRealWindowShared::server_import_shows_its_progress() {
    QVERIFY(m_fixture.fresh_database(QStringLiteral("office_import")));
    TestApp app;
    const IniFile ini(app.path(QStringLiteral("peizi.ini")));
    ini.write(QStringLiteral("登记簿"), QStringLiteral("登记簿.服务器"),
              m_fixture.server.connection_string(QStringLiteral("office_import")));
    QVERIFY(QDir().mkdir(QStringLiteral("floppy")));
    ini.write(QStringLiteral("软盘"), QStringLiteral("软盘.路径"),
              app.path(QStringLiteral("floppy")));
    RegisterBuilder floppy;
    for (int n = 1; n <= 300; ++n)
        floppy.add(register_record({{reg::TITLE, QStringLiteral("软盘上的第%1份文件").arg(n)}}));
    QVERIFY(floppy.write(QStringLiteral("floppy/xdgj.zfq")));

    Application program(app.ctx);
    QVERIFY(program.start());
    program.login_window()->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    MainWindow* main = program.main_window();
    QVERIFY(main && QTest::qWaitForWindowExposed(main));
    QTRY_VERIFY(!program.snapshot().running());

    bool seen = false;
    bool whole = false;
    bool inside = false;
    bool stays = false;
    QString text;
    // Runs within the import, at the first events the progress window lets through.
    QTimer::singleShot(0, main, [&] {
        auto* progress = main->findChild<QProgressDialog*>(QStringLiteral("ServerWorkProgress"));
        if (!progress || !QTest::qWaitForWindowExposed(progress))
            return;
        seen = progress->isVisible() && progress->isModal();
        text = progress->labelText();
        const QLabel* label = progress->findChild<QLabel*>();
        whole = label && shows_whole_text(*label);
        inside = progress->screen()->availableGeometry().contains(progress->frameGeometry());
        keep_screenshot(*progress, QStringLiteral("server-import-progress"));
        // Neither its close box nor Escape takes it away before the work is done.
        progress->close();
        QTest::keyClick(progress, Qt::Key_Escape);
        stays = progress->isVisible();
    });
    app.message_box.answers = {ANSWER_YES};
    menu_item(*main, QStringLiteral("ImportFloppyItem"))->trigger();
    QVERIFY(seen);
    QVERIFY2(text.contains(QStringLiteral("导入服务器")), qPrintable(text));
    QVERIFY(whole);
    QVERIFY(inside);
    QVERIFY(stays);
    QVERIFY(!main->findChild<QProgressDialog*>(QStringLiteral("ServerWorkProgress")));
    QVERIFY2(app.message_box.shown.last().text.startsWith(QStringLiteral("导入成功")),
             qPrintable(app.message_box.shown.last().text));
    QCOMPARE(app.ctx.db.record_count(), 300);
    program.finish();
}

// The text read from a scan of the server's register in the background stands beside the
// enlarged scan, read from the server, and the search lists the document as found in a scan.
void TestRealWindowShared::server_scan_text_is_shown_and_found() {
    QVERIFY(m_fixture.fresh_database(QStringLiteral("office_scans")));
    TestApp app;
    IniFile(app.path(QStringLiteral("peizi.ini")))
        .write(QStringLiteral("登记簿"), QStringLiteral("登记簿.服务器"),
               m_fixture.server.connection_string(QStringLiteral("office_scans")));
    app.ctx.read_scans_in_background = true;
    Application program(app.ctx);
    QVERIFY(program.start());
    program.login_window()->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    MainWindow* main = program.main_window();
    QVERIFY(main && QTest::qWaitForWindowExposed(main));
    QTRY_VERIFY(!program.snapshot().running());
    QVERIFY(app.ctx.db.add_record(register_record(
        {{reg::TITLE, QStringLiteral("扫描的来函")},
         {reg::BODY, QByteArray("正文里没有这个词")},
         {reg::SCAN1,
          image_file(printed_page({QStringLiteral("Submit the report.")}, 600), "png")}})));
    program.recognition().wake();
    std::shared_ptr<PgConnection> server = m_fixture.connect(QStringLiteral("office_scans"));
    QVERIFY(server);
    QTRY_VERIFY_WITH_TIMEOUT(
        server->exec("SELECT 1 FROM xdgj_scan_text WHERE status = 1").rows.count() == 1, 60000);

    main->refresh_display();
    sequence_list(*main)->setCurrentIndex(0);
    Q_EMIT sequence_list(*main)->activated(0);
    main->show_enlarged_scan();
    auto* text = main->findChild<QPlainTextEdit*>(QStringLiteral("ScanTextBox"));
    QVERIFY(text && text->isVisible());
    QVERIFY2(text->toPlainText().contains(QStringLiteral("submit"), Qt::CaseInsensitive),
             qPrintable(text->toPlainText()));
    keep_screenshot(*main, QStringLiteral("server-scan-text"));

    show_body_search(*main, app.ctx, QStringLiteral("SUBMIT"), false);
    QVERIFY(listing_grid(*main)->isVisible());
    QCOMPARE(grid_cells(*main).value(0), scan_hit_marker() + QStringLiteral("扫描的来函"));
    keep_screenshot(*main, QStringLiteral("server-scan-search"));
    show_body_search(*main, app.ctx, QStringLiteral("SUBMIT"), true);
    QCOMPARE(grid_cells(*main).size(), 0);
    program.finish();
}

// The password window says why the password file was not used, in lines that fit the window.
void TestRealWindowShared::password_window_tells_of_the_password_file() {
    QVERIFY(m_fixture.fresh_database(QStringLiteral("office_pgpass")));
    TestApp app;
    const IniFile ini(app.path(QStringLiteral("peizi.ini")));
    ini.write(QStringLiteral("登记簿"), QStringLiteral("登记簿.服务器"),
              m_fixture.server.connection_string(QStringLiteral("office_pgpass")));
    const QString pgpass = app.path(QStringLiteral("pgpass"));
    {
        QFile file(pgpass);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("*:*:*:*:") + PgServer::SUPERUSER_PASSWORD + "\n");
    }
    QVERIFY(::chmod(QFile::encodeName(pgpass).constData(), 0644) == 0);
    const QByteArray previous = qgetenv("PGPASSFILE");
    qputenv("PGPASSFILE", QFile::encodeName(pgpass));
    bool whole = false;
    QString told;
    app.drive_modal = [&](QDialog& dialog) {
        auto* window = qobject_cast<ServerPasswordWindow*>(&dialog);
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        told = window->ui().ProblemLabel->text();
        whole = window->ui().ProblemLabel->isVisible() &&
                shows_whole_text(*window->ui().ProblemLabel) &&
                window->rect().contains(window->ui().ProblemLabel->geometry());
        keep_screenshot(*window, QStringLiteral("server-password-file"));
        window->ui().PasswordBox->setText(QString::fromLatin1(PgServer::SUPERUSER_PASSWORD));
        window->ui().OkButton->click();
    };
    Application program(app.ctx);
    const bool started = program.start();
    qputenv("PGPASSFILE", previous);
    QVERIFY(started);
    QVERIFY2(told.contains(QStringLiteral("chmod 600")), qPrintable(told));
    QVERIFY(whole);
    program.finish();
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], SECOND_PROGRAM) == 0) {
        install_qt_translations(&application);
        name_the_program();
        return run_second_program(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    }
    TestRealWindowShared test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_real_window_shared.moc"
