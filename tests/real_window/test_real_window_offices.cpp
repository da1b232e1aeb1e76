#include "../shared_register/ServerFixture.h"
#include "Screenshots.h"
#include "XInput.h"
#include "core/engine/pg/PgLayout.h"
#include "core/platform/IniFile.h"
#include "core/stores/Stores.h"
#include "gui/app/Application.h"
#include "gui/app/LoginWindow.h"
#include "gui/app/QtTranslations.h"
#include "gui/editor/ConflictWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/MessageBox.h"
#include "support/MainWindowParts.h"
#include "support/RegisterBuilder.h"
#include "support/TestApp.h"
#include "ui_ConflictWindow.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMessageBox>
#include <QTest>
#include <QTextBlock>
#include <QTimer>

using namespace korvane;
using namespace korvane::test;

namespace {

constexpr const char* OTHER_COMPUTER = "--other-computer";

void place(const TestApp& app, const GeometryKeys& keys, const QRect& rect) {
    const IniFile ini(app.path(QStringLiteral("peizi.ini")));
    ini.write_int(keys.left_section, keys.left_key, rect.x());
    ini.write_int(keys.top_section, keys.top_key, rect.y());
    ini.write_int(keys.width_section, keys.width_key, rect.width());
    ini.write_int(keys.height_section, keys.height_key, rect.height());
}

// One computer of the office: the program in a folder of its own with the register on the
// server, logged in, its main window on the display at `left`.
class Computer {
public:
    Computer(const QString& connection_string, int left) {
        IniFile(app.path(QStringLiteral("peizi.ini")))
            .write(QStringLiteral("登记簿"), QStringLiteral("登记簿.服务器"), connection_string);
        place(app, main_window_geometry_keys(), QRect(left, 20, 640, 480));
        place(app, editor_window_geometry_keys(), QRect(left, 200, 650, 500));
        app.drive_modal = [this](QDialog& dialog) {
            QVERIFY(QTest::qWaitForWindowExposed(&dialog));
            if (drive)
                drive(dialog);
        };
    }
    bool start() {
        if (!program.start() || !program.login_window())
            return false;
        program.login_window()->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
        return program.main_window() && QTest::qWaitForWindowExposed(program.main_window());
    }
    MainWindow& main() const { return *program.main_window(); }
    // Shows the document titled `title` in the record view, as a person picks it.
    bool show_document(const QString& title) {
        main().refresh_display();
        RecordDatabase& db = app.ctx.db;
        for (db.go_first(); !db.at_end(); db.skip_records()) {
            if (db.read_text(reg::TITLE) == title) {
                const int row = db.record_number() - 1;
                sequence_list(main())->setCurrentIndex(row);
                Q_EMIT sequence_list(main())->activated(row);
                return true;
            }
        }
        return false;
    }
    // Clicks a button of a window of this program through the X server, once the window
    // manager has given that window the focus, and lets the program take the click.
    static bool press(QPushButton& button) {
        QWidget* window = button.window();
        window->raise();
        window->activateWindow();
        return QTest::qWaitForWindowActive(window) && x_click(button);
    }

    TestApp app;
    Application program{app.ctx};
    std::function<void(QDialog&)> drive;
};

QLineEdit* box(QWidget& window, const char* name) {
    return window.findChild<QLineEdit*>(QString::fromLatin1(name));
}
QPushButton* button(QWidget& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

// The other computer, in a process of its own: each action through its own windows, with
// the pointer through the X server. 0 when every action was acknowledged.
int run_other_computer(const QString& connection_string, const QStringList& actions) {
    Computer other(connection_string, 620);
    if (!other.start())
        return 1;
    for (const QString& action : actions) {
        const QString verb = action.section(QLatin1Char(':'), 0, 0);
        const QString title = action.section(QLatin1Char(':'), 1);
        if (!other.show_document(title))
            return 2;
        bool acted = false;
        other.drive = [&](QDialog& editor) {
            if (verb == QLatin1String("modify")) {
                box(editor, "DocNameBox")->setText(QStringLiteral("乙改的标题"));
                box(editor, "IssuingUnitBox")->setText(QStringLiteral("乙改的发文人"));
                acted = Computer::press(*button(editor, "ModifyButton"));
            } else {
                other.app.message_box.answers = {ANSWER_YES};
                acted = Computer::press(*button(editor, "DeleteButton"));
            }
            QTRY_VERIFY(!editor.isVisible());
        };
        menu_item(other.main(), verb == QLatin1String("modify")
                                    ? QStringLiteral("ModifyRecordItem")
                                    : QStringLiteral("DeleteRecordItem"))
            ->trigger();
        const QString said = other.app.message_box.shown.isEmpty()
                                 ? QString()
                                 : other.app.message_box.shown.last().text;
        other.app.message_box.shown.clear();
        if (!acted || (said != QStringLiteral("修改成功!") && said != QStringLiteral("已删除!")))
            return 3;
    }
    other.program.finish();
    return 0;
}

} // namespace

// Two programs of an office on one display, each in its own process and folder, sharing one
// register on the server, driven with the pointer through the X server. What each shows and
// stores is judged against the server's rows afterwards.
class TestRealWindowOffices : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void refused_save_shows_both_versions_data();
    void refused_save_shows_both_versions();
    void save_across_a_server_restart_data();
    void save_across_a_server_restart();
    void reminder_after_a_delete_elsewhere();
    void a_register_held_elsewhere_is_told();

private:
    // The other computer does these ("modify:<title>", "delete:<title>"), start to end.
    void other_computer(const QStringList& actions);
    QStringList stored(int field_no);

    ServerFixture m_fixture;
    int m_databases = 0;
    QString m_database;
    QString m_connection_string;
};

void TestRealWindowOffices::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    install_qt_translations(qApp);
    name_the_program();
    const Outcome started = m_fixture.start();
    if (!started)
        QSKIP(qPrintable(started.problem()));
}

// A fresh register of four documents, 文件一 .. 文件四 (K-1 .. K-4), the fourth with a
// reminder due tomorrow.
void TestRealWindowOffices::init() {
    m_database = QStringLiteral("office%1").arg(++m_databases);
    QVERIFY(m_fixture.fresh_database(m_database));
    m_connection_string = m_fixture.server.connection_string(m_database);
    const RegisterServer server{m_connection_string, QString(), m_fixture.connect(m_database)};
    RecordDatabase db;
    QVERIFY(open_register(db, &server).ok());
    const QString names[] = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三"),
                             QStringLiteral("四")};
    for (int n = 1; n <= 4; ++n) {
        QMap<int, QVariant> values{{reg::TITLE, QStringLiteral("文件") + names[n - 1]},
                                   {reg::NUMBER, QStringLiteral("K-%1").arg(n)},
                                   {reg::ISSUER, QStringLiteral("县政府办")},
                                   {reg::BODY, QStringLiteral("第%1份的正文").arg(n).toUtf8()}};
        if (n == 4)
            values[reg::REMINDER] = TestClock().value.addDays(1);
        QVERIFY(db.add_record(register_record(values)));
    }
}

void TestRealWindowOffices::other_computer(const QStringList& actions) {
    QProcess other;
    other.setProcessChannelMode(QProcess::ForwardedChannels);
    other.start(QCoreApplication::applicationFilePath(),
                {QString::fromLatin1(OTHER_COMPUTER), m_connection_string, actions.join('|')});
    // This program goes on painting meanwhile, as a program not in use does.
    QTRY_COMPARE_WITH_TIMEOUT(other.state(), QProcess::NotRunning, 120000);
    QCOMPARE(other.exitCode(), 0);
}

QStringList TestRealWindowOffices::stored(int field_no) {
    const RegisterServer server{m_connection_string, QString(), m_fixture.connect(m_database)};
    RecordDatabase db;
    if (!open_register(db, &server).ok())
        return {QStringLiteral("(unreadable)")};
    QStringList values;
    for (db.go_first(); !db.at_end(); db.skip_records())
        values.append(db.read_text(field_no));
    return values;
}

// Both computers open 资料修改 on 文件二; the other saves first (in some rows after deleting
// 文件一, so that 文件二 is number 1 there). This one's save is refused and the two versions
// are shown side by side; keeping its changes puts them onto the other's version, and the
// other's change to another field stays.
void TestRealWindowOffices::refused_save_shows_both_versions_data() {
    QTest::addColumn<QStringList>("elsewhere");
    QTest::newRow("plain") << QStringList{QStringLiteral("modify:文件二")};
    QTest::newRow("an earlier document deleted first")
        << QStringList{QStringLiteral("delete:文件一"), QStringLiteral("modify:文件二")};
}

void TestRealWindowOffices::refused_save_shows_both_versions() {
    QFETCH(QStringList, elsewhere);
    Computer here(m_connection_string, 20);
    QVERIFY(here.start());
    QVERIFY(here.show_document(QStringLiteral("文件二")));
    QStringList mine;
    QStringList theirs;
    here.drive = [&](QDialog& editor) {
        box(editor, "DocNameBox")->insert(QStringLiteral("（甲补）"));
        other_computer(elsewhere);
        here.drive = [&](QDialog& dialog) {
            auto* conflict = qobject_cast<ConflictWindow*>(&dialog);
            QVERIFY(conflict);
            QTableWidget& table = *conflict->ui().ConflictTable;
            for (int row = 0; row < table.rowCount(); ++row) {
                // Every item is drawn whole inside the table, both versions side by side.
                const QRect cells = table.visualItemRect(table.item(row, 1))
                                        .united(table.visualItemRect(table.item(row, 2)));
                QVERIFY(table.viewport()->rect().contains(cells));
                mine << table.item(row, 1)->text();
                theirs << table.item(row, 2)->text();
            }
            keep_screenshot(QStringLiteral("conflict-%1").arg(elsewhere.size()));
            QVERIFY(Computer::press(*conflict->ui().KeepMineButton));
            QTRY_VERIFY(!conflict->isVisible());
        };
        QVERIFY(Computer::press(*button(editor, "ModifyButton")));
        QTRY_VERIFY(!editor.isVisible());
    };
    menu_item(here.main(), QStringLiteral("ModifyRecordItem"))->trigger();
    QVERIFY2(mine.contains(QStringLiteral("文件二（甲补）")), qPrintable(mine.join('|')));
    QVERIFY2(theirs.contains(QStringLiteral("乙改的标题")), qPrintable(theirs.join('|')));
    QVERIFY(theirs.contains(QStringLiteral("乙改的发文人")));
    QCOMPARE(here.app.message_box.shown.last().text, QStringLiteral("修改成功!"));

    QStringList titles{QStringLiteral("文件一"), QStringLiteral("文件二（甲补）"),
                       QStringLiteral("文件三"), QStringLiteral("文件四")};
    if (elsewhere.size() > 1)
        titles.removeFirst();
    QCOMPARE(stored(reg::TITLE), titles);
    QCOMPARE(stored(reg::ISSUER).count(QStringLiteral("乙改的发文人")), 1);
    QCOMPARE(stored(reg::BODY).count(QStringLiteral("第3份的正文")), 1);
    here.program.finish();
}

// The server goes down between the editor's read and its save. Restarted meanwhile, the save
// works at once; down at the save, the program says the server cannot be reached and stores
// nothing, and once it is back the same save stores what the editor shows, nothing blanked.
void TestRealWindowOffices::save_across_a_server_restart_data() {
    QTest::addColumn<bool>("back_before_save");
    QTest::newRow("restarted") << true;
    QTest::newRow("down at the save") << false;
}

void TestRealWindowOffices::save_across_a_server_restart() {
    QFETCH(bool, back_before_save);
    Computer here(m_connection_string, 20);
    QVERIFY(here.start());
    QVERIFY(here.show_document(QStringLiteral("文件二")));
    QString told;
    here.drive = [&](QDialog& editor) {
        box(editor, "DocNameBox")->insert(QStringLiteral("（改）"));
        QVERIFY(m_fixture.server.stop().ok());
        if (!back_before_save) {
            // The message as the user meets it, in the toolkit's own box.
            DialogMessageBox real;
            here.app.ctx.services.message_box = &real;
            auto* timer = new QTimer(&editor);
            connect(timer, &QTimer::timeout, &editor, [&, timer] {
                auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (!shown || !shown->isVisible())
                    return;
                timer->stop();
                QVERIFY(QTest::qWaitForWindowExposed(shown));
                told = shown->text();
                keep_screenshot(QStringLiteral("server-unreachable"));
                shown->accept();
            });
            timer->start(20);
            QVERIFY(Computer::press(*button(editor, "ModifyButton")));
            QTRY_VERIFY(!told.isEmpty());
            here.app.ctx.services.message_box = &here.app.message_box;
            QVERIFY(editor.isVisible());
        }
        QVERIFY(m_fixture.server.start().ok());
        QVERIFY(Computer::press(*button(editor, "ModifyButton")));
        QTRY_VERIFY(!editor.isVisible());
    };
    menu_item(here.main(), QStringLiteral("ModifyRecordItem"))->trigger();
    if (!back_before_save) {
        QVERIFY2(told.startsWith(QStringLiteral("修改失败，请重试")), qPrintable(told));
        QVERIFY2(told.contains(QStringLiteral("连接已断开")), qPrintable(told));
    }
    QCOMPARE(here.app.message_box.shown.last().text, QStringLiteral("修改成功!"));
    QCOMPARE(stored(reg::TITLE),
             (QStringList{QStringLiteral("文件一"), QStringLiteral("文件二（改）"),
                          QStringLiteral("文件三"), QStringLiteral("文件四")}));
    QCOMPARE(stored(reg::NUMBER), (QStringList{QStringLiteral("K-1"), QStringLiteral("K-2"),
                                               QStringLiteral("K-3"), QStringLiteral("K-4")}));
    QCOMPARE(stored(reg::BODY).count(QStringLiteral("第2份的正文")), 1);
    QCOMPARE(stored(reg::ISSUER).count(QStringLiteral("县政府办")), 4);
    here.program.finish();
}

// This computer lists the reminder of 文件四 (序号:4); the other deletes 文件三. A
// double-click on the line, made with the pointer, shows 文件四, now number 3.
void TestRealWindowOffices::reminder_after_a_delete_elsewhere() {
    Computer here(m_connection_string, 20);
    QVERIFY(here.start());
    const InfoBox& box = *info_box(here.main());
    const QTextBlock line = box.document()->findBlockByNumber(0);
    QVERIFY2(line.text().contains(QStringLiteral("序号:4")), qPrintable(box.text()));
    other_computer({QStringLiteral("delete:文件三")});

    const QPoint on_line =
        box.viewport()->mapToGlobal(box.cursorRect(QTextCursor(line)).center() + QPoint(40, 0));
    here.main().raise();
    here.main().activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&here.main()));
    QVERIFY(x_pointer("double-click", on_line));
    QTRY_VERIFY(document_number_list(here.main())->isVisible());
    QVERIFY2(box.text().startsWith(QStringLiteral("\r\n文件四")), qPrintable(box.text()));
    QCOMPARE(here.app.ctx.state.current_record_no, 3);
    keep_screenshot(QStringLiteral("reminder-after-delete-elsewhere"));
    here.program.finish();
}

// Another session holds the register's table (a stuck client, an import under way): this
// program's 刷新显示 gives up after a few seconds with a message that says so, keeps what it
// showed, and works again once the other lets go.
void TestRealWindowOffices::a_register_held_elsewhere_is_told() {
    Computer here(m_connection_string, 20);
    QVERIFY(here.start());
    QVERIFY(here.show_document(QStringLiteral("文件二")));
    const std::shared_ptr<PgConnection> stuck = m_fixture.connect(m_database);
    QVERIFY(stuck->exec("BEGIN").ok());
    QVERIFY(stuck
                ->exec("LOCK TABLE " + PgLayout::records_table(QStringLiteral("xdgj")) +
                       " IN ACCESS EXCLUSIVE MODE")
                .ok());
    here.app.message_box.shown.clear(); // the first start's word on the empty password
    QElapsedTimer waited;
    waited.start();
    here.main().menu().refresh->trigger();
    QVERIFY2(waited.elapsed() < 30000, qPrintable(QString::number(waited.elapsed())));
    QStringList told;
    for (const auto& shown : here.app.message_box.shown)
        told << shown.text;
    QCOMPARE(told.size(), 1);
    QVERIFY2(told[0].contains(QStringLiteral("另一台电脑正在使用")), qPrintable(told.join('|')));
    QVERIFY(info_box(here.main())->text().contains(QStringLiteral("文件二")));
    QCOMPARE(document_number_list(here.main())->count(), 4);

    QVERIFY(stuck->exec("ROLLBACK").ok());
    here.app.message_box.shown.clear();
    here.main().menu().refresh->trigger();
    QVERIFY(here.app.message_box.shown.isEmpty());
    QCOMPARE(document_number_list(here.main())->count(), 4);
    here.program.finish();
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    if (argc == 4 && qstrcmp(argv[1], OTHER_COMPUTER) == 0) {
        install_qt_translations(&application);
        name_the_program();
        return run_other_computer(QString::fromLocal8Bit(argv[2]),
                                  QString::fromLocal8Bit(argv[3]).split(QLatin1Char('|')));
    }
    TestRealWindowOffices test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_real_window_offices.moc"
