#include "core/platform/Values.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/Stores.h"
#include "gui/app/Application.h"
#include "gui/app/LoginWindow.h"
#include "gui/main_window/MainWindow.h"
#include "support/TestApp.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QLockFile>
#include <QProcess>
#include <QStatusBar>
#include <QStyle>
#include <QTest>

using namespace korvane;

namespace {

// Without the notes the program keeps of its own writes to the register (".xdgj.zfq-written").
QStringList folder_entries() {
    QStringList entries =
        QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    entries.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-written")); });
    return entries;
}

} // namespace

// Program start, the login window's created handler, the single running copy, and the road
// from login to the main window.
class TestApplication : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<test::TestApp>(); }
    void cleanup() { app.reset(); }

    void very_first_start_shows_the_hint();
    void start_with_a_register_takes_the_snapshot_before_login();
    void second_copy_is_refused_and_touches_nothing();
    void lock_of_a_crashed_run_does_not_block();
    void login_opens_the_main_window_and_retires_the_login();

private:
    std::unique_ptr<test::TestApp> app;
};

void TestApplication::very_first_start_shows_the_hint() {
    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown[0].text, QStringLiteral("第一次使用密码为空直接回车即可"));
    QCOMPARE(app->message_box.shown[0].style, MB_ICONINFORMATION);
    QCOMPARE(app->message_box.shown[0].title, QStringLiteral("温馨提示："));
    QCOMPARE(QApplication::style()->name().toLower(), QStringLiteral("fusion"));
    // Qt's own buttons speak the program's language.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "&Yes"), QStringLiteral("是(&Y)"));
    QVERIFY(korvane.login_window()->isVisible());
    QCOMPARE(korvane.login_window()->windowTitle(), QStringLiteral("机关单位Korvane4.0版"));
    // Windows without a caption of their own show the program's name.
    QCOMPARE(QGuiApplication::applicationDisplayName(), QStringLiteral("Korvane"));
    QCOMPARE(folder_entries(), QStringList{QStringLiteral("korvane.lock")});
    QCOMPARE(app->ctx.state.ui_mode, int16_t(0));
}

void TestApplication::start_with_a_register_takes_the_snapshot_before_login() {
    QVERIFY(open_register(app->ctx.db).ok());
    QVERIFY(open_password_store(app->ctx.db).ok());
    app->ctx.db.close_all_databases();

    Application korvane(app->ctx);
    // What the login window's status line says when the copy reports its progress.
    QString shown;
    QObject::connect(&korvane.snapshot(), &BackgroundSnapshot::progress, [&] {
        if (shown.isEmpty() && korvane.login_window())
            shown = korvane.login_window()->statusBar()->currentMessage();
    });
    QVERIFY(korvane.start());
    QVERIFY(app->message_box.shown.isEmpty()); // not the first use any more
    // The login window is there at once; the copy goes on beside it, its progress in view.
    QVERIFY(korvane.login_window()->isVisible());
    QVERIFY(korvane.snapshot().running());
    // The user goes without logging in: the day's snapshot is finished before the end.
    korvane.login_window()->close();
    korvane.finish();
    QVERIFY(!korvane.snapshot().running());
    QCOMPARE(korvane.snapshot().result().status, SnapshotResult::Taken);
    QVERIFY2(shown.startsWith(QStringLiteral("正在备份今日资料 ")), qPrintable(shown));
    // The day is in the snapshot store, with no folder of plain files.
    QVERIFY(SnapshotStore(app->ctx.folder()).has_day(date_text(app->clock.value)));
    QVERIFY(!QFileInfo::exists(date_text(app->clock.value)));
    QVERIFY(!korvane.login_window()->statusBar()->isVisible());
}

void TestApplication::second_copy_is_refused_and_touches_nothing() {
    Application first(app->ctx);
    QVERIFY(first.start());
    const QStringList before = folder_entries();

    test::TestMessageBox second_box;
    AppContext second_ctx(app->ctx.folder(),
                          Services{&second_box, &app->file_dialog, &app->launcher, &app->clock});
    Application second(second_ctx);
    QVERIFY(!second.start());
    QCOMPARE(second_box.shown.size(), 1);
    QVERIFY(second_box.shown[0].text.contains(QStringLiteral("已经打开")));
    QCOMPARE(second.login_window(), nullptr);
    QCOMPARE(folder_entries(), before);
}

void TestApplication::lock_of_a_crashed_run_does_not_block() {
    // A lock naming a process that has ended, as a crashed run leaves it.
    QProcess ended;
    ended.start(QStringLiteral("true"));
    QVERIFY(ended.waitForStarted());
    const qint64 dead_pid = ended.processId();
    QVERIFY(ended.waitForFinished());
    const QString lock_path = app->path(QStringLiteral("korvane.lock"));
    QByteArray content;
    {
        QLockFile held(lock_path);
        QVERIFY(held.tryLock(0));
        QFile written(lock_path);
        QVERIFY(written.open(QIODevice::ReadOnly));
        content = written.readAll();
    }
    content.replace(0, content.indexOf('\n'), QByteArray::number(dead_pid));
    QFile lock(lock_path);
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write(content);
    lock.close();

    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    QVERIFY(korvane.login_window() != nullptr);
}

void TestApplication::login_opens_the_main_window_and_retires_the_login() {
    Application korvane(app->ctx);
    QVERIFY(korvane.start());
    korvane.login_window()->confirm(); // the empty password of the first use
    QVERIFY(korvane.main_window() != nullptr);
    QVERIFY(korvane.main_window()->isVisible());
    QCOMPARE(korvane.main_window()->windowTitle(), QStringLiteral("机关单位Korvane"));
    QTRY_COMPARE(korvane.login_window(), nullptr);
    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QVERIFY(QFile::exists(QStringLiteral("xdgj.zfq")) && QFile::exists(QStringLiteral("xdgj.edt")));
    QCOMPARE(app->ended, 0);
}

QTEST_MAIN(TestApplication)
#include "test_app.moc"
