#pragma once

#include <QList>
#include <QPointer>
#include <QWidget>

namespace korvane {

// The window's rectangle at capture.
struct LayoutOrigin {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
};

// One control's rectangle at capture, in the client coordinates of the window's content.
struct ChildPlacement {
    QPointer<QWidget> window;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// Scales a window's controls in proportion to the window's size at capture. Scale always
// refers to the capture, so repeated resizing never drifts.
class ProportionalLayout {
public:
    // Records the window's geometry and the rectangle of each of its controls (the widgets
    // placed on content, hidden ones included), replacing any earlier capture.
    void capture(const QWidget& window, QWidget& content);
    // Moves every recorded control to its scaled place for the window's present size; each
    // product truncated toward zero.
    void apply(const QWidget& window) const;

    bool empty() const { return m_placements.isEmpty(); }
    const QList<ChildPlacement>& placements() const { return m_placements; }

private:
    LayoutOrigin m_origin;
    QList<ChildPlacement> m_placements;
};

} // namespace korvane
