#include "../main_window/MainWindowFixture.h"
#include "Screenshots.h"

#include "core/stores/Stores.h"
#include "gui/app/LoginWindow.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/memo/MemoCommands.h"
#include "gui/memo/MemoWindow.h"
#include "gui/widgets/PictureBox.h"
#include "support/MainWindowParts.h"
#include "ui_MemoWindow.h"

#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextEdit>

using namespace korvane;
using namespace korvane::test;

namespace {

QByteArray png_of(const QColor& color) {
    QImage image(120, 160, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A label is readable whole: its text fits the room it has.
void verify_fits(const QLabel& label) {
    QVERIFY2(label.isVisible(), qPrintable(label.objectName()));
    QVERIFY2(label.heightForWidth(label.width()) <= label.height(),
             qPrintable(QStringLiteral("%1 needs %2 px of %3")
                            .arg(label.objectName())
                            .arg(label.heightForWidth(label.width()))
                            .arg(label.height())));
}

} // namespace

// A clerk's day on a real X server with a window manager and the system's fonts: what the
// editor shows is what is stored, a box near its limit says so, the memo's reminder date,
// the login boxes and the main window's sequence line.
class TestRealWindowClerk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void login_boxes_show_chinese_whole_data();
    void login_boxes_show_chinese_whole();
    void editor_shows_what_is_stored();
    void full_title_box_says_so();
    void read_memo_shows_the_reminder_date();
    void sequence_line_without_a_document();

private:
    std::unique_ptr<MainWindow> open_main();
    std::unique_ptr<RecordEditorWindow> open_editor(MainWindow& main, int16_t mode);

    std::unique_ptr<TestApp> app;
};

std::unique_ptr<MainWindow> TestRealWindowClerk::open_main() {
    auto window = std::make_unique<MainWindow>(app->ctx);
    if (!window->open({}) || !QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

std::unique_ptr<RecordEditorWindow> TestRealWindowClerk::open_editor(MainWindow& main,
                                                                     int16_t mode) {
    app->ctx.state.ui_mode = mode;
    auto editor = std::make_unique<RecordEditorWindow>(app->ctx, main, &main);
    editor->show();
    if (!QTest::qWaitForWindowExposed(editor.get()))
        return nullptr;
    return editor;
}

void TestRealWindowClerk::login_boxes_show_chinese_whole_data() {
    QTest::addColumn<QString>("mode");
    QTest::newRow("login") << "login";
    QTest::newRow("unit name") << "unit name";
    QTest::newRow("password change") << "password change";
}

// Every box of the login window is as tall as its font needs: the tops of Chinese characters
// typed as the unit's name are not cut off.
void TestRealWindowClerk::login_boxes_show_chinese_whole() {
    QFETCH(QString, mode);
    LoginWindow window(app->ctx, [] {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    if (mode == QLatin1String("unit name"))
        window.enter_unit_name_mode();
    else if (mode == QLatin1String("password change"))
        window.enter_password_change_mode();
    auto* name_box = window.findChild<QLineEdit*>(QStringLiteral("PasswordBox"));
    if (mode == QLatin1String("unit name"))
        name_box->setText(QStringLiteral("县人民政府办公室"));
    int shown = 0;
    for (const QLineEdit* box : window.findChildren<QLineEdit*>()) {
        if (!box->isVisible())
            continue;
        ++shown;
        QVERIFY2(box->height() >= box->sizeHint().height(),
                 qPrintable(QStringLiteral("%1: %2 px of the %3 its font needs")
                                .arg(box->objectName())
                                .arg(box->height())
                                .arg(box->sizeHint().height())));
    }
    QCOMPARE(shown, mode == QLatin1String("password change") ? 3 : 1);
    keep_screenshot(QStringLiteral("clerk-login-") + QString(mode).replace(' ', '-'));
}

// 资料修改 with a new scan 2, then 资料录入: the editor's boxes are empty, a body typed into
// the box is stored, and after the add the boxes are empty again.
void TestRealWindowClerk::editor_shows_what_is_stored() {
    QVERIFY(RegisterBuilder()
                .add(register_record({{reg::NUMBER, QStringLiteral("X府发〔2025〕1号")},
                                      {reg::TITLE, QStringLiteral("关于春节值班的通知")}}))
                .write());
    auto main = open_main();
    QVERIFY(main);
    app->ctx.state.current_record_no = 1;
    main->refresh_display();
    {
        auto modify = open_editor(*main, MODIFY_MODE);
        QVERIFY(modify);
        const QString scan = app->path(QStringLiteral("p2.png"));
        QFile file(scan);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(png_of(Qt::darkCyan));
        file.close();
        app->file_dialog.answers << scan;
        modify->findChild<QAction*>(QStringLiteral("ScanItem2"))->trigger();
        QTRY_VERIFY(modify->findChild<PictureBox*>(QStringLiteral("ScanBox2"))->has_image());
        modify->findChild<QPushButton*>(QStringLiteral("ModifyButton"))->click();
    }
    auto add = open_editor(*main, ADD_MODE);
    QVERIFY(add);
    auto* body = add->findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"));
    for (int slot = 1; slot <= 5; ++slot)
        QVERIFY(!add->findChild<PictureBox*>(QStringLiteral("ScanBox%1").arg(slot))->has_image());
    add->findChild<QLineEdit*>(QStringLiteral("DocNumberBox"))
        ->setText(QStringLiteral("X府发〔2025〕2号"));
    add->findChild<QLineEdit*>(QStringLiteral("DocNameBox"))
        ->setText(QStringLiteral("关于节后上班的通知"));
    body->setFocus();
    QInputMethodEvent typed;
    typed.setCommitString(QStringLiteral("各科室：节后于初八正常上班。"));
    QApplication::sendEvent(body, &typed);
    keep_screenshot(QStringLiteral("clerk-editor-before-add"));
    add->findChild<QPushButton*>(QStringLiteral("AddButton"))->click();
    QTRY_COMPARE(app->ctx.db.record_count(), 2);
    QVERIFY(body->toPlainText().isEmpty());
    keep_screenshot(QStringLiteral("clerk-editor-after-add"));

    RecordDatabase& db = app->ctx.db;
    db.go_to_record(2);
    QCOMPARE(db.read_bytes(reg::BODY), QStringLiteral("各科室：节后于初八正常上班。").toUtf8());
    QVERIFY(db.read_bytes(reg::scan_field(2)).isEmpty());
    db.go_to_record(1);
    QCOMPARE(db.read_bytes(reg::scan_field(2)), png_of(Qt::darkCyan));
}

// A title typed to its limit: the hint line says so, readable whole.
void TestRealWindowClerk::full_title_box_says_so() {
    QVERIFY(RegisterBuilder().write());
    auto main = open_main();
    QVERIFY(main);
    auto editor = open_editor(*main, ADD_MODE);
    QVERIFY(editor);
    QLineEdit* title = editor->findChild<QLineEdit*>(QStringLiteral("DocNameBox"));
    title->setFocus();
    QTest::keyClicks(title, QString(72, QLatin1Char('x')));
    const auto* hint = editor->findChild<QLabel*>(QStringLiteral("HintLabel"));
    QCOMPARE(hint->text(),
             QStringLiteral("“文件名称”已写满：最多70个字节（一个汉字占两个），再打的字不会录入"));
    verify_fits(*hint);
    keep_screenshot(QStringLiteral("clerk-editor-title-full"));
}

// 读备忘录 shows the reminder date beside its caption, both readable whole.
void TestRealWindowClerk::read_memo_shows_the_reminder_date() {
    QVERIFY(
        RegisterBuilder()
            .add(register_record({{reg::NUMBER, QStringLiteral("X府发〔2025〕1号")},
                                  {reg::TITLE, QStringLiteral("关于春节值班的通知")},
                                  {reg::MEMO, QStringLiteral("已通知各科室   2025年01月20日\r\n")},
                                  {reg::REMINDER, QDateTime(QDate(2025, 1, 27), QTime(0, 0))}}))
            .write());
    auto main = open_main();
    QVERIFY(main);
    app->ctx.state.current_record_no = 1;
    main->refresh_display();
    install_memo_commands(*main, app->ctx);
    bool seen = false;
    app->drive_modal = [&](QDialog& dialog) {
        auto& window = dynamic_cast<MemoWindow&>(dialog);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QCOMPARE(window.ui().ReminderDateBox->text(), QStringLiteral("20250127"));
        QCOMPARE(window.ui().ReminderLabel->text(), QStringLiteral("提醒日期"));
        verify_fits(*window.ui().ReminderLabel);
        QVERIFY2(window.ui().ReminderDateBox->height() >=
                     window.ui().ReminderDateBox->sizeHint().height(),
                 qPrintable(QString::number(window.ui().ReminderDateBox->sizeHint().height())));
        QVERIFY(window.ui().ReminderDateBox->width() >=
                window.ui().ReminderDateBox->fontMetrics().horizontalAdvance(
                    window.ui().ReminderDateBox->text()));
        keep_screenshot(QStringLiteral("clerk-memo-read"));
        seen = true;
        window.reject();
    };
    menu_item(*main, QStringLiteral("ReadMemoItem"))->trigger();
    QVERIFY(seen);
}

// On an empty register no number of a document that is not there stands after "第:".
void TestRealWindowClerk::sequence_line_without_a_document() {
    QVERIFY(RegisterBuilder().write());
    auto main = open_main();
    QVERIFY(main);
    QVERIFY(sequence_prefix_label(*main)->isHidden());
    QVERIFY(main->findChild<QLabel*>(QStringLiteral("SequenceLabel"))->isHidden());
    QCOMPARE(sequence_list_label(*main)->text(), QStringLiteral("按序号找"));
    keep_screenshot(QStringLiteral("clerk-main-empty-register"));
}

QTEST_MAIN(TestRealWindowClerk)
#include "test_real_window_clerk.moc"
