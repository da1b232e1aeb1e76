/*
 * Loads and saves the position and size of two windows through an IniFile. A GeometryKeys value
 * names the four entries and holds the default rectangle, so both windows share the same read and
 * write functions. Position and size are written by separate calls but read back together.
 */
#include "main_window/WindowGeometry.h"

#include "platform/IniFile.h"

#include <QWidget>

namespace korvane {

const GeometryKeys& main_window_geometry_keys() {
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

// Each number falls back to its own default: with only a left of 200 stored, the main window gets
// QRect(200, 50, 794, 581).
QRect read_geometry(const IniFile& ini, const GeometryKeys& keys) {
    const int left = ini.read_int(keys.left_section, keys.left_key, keys.defaults.x());
    const int top = ini.read_int(keys.top_section, keys.top_key, keys.defaults.y());
    const int width = ini.read_int(keys.width_section, keys.width_key, keys.defaults.width());
    const int height = ini.read_int(keys.height_section, keys.height_key, keys.defaults.height());
    return QRect(left, top, width, height);
}

void write_position(const QWidget& window, const IniFile& ini, const GeometryKeys& keys) {
    // For a top-level window pos() includes the frame, while size() in write_size() leaves it out.
    ini.write_int(keys.left_section, keys.left_key, window.pos().x());
    ini.write_int(keys.top_section, keys.top_key, window.pos().y());
}

void write_size(const QWidget& window, const IniFile& ini, const GeometryKeys& keys) {
    ini.write_int(keys.width_section, keys.width_key, window.size().width());
    ini.write_int(keys.height_section, keys.height_key, window.size().height());
}

} // namespace korvane
