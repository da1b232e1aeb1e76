#include "../main_window/RegisterFixture.h"

#include "core/platform/IniFile.h"
#include "core/stores/Lifecycle.h"
#include "gui/app/LoginWindow.h"
#include "gui/app/QtTranslations.h"
#include "gui/main_window/InfoBox.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/memo/MemoWindow.h"
#include "gui/print/PrintCommands.h"
#include "gui/services/MessageBox.h"
#include "gui/tools/AuthorWindow.h"
#include "gui/tools/RestoreSnapshotWindow.h"
#include "gui/tools/TextSearchWindow.h"

#include <QAbstractButton>
#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QScreen>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>
#include <QTimer>

using namespace korvane;
using namespace korvane::test;

namespace {

// Rows of a register record holding all eleven displayed values.
QList<QVariant> full_record() {
    const QDateTime issued(QDate(2024, 3, 5), QTime(0, 0));
    return register_record({{reg::TITLE, QStringLiteral("关于做好2025年度档案整理工作的通知")},
                            {reg::NUMBER, QStringLiteral("X府发〔2024〕17号")},
                            {reg::ADDRESSEE, QStringLiteral("各乡镇人民政府")},
                            {reg::SUBJECT, QStringLiteral("档案 整理 通知")},
                            {reg::ISSUER, QStringLiteral("县人民政府办公室")},
                            {reg::ISSUE_DATE, issued},
                            {reg::CUSTODY, QStringLiteral("办公室资料柜")},
                            {reg::COPY_TO, QStringLiteral("县档案局")},
                            {reg::RECEIPT_NO, QStringLiteral("收2024-031")},
                            {reg::RECEIPT_DATE, issued.addDays(2)},
                            {reg::ARCHIVE_CODE, QStringLiteral("WS-2024-017")},
                            {reg::REMARKS, QStringLiteral("请于月底前回复")}});
}

void write_main_geometry(const TestApp& app, const QRect& rect) {
    const IniFile ini(app.path(QStringLiteral("peizi.ini")));
    const GeometryKeys& keys = main_window_geometry_keys();
    ini.write_int(keys.left_section, keys.left_key, rect.x());
    ini.write_int(keys.top_section, keys.top_key, rect.y());
    ini.write_int(keys.width_section, keys.width_key, rect.width());
    ini.write_int(keys.height_section, keys.height_key, rect.height());
}

// The middle of a label's first line, in window coordinates.
int label_middle(const QLabel& label) {
    const int offset = label.contentsRect().top() + label.fontMetrics().height() / 2;
    return label.mapTo(label.window(), QPoint(0, offset)).y();
}

// The first line of a block of the box, in window coordinates.
QRect line_rect(const InfoBox& box, int block_number) {
    const QTextBlock block = box.document()->findBlockByNumber(block_number);
    const QRectF block_rect = box.document()->documentLayout()->blockBoundingRect(block);
    const QTextLine line = block.layout()->lineAt(0);
    const QRect in_viewport = QRectF(block_rect.left() + line.x(), block_rect.top() + line.y(),
                                     line.naturalTextWidth(), line.height())
                                  .toRect()
                                  .translated(0, -box.verticalScrollBar()->value());
    return QRect(box.viewport()->mapTo(box.window(), in_viewport.topLeft()), in_viewport.size());
}

QRect in_window(const QWidget& widget, const QRect& rect) {
    return QRect(widget.mapTo(widget.window(), rect.topLeft()), rect.size());
}

// Answers the next modal window of the application once it is up, with what answer does.
void when_modal_opens(std::function<void(QWidget&)> answer) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        timer->stop();
        timer->deleteLater();
        QVERIFY(QTest::qWaitForWindowExposed(modal));
        answer(*modal);
    });
    timer->start(10);
}

// With KORVANE_SCREENSHOTS naming a folder, the screen as the X server shows it (frames of the
// window manager included) is kept there, for a person to look at.
void keep_screenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    QCoreApplication::processEvents(); // a pending paint reaches the screen
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name +
                                                         QStringLiteral(".png"));
}

QStringList button_texts(const QWidget& window) {
    QStringList texts;
    for (const QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
        if (button->isVisible() && !button->text().isEmpty())
            texts << QString(button->text()).remove(QLatin1Char('&'));
    }
    texts.sort();
    return texts;
}

} // namespace

// The windows on a real X server with a window manager and the fonts the system has.
class TestRealWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void values_stand_level_with_their_labels_data();
    void values_stand_level_with_their_labels();
    void reminder_lines_are_readable_whole();
    void main_window_reopens_where_it_was_left();
    void windows_open_at_their_designed_place_data();
    void windows_open_at_their_designed_place();
    void search_help_is_visible_whole();
    void qt_dialogs_speak_chinese();
    void record_card_preview_shows_chinese();

private:
    std::unique_ptr<MainWindow> open_main(const QRect& geometry);

    std::unique_ptr<TestApp> app;
};

void TestRealWindow::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY2(install_qt_translations(qApp), "Qt's Chinese translations are not installed");
}

std::unique_ptr<MainWindow> TestRealWindow::open_main(const QRect& geometry) {
    write_main_geometry(*app, geometry);
    auto window = std::make_unique<MainWindow>(app->ctx);
    if (!window->open({}) || !QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

void TestRealWindow::values_stand_level_with_their_labels_data() {
    QTest::addColumn<QSize>("size");
    QTest::newRow("designed size") << QSize(794, 581);
    QTest::newRow("larger") << QSize(1100, 820);
    QTest::newRow("smaller") << QSize(700, 520);
    QTest::newRow("wider only") << QSize(1200, 581);
}

void TestRealWindow::values_stand_level_with_their_labels() {
    QFETCH(QSize, size);
    QVERIFY(make_register(*app, {full_record()}));
    app->ctx.state.current_record_no = 1;
    auto window = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(window);
    // Resized the way a user does it, after the opening.
    window->resize(size);
    QTRY_COMPARE(window->size(), size);
    window->refresh_display();

    keep_screenshot(QStringLiteral("record-%1x%2").arg(size.width()).arg(size.height()));
    const InfoBox& box = *window->info_box();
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
        const QRect line = line_rect(box, 1 + 3 * i);
        const int label = label_middle(*labels[i]);
        const QString where = QStringLiteral("value %1 (%2): line %3..%4, label middle %5")
                                  .arg(i + 1)
                                  .arg(labels[i]->objectName())
                                  .arg(line.top())
                                  .arg(line.bottom())
                                  .arg(label);
        QVERIFY2(std::abs(line.center().y() - label) <= 2, qPrintable(where));
        QVERIFY2(visible.contains(line), qPrintable(where));
    }
}

void TestRealWindow::reminder_lines_are_readable_whole() {
    QList<QVariant> due = full_record();
    due[reg::REMINDER - 1] = app->clock.value.addDays(1);
    QVERIFY(make_register(*app, {due, due}));
    auto window = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(window);
    QVERIFY(window->info_box()->text().contains(QStringLiteral("序号:2")));
    keep_screenshot(QStringLiteral("reminders"));

    const InfoBox& box = *window->info_box();
    const QRect body = in_window(*window->body_text_box(), window->body_text_box()->rect());
    const QRect visible = in_window(*box.viewport(), box.viewport()->rect());
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        const QRectF block_rect = box.document()->documentLayout()->blockBoundingRect(block);
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            const QPoint right = box.viewport()->mapTo(
                window.get(), QPoint(int(block_rect.left() + line.x() + line.naturalTextWidth()),
                                     int(block_rect.top() + line.y())));
            QVERIFY2(right.x() <= body.left() && right.x() <= visible.right() + 1,
                     qPrintable(block.text()));
        }
    }
}

void TestRealWindow::main_window_reopens_where_it_was_left() {
    QVERIFY(make_register(*app, {}));
    const QRect left_at(QPoint(50, 50), QSize(794, 581));
    write_main_geometry(*app, left_at);
    QFile ini(app->path(QStringLiteral("peizi.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray written = ini.readAll();
    ini.close();
    for (int start = 0; start < 3; ++start) {
        auto window = open_main(left_at);
        QVERIFY(window);
        // The window manager has framed the window once its frame is known.
        QTRY_VERIFY(window->frameGeometry() != window->geometry());
        QTRY_COMPARE(window->frameGeometry().topLeft(), left_at.topLeft());
        QCOMPARE(window->size(), left_at.size());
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
    QVERIFY(make_register(*app, {full_record()}));
    QVERIFY(take_daily_snapshot(app->clock.value)); // something for the restore window to list
    // The dialogs open over a main window standing elsewhere, which they must not centre on.
    auto main = open_main(QRect(QPoint(300, 200), QSize(794, 581)));
    QVERIFY(main);
    std::unique_ptr<QWidget> window;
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
    QTRY_VERIFY(window->frameGeometry() != window->geometry());
    QTRY_COMPARE(window->frameGeometry().topLeft(), place);
    keep_screenshot(name);
}

void TestRealWindow::search_help_is_visible_whole() {
    QVERIFY(make_register(*app, {}));
    auto main = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(main);
    TextSearchWindow window(app->ctx, *main);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto* help = control<QLabel>(window, "SearchHelpLabel");
    QVERIFY(help->text().endsWith(QStringLiteral("下方输入关健字")));
    QVERIFY2(help->heightForWidth(help->width()) <= help->height(),
             qPrintable(QStringLiteral("needs %1 px of %2")
                            .arg(help->heightForWidth(help->width()))
                            .arg(help->height())));
}

void TestRealWindow::qt_dialogs_speak_chinese() {
    DialogMessageBox message_box;
    QStringList confirmation;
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
    QVERIFY2(dialog_buttons.contains(QStringLiteral("打开(O)")) ||
                 dialog_buttons.contains(QStringLiteral("打开")),
             qPrintable(dialog_buttons.join(',')));
    QVERIFY2(dialog_labels.join(QString()).contains(QStringLiteral("文件名")),
             qPrintable(dialog_labels.join(',')));
}

void TestRealWindow::record_card_preview_shows_chinese() {
    QList<QVariant> record = full_record();
    record[reg::BODY - 1] =
        QStringLiteral(
            "各乡镇人民政府：\r\n    为做好2025年度档案整理工作，现将有关事项通知如下。\r\n"
            "一、整理范围：本年度形成的全部收发文件。\r\n"
            "二、完成时间：12月31日前。")
            .toUtf8();
    QVERIFY(make_register(*app, {record}));
    app->ctx.state.current_record_no = 1;
    app->ctx.state.unit_name = QStringLiteral("某县人民政府办公室");
    auto window = open_main(QRect(QPoint(50, 50), QSize(794, 581)));
    QVERIFY(window);
    window->refresh_display();
    update_print_menu(*window, app->ctx);
    QVERIFY(window->menu_action(QStringLiteral("PrintStartMenu"))->isEnabled());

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

QTEST_MAIN(TestRealWindow)
#include "test_real_window.moc"
