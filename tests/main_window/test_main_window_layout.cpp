/*
 * Checks how the main window places itself and its controls, from plain geometry arithmetic up to
 * a real window. The lower-level tests hand widgets, entries or rectangles to the layout and
 * geometry helpers and compare exact pixels. The window tests join those steps: stored entries
 * give the opening place and size, resizing lays the controls out, and the entries are written
 * back. Settings are reached through the TestApp, and entries must be written before the window
 * opens to have an effect on it.
 */
#include "MainWindowFixture.h"

#include "core/main_window/WindowPlacement.h"
#include "core/platform/IniFile.h"
#include "gui/main_window/ProportionalLayout.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/widgets/PictureBox.h"
#include "support/MainWindowParts.h"

#include <QBuffer>
#include <QFile>
#include <QImage>

using namespace korvane;
using namespace korvane::test;

namespace {

// Encodes a one-colour picture in memory, so the tests need no picture files on disk. The format
// is passed explicitly because a QBuffer has no file name from which QImage could infer it.
QByteArray image_file(const char* format, QSize size) {
    QImage image(size, QImage::Format_RGB32);
    // A QImage built from a size has uninitialised pixels, so it is filled before it is encoded.
    image.fill(Qt::darkRed);
    QByteArray bytes;
    // The buffer writes straight into the array, which is declared first so that it outlives the
    // buffer.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

} // namespace

// The proportional layout, the remembered window geometry and the scan picture.
class TestMainWindowLayout : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init and cleanup around every data row, not just every function, so each row
    // starts with a new TestApp. Windows local to a test are already destroyed when cleanup takes
    // away the context they were given.
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void scaling_truncates_toward_zero_data();
    void scaling_truncates_toward_zero();
    void scale_refers_to_the_capture();
    void geometry_entries_read_data();
    void geometry_entries_read();
    void main_window_opens_where_it_was_left();
    void resize_lays_out_and_writes_all_four_entries();
    void move_writes_the_position_but_not_while_minimised();
    void unusable_geometry_is_mended_data();
    void unusable_geometry_is_mended();
    void bad_entries_give_a_usable_window_data();
    void bad_entries_give_a_usable_window();
    void scan_picture_keeps_the_aspect_ratio_data();
    void scan_picture_keeps_the_aspect_ratio();

private:
    std::unique_ptr<TestApp> app;
};

// Left, top, width and height are each scaled and cut on their own. From width 200 to 300 the
// factor is 1.5, so 33 x 9 gives 49.5 x 13.5 and ends as 49 x 13. Scaling the right edge instead
// would give 60 - 10 = 50 for the width.
void TestMainWindowLayout::scaling_truncates_toward_zero_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QRect>("recorded");
    QTest::addColumn<QRect>("scaled");
    QTest::newRow("scale 1 keeps the place") << 200 << QRect(7, 5, 33, 9) << QRect(7, 5, 33, 9);
    QTest::newRow("1.5 x 7 = 10.5 -> 10") << 300 << QRect(7, 5, 33, 9) << QRect(10, 7, 49, 13);
    QTest::newRow("1.5 x 10 = 15") << 300 << QRect(10, 4, 10, 4) << QRect(15, 6, 15, 6);
    // -7 x 1.5 = -10.5 has to become -10; rounding down would give -11.
    QTest::newRow("negative left toward zero")
        << 300 << QRect(-7, 0, 80, 32) << QRect(-10, 0, 120, 48);
    QTest::newRow("0.75 x 7 = 5.25 -> 5") << 150 << QRect(7, 7, 7, 7) << QRect(5, 5, 5, 5);
}

void TestMainWindowLayout::scaling_truncates_toward_zero() {
    QFETCH(int, width);
    QFETCH(QRect, recorded);
    QFETCH(QRect, scaled);
    // Parents are declared before their children, so the children are destroyed first and detach
    // themselves. In the other order a parent would delete a widget that lives on the stack.
    QWidget window;
    window.resize(200, 100);
    QWidget content(&window);
    QWidget child(&content);
    child.setGeometry(recorded);
    ProportionalLayout layout;
    // Capturing comes before the resize because 200 x 100 is the size the factors are measured
    // from.
    layout.capture(window, content);
    // Both directions scale alike here: the height follows the width.
    window.resize(width, width / 2);
    layout.apply(window);
    QCOMPARE(child.geometry(), scaled);
}

void TestMainWindowLayout::scale_refers_to_the_capture() {
    QWidget window;
    window.resize(400, 200);
    QWidget content(&window);
    QWidget placed(&content);
    placed.setGeometry(30, 20, 100, 50);
    QWidget inner(&placed); // a control's own inner widget is not a control
    inner.setGeometry(1, 1, 5, 5);
    ProportionalLayout layout;
    layout.capture(window, content);
    QCOMPARE(layout.placements().size(), 1);

    // Ending at the captured width exposes accumulated rounding. If each step scaled the previous
    // result, the left edge would go 30, 37, 24, 50, 28 instead of returning to 30.
    for (int width : {500, 333, 700, 400}) {
        window.resize(width, 200);
        layout.apply(window);
    }
    QCOMPARE(placed.geometry(), QRect(30, 20, 100, 50));
    // A control the program moved after the capture returns to its place.
    placed.setGeometry(0, 0, 10, 10);
    // Twice the captured 400 x 200, so the captured 30, 20, 100, 50 doubles; the geometry set just
    // before plays no part.
    window.resize(800, 400);
    layout.apply(window);
    QCOMPARE(placed.geometry(), QRect(60, 40, 200, 100));
    QCOMPARE(inner.geometry(), QRect(1, 1, 5, 5));
}

// A missing entry yields the default of its own field, while a present entry without a number,
// even an empty one, yields 0. Fractions are cut, so 900.7 reads as 900.
void TestMainWindowLayout::geometry_entries_read_data() {
    QTest::addColumn<bool>("editor");
    QTest::addColumn<QStringList>("entries"); // section, key, text, ...
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("main window defaults") << false << QStringList() << QRect(50, 50, 794, 581);
    QTest::newRow("editor defaults") << true << QStringList() << QRect(100, 100, 650, 500);
    QTest::newRow("main window entries")
        << false << QStringList{"窗口z", "窗口.z", "-12",   "窗口d", "窗口.d", "30",
                                "窗口k", "窗口.k", "900.7", "窗口g", "窗口.g", "600"}
        << QRect(-12, 30, 900, 600);
    QTest::newRow("not a number counts as 0")
        << false << QStringList{"窗口z", "窗口.z", "left", "窗口g", "窗口.g", ""}
        << QRect(0, 50, 794, 0);
    QTest::newRow("editor entries")
        << true << QStringList{"窗口2k", "窗口2.k", "700", "窗口2d", "窗口2.d", "abc"}
        << QRect(100, 0, 700, 500);
}

void TestMainWindowLayout::geometry_entries_read() {
    QFETCH(bool, editor);
    QFETCH(QStringList, entries);
    QFETCH(QRect, geometry);
    const IniFile settings = app->ctx.settings();
    // Takes the list three items at a time. An empty list writes nothing, which is how the default
    // rows work.
    for (int i = 0; i + 2 < entries.size(); i += 3)
        QVERIFY(settings.write(entries[i], entries[i + 1], entries[i + 2]));
    const GeometryKeys& keys = editor ? editor_window_geometry_keys() : main_window_geometry_keys();
    QCOMPARE(read_geometry(settings, keys), geometry);
}

// Left, top and width are stored but no height, so the height falls back to 581. The stored 1191
// is 1.5 x 794, which moves the picture from x 392 to 588 and widens it from 384 to 576, leaving y
// and height alone.
void TestMainWindowLayout::main_window_opens_where_it_was_left() {
    const IniFile settings = app->ctx.settings();
    QVERIFY(
        settings.write(QStringLiteral("窗口z"), QStringLiteral("窗口.z"), QStringLiteral("-12")));
    QVERIFY(
        settings.write(QStringLiteral("窗口d"), QStringLiteral("窗口.d"), QStringLiteral("40")));
    QVERIFY(
        settings.write(QStringLiteral("窗口k"), QStringLiteral("窗口.k"), QStringLiteral("1191")));
    MainWindow window(app->ctx);
    QVERIFY(window.open({}));
    QCOMPARE(window.pos(), QPoint(-12, 40));
    QCOMPARE(window.size(), QSize(1191, 581));
    // The restoring resize lays the controls out (x 1.5) and writes the entries back.
    QCOMPARE(scan_picture(window)->geometry(), QRect(588, 192, 576, 312));
    // No height was stored before opening, so a 581 found here can only have been written by the
    // window itself.
    QCOMPARE(settings.read(QStringLiteral("窗口g"), QStringLiteral("窗口.g"), QString()),
             QStringLiteral("581"));
    QCOMPARE(settings.read(QStringLiteral("窗口z"), QStringLiteral("窗口.z"), QString()),
             QStringLiteral("-12"));
}

void TestMainWindowLayout::resize_lays_out_and_writes_all_four_entries() {
    MainWindow window(app->ctx);
    QVERIFY(window.open({}));
    // No settings file yet: the designed place and size.
    QCOMPARE(window.pos(), QPoint(50, 50));
    QCOMPARE(window.size(), QSize(794, 581));
    const QRect picture = scan_picture(window)->geometry();
    QCOMPARE(picture, QRect(392, 192, 384, 312));

    // The two directions scale independently: x 1.5 across and x 2 down turn 392, 192, 384, 312
    // into 588, 384, 576, 624.
    window.resize(1191, 581 * 2);
    QCOMPARE(scan_picture(window)->geometry(), QRect(588, 384, 576, 624));
    // The sequence list reports 480 here and again at the designed size below, so this value does
    // not follow the window height.
    QCOMPARE(MainWindow::list_height(*document_number_list(window)), 520);
    QCOMPARE(MainWindow::list_height(*sequence_list(window)), 480);
    const IniFile settings = app->ctx.settings();
    const QRect written = read_geometry(settings, main_window_geometry_keys());
    QCOMPARE(written, QRect(window.pos(), QSize(1191, 1162)));

    // Back to the designed size: every control at its designed place again.
    window.resize(794, 581);
    QCOMPARE(scan_picture(window)->geometry(), picture);
    QCOMPARE(MainWindow::list_height(*sequence_list(window)), 480);
}

void TestMainWindowLayout::move_writes_the_position_but_not_while_minimised() {
    MainWindow window(app->ctx);
    QVERIFY(window.open({}));
    const IniFile settings = app->ctx.settings();
    window.move(120, 90);
    QCOMPARE(read_geometry(settings, main_window_geometry_keys()).topLeft(), QPoint(120, 90));

    window.showMinimized();
    QVERIFY(window.isMinimized());
    // A move while minimised must leave the stored position alone, or the next start would open at
    // 300, 310 instead of 120, 90.
    window.move(300, 310);
    QCOMPARE(read_geometry(settings, main_window_geometry_keys()).topLeft(), QPoint(120, 90));

    window.showNormal();
    window.move(130, 95);
    QCOMPARE(read_geometry(settings, main_window_geometry_keys()).topLeft(), QPoint(130, 95));
}

void TestMainWindowLayout::unusable_geometry_is_mended_data() {
    QTest::addColumn<QRect>("requested");
    QTest::addColumn<QRect>("usable");
    const QRect designed(50, 50, 794, 581);
    QTest::newRow("usable as it is") << QRect(120, 80, 900, 700) << QRect(120, 80, 900, 700);
    QTest::newRow("dragged partly off the left")
        << QRect(-12, 40, 794, 581) << QRect(-12, 40, 794, 581);
    QTest::newRow("width 0") << QRect(50, 50, 0, 581) << designed;
    QTest::newRow("negative height") << QRect(50, 50, 794, -5) << designed;
    // One unusable dimension discards both: 99 x 400 becomes 794 x 581, not 794 x 400.
    QTest::newRow("too small to be meant") << QRect(50, 50, 99, 400) << designed;
    QTest::newRow("larger than the screen")
        << QRect(0, 0, 99999999, 2000) << QRect(0, 0, 1280, 1024);
    QTest::newRow("title bar above the screen")
        << QRect(47, -10, 794, 581) << QRect(47, 0, 794, 581);
    // The top is held 40 pixels above the bottom edge of the screen: 1024 - 40 = 984.
    QTest::newRow("below the screen") << QRect(50, 5000, 794, 581) << QRect(50, 984, 794, 581);
    // 100 pixels of the width stay on the screen at either side: 100 - 794 = -694 on the left,
    // 1280 - 100 = 1180 on the right.
    QTest::newRow("all but gone left") << QRect(-5000, 50, 794, 581) << QRect(-694, 50, 794, 581);
    QTest::newRow("all but gone right") << QRect(5000, 50, 794, 581) << QRect(1180, 50, 794, 581);
}

void TestMainWindowLayout::unusable_geometry_is_mended() {
    QFETCH(QRect, requested);
    QFETCH(QRect, usable);
    QCOMPARE(usable_geometry(requested, QSize(794, 581), QRect(0, 0, 1280, 1024)), usable);
}

void TestMainWindowLayout::bad_entries_give_a_usable_window_data() {
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QRect>("geometry");
    QTest::newRow("width not a number") << "abc"
                                        << "50" << QRect(50, 50, 794, 581);
    QTest::newRow("width 0") << "0"
                             << "50" << QRect(50, 50, 794, 581);
    QTest::newRow("width -5") << "-5"
                              << "50" << QRect(50, 50, 794, 581);
    // Only the width is cut, to a screen width of 1280. The left edge stays at 50 even though the
    // window then reaches past the right side.
    QTest::newRow("width 99999999") << "99999999"
                                    << "50" << QRect(50, 50, 1280, 581);
    QTest::newRow("title bar off the top") << "794"
                                           << "-10" << QRect(50, 0, 794, 581);
}

// Whatever the settings hold, the window opens visible, at a usable size on the screen, and
// what it writes back opens it the same way next time.
void TestMainWindowLayout::bad_entries_give_a_usable_window() {
    QFETCH(QString, width);
    QFETCH(QString, top);
    QFETCH(QRect, geometry);
    const IniFile settings = app->ctx.settings();
    const GeometryKeys& keys = main_window_geometry_keys();
    // Left and height remain unset, so they come from the defaults 50 and 581 in every row.
    QVERIFY(settings.write(keys.width_section, keys.width_key, width));
    QVERIFY(settings.write(keys.top_section, keys.top_key, top));
    MainWindow window(app->ctx);
    QVERIFY(window.open({}));
    QVERIFY(window.isVisible());
    QCOMPARE(QRect(window.pos(), window.size()), geometry);
    // Reading the entries again shows that the mended values have replaced the bad texts.
    QCOMPARE(read_geometry(settings, keys), geometry);
}

// The box is 200 x 100 and the smaller ratio wins: 400 x 100 shrinks by 0.5 to 200 x 50, and 60 x
// 240 by 100/240 to 25 x 100. An invalid size marks bytes that give no image.
void TestMainWindowLayout::scan_picture_keeps_the_aspect_ratio_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("shown");
    QTest::newRow("JPEG, wide") << image_file("JPEG", QSize(400, 100)) << QSize(200, 50);
    QTest::newRow("PNG, tall") << image_file("PNG", QSize(60, 240)) << QSize(25, 100);
    QTest::newRow("not an image") << QByteArray("GIF89a but not really") << QSize();
    QTest::newRow("empty") << QByteArray() << QSize();
}

void TestMainWindowLayout::scan_picture_keeps_the_aspect_ratio() {
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, shown);
    PictureBox box;
    box.resize(200, 100);
    box.set_picture(bytes);
    // The bytes are kept exactly as given, even when they cannot be decoded.
    QCOMPARE(box.picture(), bytes);
    QCOMPARE(box.has_image(), shown.isValid());
    // A null pixmap reports 0 x 0, whereas a default QSize is -1 x -1, so the invalid marker is
    // translated before comparing.
    QCOMPARE(box.pixmap().size(), shown.isValid() ? shown : QSize(0, 0));
}

// The class with Q_OBJECT is defined in a .cpp file, so its moc output is included here, after the
// definition.
QTEST_MAIN(TestMainWindowLayout)
#include "test_main_window_layout.moc"
