#include "../main_window/MainWindowFixture.h"
#include "../ocr/ScanPagesFixture.h"
#include "DisplayedRecord.h"
#include "Screenshots.h"

#include "core/ocr/RecognitionPass.h"
#include "core/platform/IniFile.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/Snapshots.h"
#include "gui/app/Application.h"
#include "gui/app/LoginWindow.h"
#include "gui/app/QtTranslations.h"
#include "gui/app/ServerPasswordWindow.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/InfoBox.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/memo/MemoWindow.h"
#include "gui/print/PrintCommands.h"
#include "gui/services/MessageBox.h"
#include "gui/tools/AuthorWindow.h"
#include "gui/tools/Listing.h"
#include "gui/tools/RestoreSnapshotWindow.h"
#include "gui/tools/TextSearchWindow.h"
#include "support/MainWindowParts.h"
#include "ui_ServerPasswordWindow.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QRawFont>
#include <QScreen>
#include <QScrollBar>
#include <QTableWidget>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

using namespace korvane;
using namespace korvane::test;

namespace {

// The middle of a label's first line, in window coordinates.
int label_middle(const QLabel& label) {
    // Takes the first line to begin at the top of the contents and goes half a font height down,
    // instead of halving the label. With a contents top of 0 and a font height of 16 the offset is
    // 8, whether the label is one line tall or three.
    const int offset = label.contentsRect().top() + label.fontMetrics().height() / 2;
    return label.mapTo(label.window(), QPoint(0, offset)).y();
}

// The first line of a block of the box, in window coordinates.
QRect line_rect(const InfoBox& box, int block_number) {
    // The block has to exist and to have at least one laid-out line, because lineAt(0) is taken
    // without a check.
    const QTextBlock block = box.document()->findBlockByNumber(block_number);
    const QRectF block_rect = box.document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineAt(0);
    // A line is placed relative to its block and the block relative to the whole document, so both
    // are added and the scroll position is taken off: a block at 200 with its line at 0, scrolled
    // by 60, stands at 140 in the viewport. The natural width is that of the text itself, not of
    // the space it could fill.
    const QRect in_viewport = QRectF(block_rect.left() + line.x(), block_rect.top() + line.y(),
                                     line.naturalTextWidth(), line.height())
                                  .toRect()
                                  .translated(0, -box.verticalScrollBar()->value());
    // Moving between widgets of one window only shifts a point, so mapping the top left corner is
    // enough and the size stays as it is.
    return QRect(box.viewport()->mapTo(box.window(), in_viewport.topLeft()), in_viewport.size());
}

QRect in_window(const QWidget& widget, const QRect& rect) {
    return QRect(widget.mapTo(widget.window(), rect.topLeft()), rect.size());
}

// Answers the next modal window of the application once it is up, with what answer does.
void when_modal_opens(std::function<void(QWidget&)> answer) {
    // Call this before the code that opens the dialog: that code blocks in an event loop of its
    // own, and the timer goes on firing inside that loop. The timer looks every 10 ms until a
    // visible modal window is found, then answers that one window and no later one.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // Stopped before anything else, because waiting for the exposure runs events and a live
        // timer would answer the same dialog a second time. The timer is in the middle of emitting
        // its signal here, so it is deleted later and not at once.
        timer->stop();
        timer->deleteLater();
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        answer(*modal);
    });
    timer->start(10);
}

QStringList button_texts(const QWidget& window) {
    QStringList texts;
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        // Hidden buttons and buttons with only an icon are left out, and the mnemonic mark goes,
        // so "是(&Y)" is returned as "是(Y)".
        if (button->isVisible() && !button->text().isEmpty())
            texts << QString(button->text()).remove(QLatin1Char('&'));
    }
    // Sorted by character code, so the order in which a dialog arranges its buttons does not
    // matter. Expected lists have to be in this order as well: 否 (U+5426) comes before 是 (U+662F).
    texts.sort();
    return texts;
}

// Runs the X helper (real pointer input through the X server, window titles as the window
// manager reads them); false when it failed.
bool x_helper(const QStringList& arguments, QByteArray* output = nullptr) {
    QProcess helper;
    helper.start(QStringLiteral("/usr/bin/python3"),
                 QStringList{QStringLiteral(X_INPUT_HELPER)} + arguments);
    // Waiting blocks without running this program's event loop, so the events that the helper
    // causes are handled only later, which is why callers poll for the effect. A helper that does
    // not start, takes longer than 30 seconds, crashes or exits with a code other than 0 gives
    // false, and output is then left untouched.
    if (!helper.waitForFinished(30000) || helper.exitStatus() != QProcess::NormalExit ||
        helper.exitCode() != 0)
        return false;
    if (output)
        *output = helper.readAllStandardOutput();
    return true;
}

// True says that the helper did its work, not that the click or move has reached a widget. The
// coordinates are global ones, as centre_of and mapToGlobal give them.
bool pointer(const char* action, const QPoint& global) {
    return x_helper(
        {QString::fromLatin1(action), QString::number(global.x()), QString::number(global.y())});
}

QPoint centre_of(const QWidget& widget) {
    return widget.mapToGlobal(widget.rect().center());
}

// Counts the mouse-button releases the program receives, so a test knows that a click made
// through the X server has arrived.
class ReleaseCounter : public QObject {
public:
    // Installed on the application, the filter sees an event once for each object it is delivered
    // to, so one click can count more than once. Test for more than zero, not for an exact number.
    int releases = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease)
            ++releases;
        // The base class answers false, so the release is only counted and still reaches its
        // widget.
        return QObject::eventFilter(watched, event);
    }
};

// A label is readable whole: its text fits it and nothing stands over any part of it.
void verify_readable(const QWidget& window, const QLabel& label) {
    QVERIFY(label.isVisible());
    QVERIFY(!label.text().isEmpty());
    // Compares the height that the text needs at the label's present width with the height it has.
    // A text that wraps to 48 px in a label of 32 px fails.
    QVERIFY2(label.heightForWidth(label.width()) <= label.height(),
             qPrintable(QStringLiteral("needs %1 px of %2")
                            .arg(label.heightForWidth(label.width()))
                            .arg(label.height())));
    // Every fourth pixel in both directions is probed, starting at 1. Any four neighbouring rows
    // or columns contain a probed one, so an overlap of 4 by 4 pixels or more is hit, while a
    // thinner one can slip between the points. The window passed in has to be an ancestor of the
    // label, or the mapping has no meaning.
    for (int y = 1; y < label.height(); y += 4) {
        for (int x = 1; x < label.width(); x += 4) {
            const QWidget* shown = window.childAt(label.mapTo(&window, QPoint(x, y)));
            QVERIFY2(shown == &label,
                     qPrintable(QStringLiteral("%1 stands over the label at %2,%3")
                                    .arg(shown ? shown->objectName() : QStringLiteral("nothing"))
                                    .arg(x)
                                    .arg(y)));
        }
    }
}

} // namespace

// The windows on a real X server with a window manager and the fonts the system has.
class TestRealWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    // Runs before each test function and before each row of its data, so no record, ini value or
    // state carries over. The matching cleanup runs once the test function has returned, when the
    // windows in its local variables are already gone and nothing built on this ctx is left.
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void values_stand_level_with_their_labels_data();
    void values_stand_level_with_their_labels();
    void simsun_labels_are_drawn_in_a_song_face();
    void reminder_lines_are_readable_whole();
    void main_window_reopens_where_it_was_left();
    void windows_open_at_their_designed_place_data();
    void windows_open_at_their_designed_place();
    void search_help_is_visible_whole();
    void server_password_window_is_readable_whole();
    void qt_dialogs_speak_chinese();
    void reminder_line_shows_its_document();
    void scan_menu_waits_for_a_choice();
    void stored_document_is_named();
    void editor_hints_are_readable_data();
    void editor_hints_are_readable();
    void windows_without_a_caption_read_korvane();
    void record_card_preview_shows_chinese();
    void enlarged_scan_shows_its_text();
    void restore_list_shows_every_column_whole();
    void ledger_progress_is_drawn();

private:
    std::unique_ptr<RecordEditorWindow> open_editor(MainWindow& main, int16_t mode);

    std::unique_ptr<MainWindow> open_main(const QRect& geometry);

    std::unique_ptr<TestApp> app;
};

// The tests need a display where a window manager puts frames around windows, so any platform but
// xcb ends the run here. The translations and the program's name are set once, ahead of any
// window, because later tests compare button texts and titles with them.
void TestRealWindow::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(install_qt_translations(qApp), "Qt's Chinese translations are not installed");
    name_the_program();
}

std::unique_ptr<RecordEditorWindow> TestRealWindow::open_editor(MainWindow& main, int16_t mode) {
    // The editor takes no mode argument, so the mode has to be in the shared state before the
    // editor is built. Callers declare the main window first and the editor after it; local
    // variables are destroyed in reverse order, so the editor goes before the window it was given.
    app->ctx.state.ui_mode = mode;
    auto editor = std::make_unique<RecordEditorWindow>(app->ctx, main, &main);
    editor->show();
    if (!QTest::qWaitForWindowExposed(editor.get()))
        return nullptr;
    return editor;
}

// The geometry is stored first and the window built after it. A window that refuses to open, or is
// not exposed in time, gives null, which callers check before using it.
std::unique_ptr<MainWindow> TestRealWindow::open_main(const QRect& geometry) {
    write_main_geometry(*app, geometry);
    auto window = std::make_unique<MainWindow>(app->ctx);
    if (!window->open({}) || !QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

void TestRealWindow::values_stand_level_with_their_labels_data() {
    QTest::addColumn<QSize>("size");
    // The first row asks for the size the window already has and so checks the untouched layout.
    // The last row changes the width alone: at the same height of 581, a vertical shift between
    // values and labels can come only from the width.
    QTest::newRow("designed size") << QSize(794, 581);
    QTest::newRow("larger") << QSize(1100, 820);
    QTest::newRow("smaller") << QSize(700, 520);
    QTest::newRow("wider only") << QSize(1200, 581);
}

void TestRealWindow::values_stand_level_with_their_labels() {
    QFETCH(QSize, size);
    QVERIFY(RegisterBuilder().add_records({full_record()}).write());
    // Record numbers count from 1, so this is the one record written above.
    app->ctx.state.current_record_no = 1;
    auto window = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(window);
    // Resized the way a user does it, after the opening.
    window->resize(size);
    // The window manager has a say in the size, so it is polled until it settles. The display is
    // refreshed after that, and the lines measured below belong to the final size.
    QTRY_COMPARE(window->size(), size);
    window->refresh_display();

    keep_screenshot(QStringLiteral("record-%1x%2").arg(size.width()).arg(size.height()));
    const InfoBox& box = *info_box(*window);
    // The order counts: the place of a label in this list is the place of its value in the box,
    // and the loop below derives the text block from it. A value added to or moved in the box
    // needs the same change here.
    const QList<QLabel*> labels = {control<QLabel>(*window, "TitleLabel"),
                                   control<QLabel>(*window, "SubjectLabel"),
                                   control<QLabel>(*window, "IssueDateLabel"),
                                   control<QLabel>(*window, "AddresseeLabel"),
                                   control<QLabel>(*window, "CopyToLabel"),
                                   control<QLabel>(*window, "IssuerLabel"),
                                   control<QLabel>(*window, "ReceiptDateLabel"),
                                   control<QLabel>(*window, "ReceiptNumberLabel"),
                                   control<QLabel>(*window, "CustodyLabel"),
                                   control<QLabel>(*window, "ArchiveCodeLabel"),
                                   control<QLabel>(*window, "RemarksLabel")};
    const QRect visible = in_window(*box.viewport(), box.viewport()->rect());
    for (int i = 0; i < labels.size(); ++i) {
        QVERIFY(labels[i]->isVisible());
        // The text of the box starts with an empty line and its values are three blocks apart. The
        // first value is in block 1, the second in block 4, and the eleventh, at i = 10, in block
        // 31.
        const QRect line = line_rect(box, 1 + 3 * i);
        const int label = label_middle(*labels[i]);
        const QString where = QStringLiteral("value %1 (%2): line %3..%4, label middle %5")
                                  .arg(i + 1)
                                  .arg(labels[i]->objectName())
                                  .arg(line.top())
                                  .arg(line.bottom())
                                  .arg(label);
        // Two pixels of difference are allowed for rounding and differing fonts. A line from 100
        // to 115 has its centre at 107, so a label middle of 109 passes and one of 110 fails.
        QVERIFY2(std::abs(line.center().y() - label) <= 2, qPrintable(where));
        // The whole line has to be inside the viewport, so a value that can be reached only by
        // scrolling, or is cut at the edge, fails although it is level with its label.
        QVERIFY2(visible.contains(line), qPrintable(where));
    }
}

// The labels' 宋体 comes out in a Song-style face of the system, as the windows were
// designed, not in the sans face that the system's font matching would give for a name it
// does not have.
void TestRealWindow::simsun_labels_are_drawn_in_a_song_face() {
    auto window = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(window);
    const QFont font = control<QLabel>(*window, "TitleLabel")->font();
    QCOMPARE(font.family(), QStringLiteral("宋体"));
    // QFont::family() gives back the name that was asked for, whether or not the system has it.
    // The raw font names the face that is really used, here for Chinese text, which may differ
    // from the one chosen for Latin letters.
    const QString face = QRawFont::fromFont(font, QFontDatabase::SimplifiedChinese).familyName();
    QVERIFY2(face.startsWith(QStringLiteral("AR PL UMing")) ||
                 face.startsWith(QStringLiteral("Noto Serif CJK")),
             qPrintable(face));
}

void TestRealWindow::reminder_lines_are_readable_whole() {
    QList<QVariant> due = full_record();
    // Counted from the clock of the test application, so the reminder is due tomorrow whatever the
    // date of the machine. The record is written twice, and finding 序号:2 in the text shows that
    // the second reminder is listed as well.
    due[reg::REMINDER - 1] = app->clock.value.addDays(1);
    QVERIFY(RegisterBuilder().add_records({due, due}).write());
    auto window = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(window);
    QVERIFY(info_box(*window)->text().contains(QStringLiteral("序号:2")));
    keep_screenshot(QStringLiteral("reminders"));

    const InfoBox& box = *info_box(*window);
    const QRect body = in_window(*body_text_box(*window), body_text_box(*window)->rect());
    const QRect visible = in_window(*box.viewport(), box.viewport()->rect());
    // Goes through wrapped lines too, not only the first line of each block, because any of them
    // could run under the body text box.
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        const QRectF block_rect = box.document()->documentLayout()->blockBoundingRect(block);
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            // Only the x of this point is judged, so its y is not corrected for scrolling.
            const QPoint right = box.viewport()->mapTo(
                window.get(), QPoint(int(block_rect.left() + line.x() + line.naturalTextWidth()),
                                     int(block_rect.top() + line.y())));
            // QRect::right() is the last pixel inside, one less than left plus width. In a
            // viewport from 10 with a width of 200 it is 209, and a text that ends at 210 still
            // fits, hence the added 1.
            QVERIFY2(right.x() <= body.left() && right.x() <= visible.right() + 1,
                     qPrintable(block.text()));
        }
    }
}

void TestRealWindow::main_window_reopens_where_it_was_left() {
    QVERIFY(RegisterBuilder().add_records({}).write());
    const QRect left_at(QPoint(50, 50), QSize(794, 581));
    write_main_geometry(*app, left_at);
    QFile ini(app->path(QStringLiteral("peizi.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    // Kept byte for byte, so that a key added, changed or reordered by a start or a close shows
    // up, not only a moved window.
    const QByteArray written = ini.readAll();
    ini.close();
    for (int start = 0; start < 3; ++start) {
        auto window = open_main(left_at);
        QVERIFY(window);
        // The window manager has framed the window once its frame is known.
        QTRY_VERIFY(window->frameGeometry() != window->geometry());
        QTRY_COMPARE(window->frameGeometry().topLeft(), left_at.topLeft());
        QCOMPARE(window->size(), left_at.size());
        // Destroyed before the file is read, so that anything written while the window goes away
        // is compared too. As open_main stores left_at again for the next start, each round judges
        // its own opening and closing.
        window.reset();
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QCOMPARE(ini.readAll(), written);
        ini.close();
    }
}

void TestRealWindow::windows_open_at_their_designed_place_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QPoint>("place");
    QTest::newRow("login") << QStringLiteral("LoginWindow") << QPoint(50, 50);
    QTest::newRow("memo") << QStringLiteral("MemoWindow") << QPoint(50, 50);
    QTest::newRow("text search") << QStringLiteral("TextSearchWindow") << QPoint(50, 50);
    QTest::newRow("author") << QStringLiteral("AuthorWindow") << QPoint(50, 50);
    QTest::newRow("restore") << QStringLiteral("RestoreSnapshotWindow") << QPoint(80, 80);
}

void TestRealWindow::windows_open_at_their_designed_place() {
    QFETCH(QString, name);
    QFETCH(QPoint, place);
    QVERIFY(RegisterBuilder().add_records({full_record()}).write());
    QVERIFY(take_daily_snapshot(app->clock.value)); // something for the restore window to list
    // The dialogs open over a main window standing elsewhere, which they must not centre on.
    auto main = open_main(QRect(QPoint(300, 200), QSize(794, 581)));
    QVERIFY(main);
    std::unique_ptr<QWidget> window;
    // The name picks the window, and every name without a branch of its own ends in the author
    // window. A new row in the data therefore needs a branch here, or it would quietly test the
    // wrong window.
    if (name == QLatin1String("LoginWindow"))
        window = std::make_unique<LoginWindow>(app->ctx, [] {});
    else if (name == QLatin1String("MemoWindow"))
        window = std::make_unique<MemoWindow>(app->ctx, main.get());
    else if (name == QLatin1String("TextSearchWindow"))
        window = std::make_unique<TextSearchWindow>(app->ctx, *main);
    else if (name == QLatin1String("RestoreSnapshotWindow"))
        window = std::make_unique<RestoreSnapshotWindow>(app->ctx, *main);
    else
        window = std::make_unique<AuthorWindow>(app->ctx, main.get());
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Before the window manager has framed the window both rectangles are equal, and the position
    // would be compared without its frame.
    QTRY_VERIFY(window->frameGeometry() != window->geometry());
    QTRY_COMPARE(window->frameGeometry().topLeft(), place);
    keep_screenshot(name);
}

void TestRealWindow::search_help_is_visible_whole() {
    QVERIFY(RegisterBuilder().add_records({}).write());
    auto main = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(main);
    TextSearchWindow window(app->ctx, *main);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto* help = control<QLabel>(window, "SearchHelpLabel");
    // The last words of the text are checked first, so the height measured next is that of the
    // complete help and not of a shortened one.
    QVERIFY(help->text().endsWith(QStringLiteral("下方输入关健字")));
    QVERIFY2(help->heightForWidth(help->width()) <= help->height(),
             qPrintable(QStringLiteral("needs %1 px of %2")
                            .arg(help->heightForWidth(help->width()))
                            .arg(help->height())));
}

// The server's name and a refusal as long as the server gives them stand whole, above a
// masked password box and its buttons.
void TestRealWindow::server_password_window_is_readable_whole() {
    ServerPasswordWindow window(
        QStringLiteral("host=db.office.example port=5432 dbname=korvane user=korvane "
                       "sslmode=verify-full"),
        QStringLiteral("登记簿服务器不接受这次连接（数据库、用户或密码不对）：connection to "
                       "server at \"db.office.example\" (192.0.2.7), port 5432 failed: FATAL:  "
                       "password authentication failed for user \"korvane\""));
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    keep_screenshot(QStringLiteral("server-password"));
    verify_readable(window, *window.ui().PromptLabel);
    verify_readable(window, *window.ui().ProblemLabel);
    QCOMPARE(window.ui().PasswordBox->echoMode(), QLineEdit::Password);
    // The casts give the three different widget types one common type, which the braced list needs
    // for the loop.
    for (const QWidget* part : {static_cast<QWidget*>(window.ui().PasswordBox),
                                static_cast<QWidget*>(window.ui().OkButton),
                                static_cast<QWidget*>(window.ui().CancelButton)}) {
        QVERIFY(part->isVisible());
        // QPoint() is the part's own top left corner. Being visible does not rule out standing
        // partly outside the window, so the whole rectangle is compared with it.
        QVERIFY(window.rect().contains(QRect(part->mapTo(&window, QPoint()), part->size())));
    }
}

void TestRealWindow::qt_dialogs_speak_chinese() {
    DialogMessageBox message_box;
    QStringList confirmation;
    // The dialog is gone when show() returns, so its texts are copied while it is up and compared
    // afterwards. Rejecting it has to count as the answer no.
    when_modal_opens([&confirmation](QWidget& box) {
        confirmation = button_texts(box);
        keep_screenshot(QStringLiteral("confirmation"));
        static_cast<QMessageBox&>(box).reject();
    });
    QCOMPARE(message_box.show(nullptr, QStringLiteral("确认删除吗?"), MB_YESNO_QUESTION,
                              QStringLiteral("警告：")),
             ANSWER_NO);
    QCOMPARE(confirmation, QStringList({QStringLiteral("否(N)"), QStringLiteral("是(Y)")}));

    QStringList dialog_buttons;
    QStringList dialog_labels;
    when_modal_opens([&](QWidget& dialog) {
        dialog_buttons = button_texts(dialog);
        keep_screenshot(QStringLiteral("file-dialog"));
        for (const QLabel* label : dialog.findChildren<QLabel*>())
            dialog_labels << label->text();
        static_cast<QDialog&>(dialog).reject();
    });
    QtFileDialog file_dialog;
    QVERIFY(file_dialog.open_file(nullptr, QStringLiteral("文本文件 (*.txt)")).isEmpty());
    QVERIFY2(dialog_buttons.contains(QStringLiteral("取消")), qPrintable(dialog_buttons.join(',')));
    // Either form is accepted, with the mnemonic letter in brackets or without it.
    QVERIFY2(dialog_buttons.contains(QStringLiteral("打开(O)")) ||
                 dialog_buttons.contains(QStringLiteral("打开")),
             qPrintable(dialog_buttons.join(',')));
    QVERIFY2(dialog_labels.join(QString()).contains(QStringLiteral("文件名")),
             qPrintable(dialog_labels.join(',')));
}

// A double-click on a reminder line, made with the real pointer, shows that document.
void TestRealWindow::reminder_line_shows_its_document() {
    QList<QVariant> first = full_record();
    first[reg::REMINDER - 1] = app->clock.value.addDays(1);
    QList<QVariant> second = first;
    second[reg::TITLE - 1] = QStringLiteral("关于召开年终总结会议的通知");
    second[reg::NUMBER - 1] = QStringLiteral("X府办〔2024〕40号");
    QVERIFY(RegisterBuilder().add_records({first, second}).write());
    auto window = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(window);
    QVERIFY(!document_number_list(*window)->isVisible());
    // The lists are hidden; a line below the reminders says where the lines lead.
    const auto* guide = control<QLabel>(*window, "ReminderGuideLabel");
    QVERIFY(guide->text().contains(QStringLiteral("刷新显示")));
    verify_readable(*window->centralWidget(), *guide);
    const InfoBox& box = *info_box(*window);
    const QTextBlock line = box.document()->findBlockByNumber(1);
    // The reminder lines begin at block 0, so block 1 is the second record's. This makes sure that
    // the click below is aimed at the intended line.
    QVERIFY(line.text().endsWith(QStringLiteral("序号:2")));
    // The cursor rectangle stands at the very start of the line, in viewport coordinates. Going 40
    // px to the right puts the pointer on the text itself.
    const QPoint on_line =
        box.viewport()->mapToGlobal(box.cursorRect(QTextCursor(line)).center() + QPoint(40, 0));

    // The window manager gives the window the focus before the clicks count as a person's.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    QVERIFY(pointer("double-click", on_line));
    // The record number counts from 1 and the index of the list from 0, so the second document is
    // 2 here and 1 below.
    QTRY_COMPARE(app->ctx.state.current_record_no, 2);
    QVERIFY(document_number_list(*window)->isVisible());
    QCOMPARE(document_number_list(*window)->currentIndex(), 1);
    QVERIFY(box.text().startsWith(QStringLiteral("\r\n关于召开年终总结会议的通知")));
    keep_screenshot(QStringLiteral("reminder-followed"));
}

// The scan menu, opened by the pointer moving over its button, stays open when the button is
// then clicked: it waits for a choice.
void TestRealWindow::scan_menu_waits_for_a_choice() {
    QVERIFY(RegisterBuilder().add_records({full_record()}).write());
    auto main = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(main);
    auto editor = open_editor(*main, ADD_MODE);
    QVERIFY(editor);
    auto* menu = editor->findChild<QMenu*>(QStringLiteral("ScanMenu"));
    const QPoint button = centre_of(*control<QPushButton>(*editor, "AttachScanButton"));
    // The pointer first goes to a spot 100 px left of the button, so that the next move really
    // enters it. If it already stood there, no movement over the button would open the menu.
    QVERIFY(pointer("move", button - QPoint(100, 0)));
    QVERIFY(pointer("move", button));
    QTRY_VERIFY(menu->isVisible());

    ReleaseCounter counter;
    qApp->installEventFilter(&counter);
    QVERIFY(pointer("click", button));
    // Without this wait the check below would pass for the wrong reason: the menu would still be
    // open because the click had not yet arrived.
    QTRY_VERIFY(counter.releases > 0);
    qApp->removeEventFilter(&counter);
    // Closing would take one round of events; a second gives it every chance.
    QVERIFY2(!QTest::qWaitFor([menu] { return !menu->isVisible(); }, 1000),
             "the click on the button closed the menu");
    keep_screenshot(QStringLiteral("scan-menu"));
    QCOMPARE(app->file_dialog.opened, 0);
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    QCOMPARE(app->file_dialog.opened, 0);
}

// After 确认添加 the editor names the stored document in a line of its own, readable whole.
void TestRealWindow::stored_document_is_named() {
    QVERIFY(RegisterBuilder().add_records({full_record()}).write());
    auto main = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(main);
    auto editor = open_editor(*main, ADD_MODE);
    QVERIFY(editor);
    control<QLineEdit>(*editor, "DocNumberBox")->setText(QStringLiteral("X府发〔2025〕3号"));
    control<QLineEdit>(*editor, "DocNameBox")->setText(QStringLiteral("关于春节放假的通知"));
    QVERIFY(pointer("click", centre_of(*control<QPushButton>(*editor, "AddButton"))));
    // The register starts with one document, so the count goes to 2 once the click has been
    // handled, and the hint read below names the new one as the second.
    QTRY_COMPARE(app->ctx.db.record_count(), 2);
    const auto* hint = control<QLabel>(*editor, "HintLabel");
    QCOMPARE(hint->text(), QStringLiteral("已存入：文号 X府发〔2025〕3号（第 2 份）"));
    verify_readable(*editor, *hint);
    QVERIFY(app->message_box.shown.isEmpty());
    keep_screenshot(QStringLiteral("editor-stored"));
}

void TestRealWindow::editor_hints_are_readable_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("screenshot");
    QTest::newRow("modify") << int(MODIFY_MODE) << QStringLiteral("editor-modify");
    QTest::newRow("delete") << int(DELETE_MODE) << QStringLiteral("editor-delete");
    QTest::newRow("search") << int(SEARCH_MODE) << QStringLiteral("editor-search");
}

// The editor's hint is readable whole at the system's fonts, also with a document loaded.
void TestRealWindow::editor_hints_are_readable() {
    QFETCH(int, mode);
    QFETCH(QString, screenshot);
    QList<QVariant> record = full_record();
    // The body is stored as UTF-8 bytes and not as a string, unlike the text fields of
    // full_record.
    record[reg::BODY - 1] =
        QStringLiteral("各乡镇人民政府：\n为做好2025年度档案整理工作，现将有关事项通知如下。")
            .toUtf8();
    QVERIFY(RegisterBuilder().add_records({record}).write());
    app->ctx.state.current_record_no = 1;
    auto main = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(main);
    auto editor = open_editor(*main, int16_t(mode));
    QVERIFY(editor);
    verify_readable(*editor, *control<QLabel>(*editor, "HintLabel"));
    keep_screenshot(screenshot);
}

// A window without a caption in its design reads the program's name; captions of their own
// stay as they are, with nothing added.
void TestRealWindow::windows_without_a_caption_read_korvane() {
    QVERIFY(RegisterBuilder().add_records({}).write());
    QVERIFY(take_daily_snapshot(app->clock.value));
    auto main = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(main);
    TextSearchWindow search(app->ctx, *main);
    RestoreSnapshotWindow restore(app->ctx, *main);
    const std::pair<QWidget*, QString> windows[] = {{main.get(), QStringLiteral("机关单位Korvane")},
                                                    {&search, QStringLiteral("Korvane")},
                                                    {&restore, QStringLiteral("恢复快照")}};
    for (const auto& [window, title] : windows) {
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window));
        QByteArray shown;
        QVERIFY(x_helper({QStringLiteral("title"), QString::number(window->winId())}, &shown));
        // Compared without trimming, so the helper has to print the bare title with no line break
        // after it.
        QCOMPARE(QString::fromUtf8(shown), title);
    }
}

// The print preview of a record card shows its Chinese text in a real window.
void TestRealWindow::record_card_preview_shows_chinese() {
    QList<QVariant> record = full_record();
    record[reg::BODY - 1] =
        QStringLiteral(
            "各乡镇人民政府：\r\n    为做好2025年度档案整理工作，现将有关事项通知如下。\r\n"
            "一、整理范围：本年度形成的全部收发文件。\r\n"
            "二、完成时间：12月31日前。")
            .toUtf8();
    QVERIFY(RegisterBuilder().add_records({record}).write());
    app->ctx.state.current_record_no = 1;
    app->ctx.state.unit_name = QStringLiteral("某县人民政府办公室");
    auto window = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(window);
    window->refresh_display();
    update_print_menu(*window, app->ctx);
    QVERIFY(menu_item(*window, QStringLiteral("PrintStartMenu"))->isEnabled());

    QString title;
    int pages = 0;
    app->drive_modal = [&](QDialog& dialog) {
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        dialog.setGeometry(40, 40, 1000, 940);
        auto* preview = dialog.findChild<QPrintPreviewWidget*>();
        QVERIFY(preview);
        QTRY_COMPARE(dialog.size(), QSize(1000, 940));
        preview->fitInView();
        keep_screenshot(QStringLiteral("print-preview-card"));
        title = dialog.windowTitle();
        pages = preview->pageCount();
    };
    print_text(*window, app->ctx);
    QCOMPARE(app->modal_opened, QStringList{QStringLiteral("PrintPreview")});
    QCOMPARE(pages, 1);
    QVERIFY2(title.contains(QStringLiteral("打印预览")), qPrintable(title));
}

// The text read from a scan stands beside the enlarged scan, readable, not over the picture.
void TestRealWindow::enlarged_scan_shows_its_text() {
    QList<QVariant> record = full_record();
    const QStringList printed = {QStringLiteral("关于加强档案管理工作的通知"),
                                 QStringLiteral("Please submit the annual report.")};
    record[reg::SCAN1 - 1] = image_file(printed_page(printed), "png");
    QVERIFY(RegisterBuilder().add_records({record}).write());
    Recognizer recognizer;
    RecognitionOptions options;
    options.register_file = app->ctx.path(QStringLiteral("xdgj.zfq"));
    // Recognition works on the register file and runs before the main window opens, so the text is
    // already stored when the record is shown. The count of 1 stands for the single scan of the
    // single record.
    QCOMPARE(recognise_unread_scans(recognizer, options).recognised, 1);
    app->ctx.state.current_record_no = 1;
    auto window = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(window);
    window->refresh_display();
    auto* text = control<QPlainTextEdit>(*window, "ScanTextBox");
    QVERIFY(!text->isVisible());
    window->show_enlarged_scan();
    QVERIFY(text->isVisible());
    // Four characters from the middle of the title are enough, so a misread character elsewhere on
    // the page does not fail the test.
    QVERIFY2(text->toPlainText().contains(QStringLiteral("档案管理")),
             qPrintable(text->toPlainText()));
    const QWidget* picture = control<QWidget>(*window, "ScanPicture");
    // A geometry is relative to the parent widget, so such rectangles can be compared only between
    // widgets of the same parent. That is also why the loop below takes direct children of the
    // central widget and no deeper ones.
    QVERIFY(!picture->geometry().intersects(text->geometry()));
    // Nothing else that is shown covers it: the captions of the record view stay.
    for (const QWidget* other :
         window->centralWidget()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (other != text && other->isVisible())
            QVERIFY2(!other->geometry().intersects(text->geometry()),
                     qPrintable(other->objectName()));
    }
    QVERIFY(window->centralWidget()->rect().contains(text->geometry()));
    keep_screenshot(QStringLiteral("enlarged-scan-text"));
    // Back to the record view, the text goes with the enlarged scan.
    window->refresh_display();
    QVERIFY(!text->isVisible());
}

QTEST_MAIN(TestRealWindow)

// The list of 恢复快照 shows each column whole beside the longest label, that of a register
// kept before a restore, without scrolling sideways.
void TestRealWindow::restore_list_shows_every_column_whole() {
    QVERIFY(RegisterBuilder().add_records({full_record()}).write());
    QVERIFY(take_daily_snapshot(app->clock.value));
    auto main = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(main);
    const QString day = QDir::current().entryList({QStringLiteral("*日")}, QDir::Dirs).value(0);
    QVERIFY(!day.isEmpty());
    for (int k = 0; k < 2; ++k)
        QVERIFY(restore_snapshot(app->ctx.db, day, app->clock.value.addSecs(3600 * (k + 10) + 1234),
                                 nullptr));
    RestoreSnapshotWindow window(app->ctx, *main);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QTableWidget& table = *window.findChild<QTableWidget*>(QStringLiteral("SnapshotTable"));
    QCOMPARE(table.rowCount(), 3);
    QVERIFY(table.item(0, 0)->text().contains(QStringLiteral("恢复前")));
    keep_screenshot(QStringLiteral("restore-before-restore-labels"));
    // Each column as wide as Qt measures its texts and its heading.
    struct Measure : QTableWidget {
        using QTableWidget::sizeHintForColumn;
    };
    const QHeaderView& header = *table.horizontalHeader();
    for (int column = 0; column < table.columnCount(); ++column) {
        const int needs = std::max(static_cast<const Measure&>(table).sizeHintForColumn(column),
                                   header.sectionSizeHint(column));
        QVERIFY2(header.sectionSize(column) >= needs,
                 qPrintable(QStringLiteral("column %1: %2 of %3")
                                .arg(column)
                                .arg(header.sectionSize(column))
                                .arg(needs)));
    }
    QVERIFY(header.sectionPosition(2) + header.sectionSize(2) <= table.viewport()->width());
    QCOMPARE(table.horizontalScrollBar()->maximum(), 0);
    // The day folder is offered to the snapshot store: the button's caption stands whole, clear
    // of the other buttons, inside the window.
    const auto* take_in = window.findChild<QPushButton*>(QStringLiteral("TakeInButton"));
    QVERIFY(take_in && take_in->isVisible());
    QVERIFY2(
        take_in->sizeHint().width() <= take_in->width(),
        qPrintable(
            QStringLiteral("%1 of %2").arg(take_in->sizeHint().width()).arg(take_in->width())));
    QVERIFY(window.rect().contains(take_in->geometry()));
    for (const char* other : {"RestoreButton", "CancelButton"})
        QVERIFY(!take_in->geometry().intersects(
            window.findChild<QPushButton*>(QString::fromLatin1(other))->geometry()));
}

// The ledger's progress window is drawn, with its text, while the ledger is still made.
void TestRealWindow::ledger_progress_is_drawn() {
    QList<QList<QVariant>> records;
    for (int i = 0; i < 3000; ++i)
        records.append(full_record());
    QVERIFY(RegisterBuilder().add_records(records).write());
    auto main = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(main);
    show_listing(*main, app->ctx);
    QVERIFY(main->grid_shown());

    struct Watch : QObject {
        bool eventFilter(QObject* watched, QEvent* event) override {
            if (event->type() == QEvent::Paint &&
                watched->objectName() == QLatin1String("LedgerProgress") && !painted) {
                auto* progress = static_cast<QProgressDialog*>(watched);
                painted = true;
                painted_at = progress->value();
                maximum = progress->maximum();
            }
            return false;
        }
        bool painted = false;
        int painted_at = -1;
        int maximum = -1;
    } watch;
    qApp->installEventFilter(&watch);
    bool shot = false;
    app->drive_modal = [](QDialog&) {};
    // A look at the screen once the progress has been drawn, while the ledger is still made.
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, [&] {
        if (watch.painted && !shot) {
            shot = true;
            keep_screenshot(QStringLiteral("ledger-progress"));
        }
    });
    look.start(20);
    print_text(*main, app->ctx);
    qApp->removeEventFilter(&watch);
    QVERIFY(watch.painted);
    QVERIFY2(watch.painted_at < watch.maximum, qPrintable(QString::number(watch.painted_at)));
}

#include "test_real_window.moc"
