#pragma once

#include <QRect>
#include <QString>

class QWidget;

namespace korvane {

class IniFile;

// Where a window's remembered geometry lives in "peizi.ini", with the defaults used when an
// entry is missing. Each value has a section of its own holding one key.
struct GeometryKeys {
    QString left_section, left_key;
    QString top_section, top_key;
    QString width_section, width_key;
    QString height_section, height_key;
    QRect defaults;
};

const GeometryKeys& main_window_geometry_keys();   // 窗口z/窗口.z ... default 50,50 794x581
const GeometryKeys& editor_window_geometry_keys(); // 窗口2z/窗口2.z ... default 100,100 650x500

// Reads left, top, width and height, in that order (non-numbers count as 0).
QRect read_geometry(const IniFile& ini, const GeometryKeys& keys);
// Moves and resizes the window to its remembered geometry, made usable on the screen it
// falls on: a size that cannot give a window is the default one, nothing is larger than the
// screen and the title bar stays on it. Call it before the window is shown, so that the
// window manager places the frame where it was left.
void restore_geometry(QWidget& window, const IniFile& ini, const GeometryKeys& keys);
// Moves a window to the place its design gives it, kept on the screen.
void place_at_designed_position(QWidget& window);
// Writes the window's left, then its top.
void write_position(const QWidget& window, const IniFile& ini, const GeometryKeys& keys);
// Writes the window's width, then its height.
void write_size(const QWidget& window, const IniFile& ini, const GeometryKeys& keys);

// Whether the main window was left maximized: "窗口m"/"窗口.m", 1 or 0 (missing: 0). Its other
// entries keep the size it has when not maximized, to go back to.
bool read_main_maximized(const IniFile& ini);
void write_main_maximized(const IniFile& ini, bool maximized);

} // namespace korvane
