#pragma once

#include <QRect>

namespace korvane {

// The rules that keep a remembered or designed window place usable on the screen at hand.

// The smallest width and height a window read from the settings is given; anything less
// (a value that was not a number, zero, negative) cannot be a window the user meant.
constexpr int kMinWindowSide = 100;
// How much of a window's width stays on the screen, so its title bar can be grabbed.
constexpr int kReachableStrip = 100;
// How far above the screen's bottom a window's top may stand.
constexpr int kReachableTitleHeight = 40;

// The size to give a window: the designed size when the requested one cannot give a usable
// window, and never larger than the screen's available area.
QSize usable_size(QSize requested, QSize designed, QSize available);

// The top-left corner of the window's frame moved just as far as needed to keep its title bar
// on the screen: its top within the available area, and part of its width (a strip, or the
// whole window when it is narrower) inside it. A window dragged partly off the left or right
// edge keeps its place.
QPoint reachable_position(QPoint requested, QSize size, const QRect& available);

// Both of the above: where a window stands and how large it is.
QRect usable_geometry(const QRect& requested, QSize designed, const QRect& available);

} // namespace korvane
