#include "EditorFixture.h"

#include "core/scan/ScanDocument.h"
#include "gui/editor/ScanWindow.h"
#include "gui/widgets/PictureBox.h"

#include "ui_ScanWindow.h"

#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// SANE reads its configuration folder's name once per process, and the files in it at every
// start: the test's own folder lists only the "test" backend (or nothing, for no scanner),
// and its test.conf sets how the virtual scanner behaves.
QTemporaryDir& sane_folder() {
    static QTemporaryDir dir;
    return dir;
}

void configure_sane(bool scanner, const QByteArray& behaviour) {
    QFile dll(sane_folder().filePath(QStringLiteral("dll.conf")));
    QVERIFY(dll.open(QIODevice::WriteOnly | QIODevice::Truncate));
    dll.write(scanner ? "test\n" : "");
    dll.close();
    QFile test(sane_folder().filePath(QStringLiteral("test.conf")));
    QVERIFY(test.open(QIODevice::WriteOnly | QIODevice::Truncate));
    test.write("number_of_devices 1\ntest-picture \"Color pattern\"\n" + behaviour);
}

void choose(QComboBox* list, const QVariant& value) {
    const int index = list->findData(value);
    QVERIFY2(index >= 0, qPrintable(value.toString()));
    list->setCurrentIndex(index);
}

} // namespace

// 扫描… in the editor, with SANE's virtual "test" scanner: pages scanned from a flatbed one
// at a time and from a feeder all at once reach the chosen slot as one TIFF; no scanner, a
// scanner that fails and a cancelled scan are told, and nothing reaches the slot.
class TestEditorScanning : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void scans_reach_the_slot_or_nothing_does_data();
    void scans_reach_the_slot_or_nothing_does();
};

void TestEditorScanning::initTestCase() {
    QVERIFY(sane_folder().isValid());
    qputenv("SANE_CONFIG_DIR", QFile::encodeName(sane_folder().path()));
}

void TestEditorScanning::scans_reach_the_slot_or_nothing_does_data() {
    QTest::addColumn<bool>("scanner");
    QTest::addColumn<QByteArray>("behaviour"); // test.conf lines
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("presses"); // of 扫描
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("pages");    // pages in the slot afterwards, 0: slot untouched
    QTest::addColumn<QString>("told"); // the message box's text begins so; empty: none
    QTest::newRow("flatbed, a page at a time") << true << QByteArray() << "Flatbed"
                                               << "Color" << 2 << false << 2 << QString();
    QTest::newRow("feeder, every sheet") << true << QByteArray() << "Automatic Document Feeder"
                                         << "Gray" << 1 << false << 10 << QString();
    QTest::newRow("no scanner") << false << QByteArray() << ""
                                << "" << 0 << false << 0 << QStringLiteral("没有找到扫描仪。");
    QTest::newRow("scanner gone mid-scan")
        << true << QByteArray("read-status-code \"SANE_STATUS_IO_ERROR\"\n") << "Flatbed"
        << "Gray" << 1 << false << 0
        << QStringLiteral("扫描没有完成：扫描仪没有响应，可能已断开或关闭。");
    QTest::newRow("paper jam") << true << QByteArray("read-status-code \"SANE_STATUS_JAMMED\"\n")
                               << "Automatic Document Feeder"
                               << "Gray" << 1 << false << 0
                               << QStringLiteral("扫描没有完成：扫描仪卡纸了。");
    QTest::newRow("cancelled") << true
                               << QByteArray(
                                      "read-limit true\nread-limit-size 256\nread-delay true\n"
                                      "read-delay-duration 20000\n")
                               << "Flatbed"
                               << "Gray" << 1 << true << 0 << QString();
}

void TestEditorScanning::scans_reach_the_slot_or_nothing_does() {
    QFETCH(bool, scanner);
    QFETCH(QByteArray, behaviour);
    QFETCH(QString, source);
    QFETCH(QString, mode);
    QFETCH(int, presses);
    QFETCH(bool, cancel);
    QFETCH(int, pages);
    QFETCH(QString, told);
    configure_sane(scanner, behaviour);
    EditorFixture f;
    auto editor = f.editor(ADD_MODE);
    // Slot 1 holds a picture already: the first empty slot, 2, is offered.
    const QByteArray kept = png(Qt::blue);
    scan_box(*editor, 1)->set_picture(kept);
    bool driven = false;
    f.app.drive_modal = [&](QDialog& dialog) {
        auto& window = dynamic_cast<ScanWindow&>(dialog);
        Ui::ScanWindow& ui = window.ui();
        QCOMPARE(ui.SlotList->currentData().toInt(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!window.finding(), 20000);
        if (!scanner) {
            QCOMPARE(ui.ScannerList->count(), 0);
            QVERIFY(!ui.ScanButton->isEnabled());
            ui.CloseButton->click();
            driven = true;
            return;
        }
        QCOMPARE(ui.ScannerList->currentData().toByteArray(), QByteArray("test:0"));
        choose(ui.ResolutionList, 75);
        choose(ui.ModeList, mode);
        choose(ui.SourceList, source);
        for (int press = 0; press < presses; ++press) {
            ui.ScanButton->click();
            QVERIFY(window.scanning());
            // The window answers while the scanner works.
            QVERIFY(!ui.ScanButton->isEnabled() && ui.StopButton->isEnabled());
            if (cancel) {
                QTest::qWait(0);
                ui.StopButton->click();
            }
            QTRY_VERIFY_WITH_TIMEOUT(!window.scanning(), 60000);
        }
        if (pages > 0) {
            QCOMPARE(window.pages().size(), pages);
            QVERIFY(ui.PreviewBox->has_image());
            QVERIFY(ui.StoreButton->isEnabled());
            ui.StoreButton->click();
        } else {
            QVERIFY(window.pages().isEmpty());
            QVERIFY(!ui.StoreButton->isEnabled());
            if (cancel)
                QVERIFY2(ui.StatusLabel->text().startsWith(QStringLiteral("扫描已停止")),
                         qPrintable(ui.StatusLabel->text()));
            ui.CloseButton->click();
        }
        driven = true;
    };
    button(*editor, "ScanDeviceButton")->click();
    QVERIFY(driven);
    QCOMPARE(f.app.modal_opened, QStringList{QStringLiteral("ScanWindow")});
    if (told.isEmpty()) {
        QCOMPARE(f.app.message_box.shown.size(), 0);
    } else {
        QCOMPARE(f.app.message_box.shown.size(), 1);
        QVERIFY2(f.app.message_box.shown.first().text.startsWith(told),
                 qPrintable(f.app.message_box.shown.first().text));
    }
    // Slot 1 is never touched; slot 2 holds every page as one TIFF, or nothing.
    QCOMPARE(scan_box(*editor, 1)->picture(), kept);
    const QByteArray stored = scan_box(*editor, 2)->picture();
    if (pages == 0) {
        QVERIFY(stored.isEmpty());
        return;
    }
    const ScanDocument document(stored);
    QCOMPARE(document.kind(), ScanDocument::Kind::Tiff);
    QCOMPARE(document.page_count(), pages);
    QCOMPARE(scan_box(*editor, 2)->page_count(), pages);
    // The test scanner's 80 x 100 mm at 75 dpi, in the chosen mode.
    const DecodedScan last = document.page_for_recognition(pages - 1);
    QVERIFY(last.ok());
    QCOMPARE(last.dpi, 75);
    QCOMPARE(last.image.size(), QSize(236, 295));
    const QImage shown = document.page_image(0, QSize(1000, 1000));
    QCOMPARE(shown.isGrayscale(), mode == QLatin1String("Gray"));
}

QTEST_MAIN(TestEditorScanning)
#include "test_editor_scanning.moc"
