#include "../main_window/MainWindowFixture.h"
#include "../ocr/DocumentFilesFixture.h"
#include "Screenshots.h"
#include "WindowGeometry.h"

#include "gui/app/Application.h"
#include "gui/app/QtTranslations.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/editor/ScanWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/widgets/PictureBox.h"
#include "gui/widgets/ScanZoomView.h"
#include "support/MainWindowParts.h"
#include "support/RegisterBuilder.h"
#include "support/TestApp.h"

#include "ui_ScanWindow.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The share of dark pixels in the picture a label shows.
double ink(const QLabel& label) {
    const QImage image = label.pixmap().toImage().convertToFormat(QImage::Format_Grayscale8);
    qint64 dark = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            dark += image.constScanLine(y)[x] < 128;
    return image.isNull() ? 0 : double(dark) / (qint64(image.width()) * image.height());
}

} // namespace

// Documents as they arrive, on a real display: a PDF read page by page in the enlarged scan,
// and the scan window with the virtual scanner's page in its preview.
class TestRealWindowDocuments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void pdf_pages_in_the_enlarged_scan();
    void scan_window_previews_the_page();
    void editor_offers_scanning_beside_the_file_choice();

private:
    QTemporaryDir m_sane;
};

void TestRealWindowDocuments::initTestCase() {
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    QVERIFY(install_qt_translations(qApp));
    name_the_program();
    // SANE's virtual scanner only, with its colour test picture.
    QFile dll(m_sane.filePath(QStringLiteral("dll.conf")));
    QVERIFY(dll.open(QIODevice::WriteOnly) && dll.write("test\n") > 0);
    dll.close();
    QFile test(m_sane.filePath(QStringLiteral("test.conf")));
    QVERIFY(test.open(QIODevice::WriteOnly) &&
            test.write("number_of_devices 1\ntest-picture \"Color pattern\"\n") > 0);
    test.close();
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(m_sane.path()));
}

void TestRealWindowDocuments::pdf_pages_in_the_enlarged_scan() {
    TestApp app;
    QList<QVariant> record = register_record({{reg::TITLE, QStringLiteral("会议纪要")},
                                              {reg::NUMBER, QStringLiteral("X办纪〔2024〕3号")}});
    QList<QStringList> pages = {{QStringLiteral("会议纪要第一页")}, {}};
    for (int line = 0; line < 12; ++line)
        pages[1] << QStringLiteral("会议纪要第二页 第%1行 ■■■■■■■■■■").arg(line + 1);
    record[reg::SCAN1 - 1] = pdf_with_text(pages);
    QVERIFY(RegisterBuilder().add_records({record}).write());
    app.ctx.state.current_record_no = 1;
    auto window = std::make_unique<MainWindow>(app.ctx);
    QVERIFY(window->open({}));
    window->setGeometry(QRect(QPoint(20, 20), QSize(794, 581)));
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->show_enlarged_scan();
    ScanZoomView* view = scan_picture(*window)->zoom_view();
    QVERIFY(view && view->isVisible());
    auto* label = view->findChild<QLabel*>(QStringLiteral("PageLabel"));
    auto* next = view->findChild<QPushButton*>(QStringLiteral("NextPageButton"));
    auto* previous = view->findChild<QPushButton*>(QStringLiteral("PreviousPageButton"));
    QCOMPARE(label->text(), QStringLiteral("第 1/2 页"));
    QVERIFY(next->isEnabled() && !previous->isEnabled());
    whole_inside(*window, {QStringLiteral("PageLabel"), QStringLiteral("NextPageButton"),
                           QStringLiteral("PreviousPageButton"), QStringLiteral("FitPageButton")});
    const double first_ink = ink(*view->findChild<QLabel*>(QStringLiteral("ScanPage")));

    QTest::mouseClick(next, Qt::LeftButton);
    QTRY_COMPARE(label->text(), QStringLiteral("第 2/2 页"));
    QVERIFY(!next->isEnabled() && previous->isEnabled());
    QCOMPARE(scan_picture(*window)->shown_page(), 1);
    // The second page, with its twelve lines, is drawn: far more ink than the first.
    const double second_ink = ink(*view->findChild<QLabel*>(QStringLiteral("ScanPage")));
    QVERIFY2(second_ink > 3 * first_ink && second_ink > 0.01,
             qPrintable(QStringLiteral("%1 %2").arg(first_ink).arg(second_ink)));
    QTest::mouseClick(view->findChild<QPushButton*>(QStringLiteral("FitWidthButton")),
                      Qt::LeftButton);
    keep_screenshot(QStringLiteral("pdf-second-page"));
}

void TestRealWindowDocuments::scan_window_previews_the_page() {
    TestApp app;
    ScanWindow window(app.ctx, nullptr, 1);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QTRY_VERIFY_WITH_TIMEOUT(!window.finding(), 20000);
    Ui::ScanWindow& ui = window.ui();
    QCOMPARE(ui.ScannerList->count(), 1);
    QVERIFY(ui.ScannerList->currentText().contains(QStringLiteral("test:0")));
    ui.ModeList->setCurrentIndex(ui.ModeList->findData(QStringLiteral("Color")));
    ui.ResolutionList->setCurrentIndex(ui.ResolutionList->findData(100));
    QTest::mouseClick(ui.ScanButton, Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!window.scanning(), 60000);
    QCOMPARE(window.pages().size(), 1);
    QVERIFY(ui.PreviewBox->has_image());
    QCOMPARE(ui.PageList->count(), 1);
    QVERIFY(ui.StoreButton->isEnabled());
    QCOMPARE(app.message_box.shown.size(), 0);
    // Every control stands whole inside the window, the captions at their full length.
    whole_inside(window, {QStringLiteral("ScannerList"), QStringLiteral("FindScannersButton"),
                          QStringLiteral("ResolutionList"), QStringLiteral("ModeList"),
                          QStringLiteral("SourceList"), QStringLiteral("ScanButton"),
                          QStringLiteral("StopButton"), QStringLiteral("PageList"),
                          QStringLiteral("PreviewBox"), QStringLiteral("StatusLabel"),
                          QStringLiteral("StoreButton"), QStringLiteral("CloseButton"),
                          QStringLiteral("SlotList")});
    for (QPushButton* button : window.findChildren<QPushButton*>())
        QVERIFY2(button->fontMetrics().horizontalAdvance(button->text()) < button->width(),
                 qPrintable(button->text()));
    QVERIFY(ui.StatusLabel->fontMetrics().horizontalAdvance(ui.StatusLabel->text()) <
            ui.StatusLabel->width());
    keep_screenshot(QStringLiteral("scan-window-preview"));
    window.reject();
}

void TestRealWindowDocuments::editor_offers_scanning_beside_the_file_choice() {
    TestApp app;
    QVERIFY(RegisterBuilder().open_in(app.ctx.db));
    MainWindow main(app.ctx);
    for (int16_t mode : {ADD_MODE, SEARCH_MODE}) {
        app.ctx.state.ui_mode = mode;
        RecordEditorWindow editor(app.ctx, main, &main);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        auto* scan = editor.findChild<QPushButton*>(QStringLiteral("ScanDeviceButton"));
        QCOMPARE(scan->isVisible(), mode == ADD_MODE);
        if (mode != ADD_MODE)
            continue;
        whole_inside(editor,
                     {QStringLiteral("ScanDeviceButton"), QStringLiteral("AttachScanButton")});
        QVERIFY(scan->fontMetrics().horizontalAdvance(scan->text()) < scan->width());
        QVERIFY(scan->fontMetrics().height() <= scan->height());
        // Right under 影印文件 (the scaled layout may round a pixel), overlapping nothing.
        auto* attach = editor.findChild<QPushButton*>(QStringLiteral("AttachScanButton"));
        QCOMPARE(scan->x(), attach->x());
        QVERIFY(qAbs(scan->y() - attach->geometry().bottom() - 1) <= 1);
        for (QWidget* other : editor.findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (other != scan && other->isVisible())
                QVERIFY2(!other->geometry().intersects(scan->geometry()),
                         qPrintable(other->objectName()));
        keep_screenshot(QStringLiteral("editor-scan-button"));
    }
}

QTEST_MAIN(TestRealWindowDocuments)
#include "test_real_window_documents.moc"
