#include "gui/main_window/WindowGeometry.h"

#include "core/main_window/WindowPlacement.h"
#include "core/platform/IniFile.h"
#include "gui/resources/Resources.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QXmlStreamReader>

namespace korvane {

const GeometryKeys& main_window_geometry_keys() {
    // The strings are matched to the fields by position: section then key, for left, top, width
    // and height. All are QString, so a swapped pair would compile and send values to the wrong
    // entry.
    static const GeometryKeys keys{
        QStringLiteral("窗口z"),  QStringLiteral("窗口.z"), QStringLiteral("窗口d"),
        QStringLiteral("窗口.d"), QStringLiteral("窗口k"),  QStringLiteral("窗口.k"),
        QStringLiteral("窗口g"),  QStringLiteral("窗口.g"), QRect(50, 50, 794, 581)};
    return keys;
}

const GeometryKeys& editor_window_geometry_keys() {
    static const GeometryKeys keys{
        QStringLiteral("窗口2z"),  QStringLiteral("窗口2.z"), QStringLiteral("窗口2d"),
        QStringLiteral("窗口2.d"), QStringLiteral("窗口2k"),  QStringLiteral("窗口2.k"),
        QStringLiteral("窗口2g"),  QStringLiteral("窗口2.g"), QRect(100, 100, 650, 500)};
    return keys;
}

QRect read_geometry(const IniFile& ini, const GeometryKeys& keys) {
    // Each value falls back on its own: if only a width of 900 is stored for the main window, the
    // result is 50, 50, 900 x 581.
    const int left = ini.read_int(keys.left_section, keys.left_key, keys.defaults.x());
    const int top = ini.read_int(keys.top_section, keys.top_key, keys.defaults.y());
    const int width = ini.read_int(keys.width_section, keys.width_key, keys.defaults.width());
    const int height = ini.read_int(keys.height_section, keys.height_key, keys.defaults.height());
    return QRect(left, top, width, height);
}

namespace {

QRect available_area_at(QPoint point) {
    // No screen contains the point when, for example, the monitor the window stood on has been
    // disconnected; the primary screen then serves.
    const QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

// The form's own rectangle in its design: the first geometry of the file. The build compiles
// the designs into the program, so they are the one place a window's geometry is written.
QRect designed_geometry(const QString& form_name) {
    // The design is opened from a Qt resource path, so the resources have to be initialised first.
    init_resources();
    QFile design(QStringLiteral(":/korvane/ui/%1.ui").arg(form_name));
    if (!design.open(QIODevice::ReadOnly))
        return {};
    QXmlStreamReader xml(&design);
    bool in_geometry = false;
    int values[4] = {0, 0, 0, 0};
    int found = 0;
    static const QLatin1String names[4] = {QLatin1String("x"), QLatin1String("y"),
                                           QLatin1String("width"), QLatin1String("height")};
    while (!xml.atEnd() && found < 4) {
        // False here means an end tag was reached, not the end of the file, so the loop goes on
        // with the next element. A parse error makes atEnd() true and ends the loop.
        if (!xml.readNextStartElement())
            continue;
        // Each property element switches the flag on or off, so a width inside some other
        // property, such as a size, is not taken.
        if (xml.name() == QLatin1String("property"))
            in_geometry =
                xml.attributes().value(QLatin1String("name")) == QLatin1String("geometry");
        // Values are stored by element name, so their order in the design does not matter.
        for (int i = 0; i < 4 && in_geometry; ++i) {
            if (xml.name() == names[i]) {
                values[i] = xml.readElementText().toInt();
                ++found;
            }
        }
    }
    // An incomplete geometry gives an invalid rectangle, which place_at_designed_position tests
    // for.
    return found == 4 ? QRect(values[0], values[1], values[2], values[3]) : QRect();
}

} // namespace

void restore_geometry(QWidget& window, const IniFile& ini, const GeometryKeys& keys) {
    // The screen is chosen by the remembered top-left corner, before any correction is made to it.
    const QRect remembered = read_geometry(ini, keys);
    const QRect usable =
        usable_geometry(remembered, keys.defaults.size(), available_area_at(remembered.topLeft()));
    window.move(usable.topLeft());
    window.resize(usable.size());
}

void place_at_designed_position(QWidget& window) {
    // The object name doubles as the design's file name, so renaming the widget alone would leave
    // it where it is.
    const QRect designed = designed_geometry(window.objectName());
    if (!designed.isValid())
        return;
    const QRect available = available_area_at(designed.topLeft());
    // Only the position comes from the design; the window keeps its present size, which is used to
    // keep it reachable.
    window.move(reachable_position(designed.topLeft(), window.size(), available));
}

void write_position(const QWidget& window, const IniFile& ini, const GeometryKeys& keys) {
    // pos() includes the window frame, as move() does in restore_geometry, so saving and restoring
    // does not shift the window by its title bar.
    ini.write_int(keys.left_section, keys.left_key, window.pos().x());
    ini.write_int(keys.top_section, keys.top_key, window.pos().y());
}

bool read_main_maximized(const IniFile& ini) {
    return ini.read_int(QStringLiteral("窗口m"), QStringLiteral("窗口.m"), 0) == 1;
}

void write_main_maximized(const IniFile& ini, bool maximized) {
    ini.write_int(QStringLiteral("窗口m"), QStringLiteral("窗口.m"), maximized ? 1 : 0);
}

void write_size(const QWidget& window, const IniFile& ini, const GeometryKeys& keys) {
    // size() leaves out the frame and matches resize(); storing the frame's size instead would
    // make the window grow with every restore.
    ini.write_int(keys.width_section, keys.width_key, window.size().width());
    ini.write_int(keys.height_section, keys.height_key, window.size().height());
}

} // namespace korvane
