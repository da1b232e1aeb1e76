#include "../main_window/MainWindowFixture.h"
#include "../ocr/ScanPagesFixture.h"
#include "DisplayedRecord.h"
#include "Screenshots.h"

#include "core/ocr/RecognitionPass.h"
#include "core/ocr/ScanRecognition.h"
#include "core/platform/IniFile.h"
#include "gui/app/Application.h"
#include "gui/app/LoginWindow.h"
#include "gui/app/QtTranslations.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/InfoBox.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/MessageBox.h"
#include "gui/widgets/PictureBox.h"
#include "gui/widgets/ScanZoomView.h"
#include "support/MainWindowParts.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTimer>

using namespace korvane;
using namespace korvane::test;

namespace {

bool pointer(const char* action, const QPoint& global) {
    QProcess helper;
    helper.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(X_INPUT_HELPER), QString::fromLatin1(action),
                  QString::number(global.x()), QString::number(global.y())});
    return helper.waitForFinished(30000) && helper.exitStatus() == QProcess::NormalExit &&
           helper.exitCode() == 0;
}

QPoint centre_of(const QWidget& widget) {
    return widget.mapToGlobal(widget.rect().center());
}

QRect in_window(const QWidget& widget, const QRect& rect) {
    return QRect(widget.mapTo(widget.window(), rect.topLeft()), rect.size());
}

// The visible part of a widget's text as it is drawn: one line of the widget's font, aligned
// as the widget aligns it, within its contents.
QRect text_rect(const QWidget& widget, const QString& text, Qt::Alignment alignment) {
    const QFontMetrics metrics(widget.font());
    const QSize size(metrics.horizontalAdvance(text), metrics.height());
    return QStyle::alignedRect(Qt::LeftToRight, alignment, size, widget.contentsRect());
}

// Whether the window point shows this widget (or something inside it) on top.
bool shows(const QWidget& window, const QWidget& widget, QPoint point) {
    const QWidget* top = window.childAt(point);
    return top && (top == &widget || widget.isAncestorOf(top));
}

} // namespace

class TestRealWindowDisplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void record_display_is_whole_at_every_size_data();
    void record_display_is_whole_at_every_size();
    void search_hits_stay_on_the_way_back_data();
    void search_hits_stay_on_the_way_back();
    void enlarged_scan_text_follows_the_reader();
    void enlarged_scan_zooms_and_scrolls();
    void maximized_main_window_reopens_maximized();
    void password_captions_stand_level_with_their_boxes();
    void message_box_titles_are_readable_data();
    void message_box_titles_are_readable();

private:
    std::unique_ptr<MainWindow> open_main(const QRect& geometry);
    std::unique_ptr<TestApp> app;
};

void TestRealWindowDisplay::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(install_qt_translations(qApp));
    name_the_program();
}

std::unique_ptr<MainWindow> TestRealWindowDisplay::open_main(const QRect& geometry) {
    write_main_geometry(*app, geometry);
    auto window = std::make_unique<MainWindow>(app->ctx);
    if (!window->open({}) || !QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    return window;
}

void TestRealWindowDisplay::record_display_is_whole_at_every_size_data() {
    QTest::addColumn<QSize>("size"); // an empty size: maximized
    QTest::addColumn<QString>("title");
    const QString usual = QStringLiteral("关于做好2025年度档案整理工作的通知");
    const QString long_title =
        QStringLiteral("关于进一步做好2025年度机关档案整理归档和移交进馆工作有关事项的补充通知");
    QTest::newRow("900x650") << QSize(900, 650) << usual;
    QTest::newRow("1000x700, long title") << QSize(1000, 700) << long_title;
    QTest::newRow("1240x960") << QSize(1240, 960) << usual;
    QTest::newRow("maximized, long title") << QSize() << long_title;
    QTest::newRow("640x480") << QSize(640, 480) << usual;
}

// Each label's name and each value is drawn whole and once: the names in the strip left of
// the info box, nothing of a value beside them or beyond the box, every caption and button
// within the window, none over another.
void TestRealWindowDisplay::record_display_is_whole_at_every_size() {
    QFETCH(QSize, size);
    QFETCH(QString, title);
    QList<QVariant> record = full_record(title);
    record[reg::SCAN1 - 1] = image_file(printed_page({QStringLiteral("通知")}), "png");
    record[reg::SCAN2 - 1] = record[reg::SCAN1 - 1];
    QVERIFY(RegisterBuilder().add_records({record}).write());
    app->ctx.state.current_record_no = 1;
    auto window = open_main(QRect(QPoint(20, 20), QSize(794, 581)));
    QVERIFY(window);
    if (size.isEmpty()) {
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
        QTRY_VERIFY(window->width() > 1000);
    } else {
        window->resize(size);
        QTRY_COMPARE(window->size(), size);
    }
    window->refresh_display();
    QVERIFY(next_scan_button(*window)->isVisible());
    keep_screenshot(QStringLiteral("display-%1").arg(QTest::currentDataTag()).replace(' ', '-'));

    QWidget& central = *window->centralWidget();
    const InfoBox& box = *info_box(*window);
    struct Drawn {
        const QWidget* widget;
        QRect text; // in the central widget
    };
    QList<Drawn> drawn;
    for (QLabel* label : central.findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!label->isVisible() || label->text().isEmpty())
            continue;
        const QString name = label->objectName();
        QString whole = label->text();
        const int value_start = whole.indexOf(QStringLiteral("     "));
        const bool field_label = value_start > 0; // only field labels hold name, blanks, value
        const QString shown_name = field_label ? whole.left(value_start) : whole;
        const QRect name_rect =
            text_rect(*label, shown_name, label->alignment()).translated(label->pos());
        const QString where = QStringLiteral("%1 \"%2\" at %3,%4 %5x%6 (text %7 px wide)")
                                  .arg(name, shown_name)
                                  .arg(label->x())
                                  .arg(label->y())
                                  .arg(label->width())
                                  .arg(label->height())
                                  .arg(name_rect.width());
        QVERIFY2(label->geometry().contains(name_rect), qPrintable(where));
        QVERIFY2(central.rect().contains(name_rect), qPrintable(where));
        // Its upper, middle and lower part: a caption pushed under the box below it is cut
        // off at the bottom.
        for (const int y : {name_rect.top() + name_rect.height() / 4, name_rect.center().y(),
                            name_rect.bottom() - name_rect.height() / 4})
            for (int x = name_rect.left() + 1; x < name_rect.right(); x += 3)
                QVERIFY2(shows(central, *label, QPoint(x, y)),
                         qPrintable(where + QStringLiteral(": covered at %1,%2").arg(x).arg(y)));
        if (field_label) {
            // Nothing of the value shows: past the name and its blanks the label is hidden
            // under the info box or ends.
            const QRect value =
                text_rect(*label, whole, label->alignment()).translated(label->pos());
            const int value_left =
                label->x() + label->contentsRect().left() +
                label->fontMetrics().horizontalAdvance(whole.left(value_start + 5));
            for (int y = value.top() + 2; y < label->geometry().bottom(); y += 4) {
                for (int x = value_left; x < std::max(value.right(), label->geometry().right());
                     x += 2)
                    QVERIFY2(
                        !shows(central, *label, QPoint(x, y)),
                        qPrintable(where + QStringLiteral(": value shows at %1,%2").arg(x).arg(y)));
            }
            // Below the name's line, nothing of the label's text shows either.
            for (int y = name_rect.bottom() + 2; y < label->geometry().bottom(); y += 4)
                QVERIFY2(label->heightForWidth(label->width()) <= name_rect.height() + 4 ||
                             !shows(central, *label, QPoint(name_rect.left() + 2, y)),
                         qPrintable(where + QStringLiteral(": a second line at %1").arg(y)));
        }
        drawn.append({label, name_rect});
    }
    for (QPushButton* button :
         central.findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly)) {
        if (!button->isVisible())
            continue;
        const QRect need =
            text_rect(*button, button->text(), Qt::AlignCenter).translated(button->pos());
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) + 4 <= button->width() &&
                     button->fontMetrics().height() <= button->height(),
                 qPrintable(button->objectName()));
        QVERIFY2(central.rect().contains(button->geometry()), qPrintable(button->objectName()));
        drawn.append({button, button->geometry()});
        (void)need;
    }
    for (int i = 0; i < drawn.size(); ++i) {
        for (int j = i + 1; j < drawn.size(); ++j)
            QVERIFY2(!drawn[i].text.intersects(drawn[j].text),
                     qPrintable(drawn[i].widget->objectName() + QStringLiteral(" over ") +
                                drawn[j].widget->objectName()));
    }
    // The values: each line whole within the box's visible part, left of the body text.
    const QRect visible = in_window(*box.viewport(), box.viewport()->rect());
    const QRect body = in_window(*body_text_box(*window), body_text_box(*window)->rect());
    for (QTextBlock block = box.document()->begin(); block.isValid(); block = block.next()) {
        if (block.text().isEmpty())
            continue;
        const QRectF block_rect = box.document()->documentLayout()->blockBoundingRect(block);
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            const QRect line_rect =
                QRectF(block_rect.left() + line.x(), block_rect.top() + line.y(),
                       line.naturalTextWidth(), line.height())
                    .toRect()
                    .translated(box.viewport()->mapTo(window.get(), QPoint(0, 0)));
            QVERIFY2(visible.contains(line_rect) && line_rect.right() < body.left(),
                     qPrintable(block.text()));
        }
    }
}

void TestRealWindowDisplay::search_hits_stay_on_the_way_back_data() {
    QTest::addColumn<bool>("by_button");
    QTest::newRow("回主窗口") << true;
    QTest::newRow("close box") << false;
}

// The hint sends the user to the main window to read the hits: both ways back keep them.
void TestRealWindowDisplay::search_hits_stay_on_the_way_back() {
    QFETCH(bool, by_button);
    QVERIFY(RegisterBuilder().add_records({full_record(), full_record()}).write());
    app->ctx.state.current_record_no = 1;
    auto main = open_main(QRect(QPoint(20, 20), QSize(794, 581)));
    QVERIFY(main);
    app->ctx.state.ui_mode = SEARCH_MODE;
    RecordEditorWindow editor(app->ctx, *main, main.get());
    editor.show();
    QVERIFY(QTest::qWaitForWindowExposed(&editor));
    editor.findChild<QLineEdit*>(QStringLiteral("DocNameBox"))->setText(QStringLiteral("档案"));
    editor.findChild<QPushButton*>(QStringLiteral("SearchButton"))->click();
    const QString hits = info_box(*main)->text();
    QVERIFY2(hits.count(QStringLiteral("序号")) == 2, qPrintable(hits));
    QVERIFY(QTest::qWaitForWindowActive(&editor));
    if (by_button)
        QVERIFY(pointer("click",
                        centre_of(*editor.findChild<QPushButton*>(QStringLiteral("BackButton")))));
    else
        editor.close(); // as the window manager's close box asks it
    QTRY_VERIFY(!editor.isVisible());
    QCOMPARE(info_box(*main)->text(), hits);
    QVERIFY(!document_number_list(*main)->isVisible());
    QVERIFY(sequence_list(*main)->isVisible());
    keep_screenshot(QStringLiteral("search-hits-back-%1").arg(by_button ? "button" : "close"));
}

// The text beside the enlarged scan comes in when the background reader has read it; a slot
// without a scan says there is none.
void TestRealWindowDisplay::enlarged_scan_text_follows_the_reader() {
    QList<QVariant> record = full_record();
    record[reg::SCAN1 - 1] =
        image_file(printed_page({QStringLiteral("Please submit the annual report.")}, 600), "png");
    record[reg::SCAN2 + 1 - 1] = record[reg::SCAN1 - 1];
    QVERIFY(RegisterBuilder().add_records({record}).write());
    app->ctx.state.current_record_no = 1;
    auto window = open_main(QRect(QPoint(20, 20), QSize(794, 581)));
    QVERIFY(window);
    window->show_enlarged_scan();
    auto* text = control<QPlainTextEdit>(*window, "ScanTextBox");
    QVERIFY2(text->toPlainText().contains(QStringLiteral("尚未识别")),
             qPrintable(text->toPlainText()));

    ScanRecognition recognition;
    window->follow_recognition(recognition);
    // The reader's pass, made here, then its word that a scan was read.
    Recognizer recognizer;
    RecognitionOptions options;
    options.register_file = app->ctx.path(QStringLiteral("xdgj.zfq"));
    app->ctx.db.release_reads();
    QVERIFY(recognise_unread_scans(recognizer, options).recognised >= 1);
    QVERIFY(text->toPlainText().contains(QStringLiteral("尚未识别")));
    Q_EMIT recognition.progress(2, 2);
    QTRY_VERIFY2(text->toPlainText().contains(QStringLiteral("submit"), Qt::CaseInsensitive),
                 qPrintable(text->toPlainText()));
    keep_screenshot(QStringLiteral("enlarged-scan-read"));

    // 下一份 from scan 1 shows the empty slot 2.
    app->ctx.state.scan_cursor = 0;
    next_scan_button(*window)->click();
    QVERIFY(!scan_picture(*window)->has_image());
    QVERIFY2(text->toPlainText().contains(QStringLiteral("没有影印文件")),
             qPrintable(text->toPlainText()));
    QVERIFY(!text->toPlainText().contains(QStringLiteral("尚未识别")));
}

// A dense page is read at the width of the view or at its own size, zoomed with the wheel and
// scrolled.
void TestRealWindowDisplay::enlarged_scan_zooms_and_scrolls() {
    QList<QVariant> record = full_record();
    // An A4 page at 150 dpi.
    QImage page(1240, 1754, QImage::Format_RGB32);
    page.fill(Qt::white);
    record[reg::SCAN1 - 1] = image_file(page, "png");
    QVERIFY(RegisterBuilder().add_records({record}).write());
    app->ctx.state.current_record_no = 1;
    auto window = open_main(QRect(QPoint(20, 20), QSize(794, 581)));
    QVERIFY(window);
    window->show_enlarged_scan();
    ScanZoomView* view = scan_picture(*window)->zoom_view();
    QVERIFY(view);
    QVERIFY(view->isVisible());
    // The whole of the view, its scroll bars and buttons, stands inside the window.
    QVERIFY(window->centralWidget()->rect().contains(
        in_window(*view, view->rect())
            .translated(-window->centralWidget()->mapTo(window.get(), QPoint(0, 0)))));
    QScrollArea& area = view->scroll_area();
    QVERIFY(view->scale() < 0.4); // the whole page at first
    QCOMPARE(area.verticalScrollBar()->maximum(), 0);

    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("FitWidthButton")),
                      Qt::LeftButton);
    QTRY_VERIFY(area.verticalScrollBar()->maximum() > 0);
    QCOMPARE(area.horizontalScrollBar()->maximum(), 0);
    QVERIFY2(
        area.widget()->width() <= area.viewport()->width() &&
            area.widget()->width() >= area.viewport()->width() - 24,
        qPrintable(
            QStringLiteral("%1 in %2").arg(area.widget()->width()).arg(area.viewport()->width())));
    keep_screenshot(QStringLiteral("enlarged-scan-fit-width"));

    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("ActualSizeButton")),
                      Qt::LeftButton);
    QCOMPARE(area.widget()->size(), QSize(1240, 1754));
    QVERIFY(area.horizontalScrollBar()->maximum() > 0);
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    QCOMPARE(area.verticalScrollBar()->value(), area.verticalScrollBar()->maximum());
    keep_screenshot(QStringLiteral("enlarged-scan-100"));

    // Ctrl and the wheel, through the X server, zoom out.
    const double before = view->scale();
    QWheelEvent wheel(QPointF(area.viewport()->rect().center()),
                      QPointF(area.viewport()->mapToGlobal(area.viewport()->rect().center())),
                      QPoint(), QPoint(0, -120), Qt::NoButton, Qt::ControlModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(area.viewport(), &wheel);
    QVERIFY2(view->scale() < before, qPrintable(QString::number(view->scale())));

    // Back to the record view, the scan is a small picture again.
    window->refresh_display();
    QVERIFY(!scan_picture(*window)->zoom_view());
}

void TestRealWindowDisplay::maximized_main_window_reopens_maximized() {
    QVERIFY(RegisterBuilder().add_records({full_record()}).write());
    const QRect normal(QPoint(40, 40), QSize(794, 581));
    {
        auto window = open_main(normal);
        QVERIFY(window);
        QTRY_VERIFY(window->frameGeometry() != window->geometry());
        window->showMaximized();
        QTRY_VERIFY(window->isMaximized());
        QTRY_VERIFY(window->width() > 1000);
        window->close();
    }
    {
        auto window = std::make_unique<MainWindow>(app->ctx);
        QVERIFY(window->open({}));
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(window->isMaximized());
        QTRY_VERIFY(window->width() > 1000);
        keep_screenshot(QStringLiteral("reopened-maximized"));
        // Made normal again, it has the size it had before.
        window->showNormal();
        QTRY_VERIFY(!window->isMaximized());
        QTRY_COMPARE(window->size(), normal.size());
        window->close();
    }
    // Left normal, it reopens normal.
    auto window = std::make_unique<MainWindow>(app->ctx);
    QVERIFY(window->open({}));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QVERIFY(!window->isMaximized());
    QCOMPARE(window->size(), normal.size());
}

// Each box of the password change has its caption beside it, level with it; the focused first
// box takes the old password.
void TestRealWindowDisplay::password_captions_stand_level_with_their_boxes() {
    LoginWindow window(app->ctx, [] {});
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.findChild<QAction*>(QStringLiteral("ChangePasswordItem"))->trigger();
    const std::pair<const char*, QString> pairs[] = {{"OldPasswordBox", QStringLiteral("旧密码")},
                                                     {"PasswordBox", QStringLiteral("新密码")},
                                                     {"RepeatPasswordBox", QString()}};
    QList<QLabel*> captions;
    for (QLabel* label : window.findChildren<QLabel*>()) {
        if (label->isVisible() && !label->text().trimmed().isEmpty())
            captions.append(label);
    }
    QTRY_COMPARE(QApplication::focusWidget(),
                 window.findChild<QWidget*>(QStringLiteral("OldPasswordBox")));
    keep_screenshot(QStringLiteral("login-password-change"));
    for (const auto& [name, caption] : pairs) {
        const auto* box = window.findChild<QLineEdit*>(QLatin1String(name));
        QVERIFY(box->isVisible());
        const int middle = box->mapTo(&window, box->rect().center()).y();
        // The caption left of the box and level with it.
        const QLabel* beside = nullptr;
        for (const QLabel* label : captions) {
            const QRect text =
                in_window(*label, text_rect(*label, label->text(), label->alignment()));
            const QRect box_rect = in_window(*box, box->rect());
            if (text.right() < box_rect.left() && std::abs(text.center().y() - middle) <= 3)
                beside = label;
        }
        QVERIFY2(beside, name);
        if (!caption.isEmpty())
            QCOMPARE(beside->text(), caption);
        const QRect text = text_rect(*beside, beside->text(), beside->alignment());
        QVERIFY2(beside->contentsRect().contains(text), qPrintable(beside->text()));
    }
}

void TestRealWindowDisplay::message_box_titles_are_readable_data() {
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("style");
    QTest::newRow("警告：") << QStringLiteral("警告：") << MB_ICONWARNING;
    QTest::newRow("告知：") << QStringLiteral("告知：") << MB_ICONINFORMATION;
    QTest::newRow("好消息：") << QStringLiteral("好消息：") << MB_OK_STYLE;
    QTest::newRow("请放心：") << QStringLiteral("请放心：") << MB_OK_STYLE;
    QTest::newRow("报歉:") << QStringLiteral("报歉:") << MB_OK_STYLE;
    QTest::newRow("温馨提示：") << QStringLiteral("温馨提示：") << MB_ICONINFORMATION;
}

// A short message in a box whose title bar still has room for its title beside the window
// manager's buttons: about four squares of the bar's height and the title in the bar's font.
void TestRealWindowDisplay::message_box_titles_are_readable() {
    QFETCH(QString, title);
    QFETCH(int, style);
    int frame_width = 0;
    int bar_height = 0;
    QString shown;
    auto* timer = new QTimer(qApp);
    QElapsedTimer waited;
    waited.start();
    QObject::connect(timer, &QTimer::timeout, qApp, [&, timer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || !modal->isVisible())
            return;
        // The window manager frames the box a moment after it shows; a box it never frames
        // is closed all the same after a while, so that the test fails rather than waits.
        if (modal->frameGeometry() == modal->geometry() && waited.elapsed() < 30000)
            return;
        timer->stop();
        timer->deleteLater();
        frame_width = modal->frameGeometry().width();
        bar_height = modal->geometry().top() - modal->frameGeometry().top();
        shown = modal->windowTitle();
        keep_screenshot(QStringLiteral("message-box-%1").arg(QTest::currentDataTag()));
        static_cast<QMessageBox*>(modal)->accept();
    });
    timer->start(10);
    DialogMessageBox box;
    box.show(nullptr, QStringLiteral("密码不对"), style, title);
    QCOMPARE(shown, title);
    QVERIFY2(bar_height > 0, "the window manager gave the box no title bar");
    QFont bar_font = QApplication::font();
    bar_font.setBold(true);
    const int need = QFontMetrics(bar_font).horizontalAdvance(title) + 4 * bar_height + 16;
    QVERIFY2(
        frame_width >= need,
        qPrintable(QStringLiteral("%1 px wide, the title needs %2").arg(frame_width).arg(need)));
}

QTEST_MAIN(TestRealWindowDisplay)
#include "test_real_window_display.moc"
