/*
 * Stores each control's rectangle and the window's size once, then multiplies every rectangle by
 * the ratio of the present size to the stored one.
 */
#include "gui/main_window/ProportionalLayout.h"

#include <cmath>

namespace korvane {

namespace {

// With a captured width of 794 and a present one of 1000, x = 100 gives 125.94 and lands at 125.
int scaled(double scale, int value) {
    return int(std::trunc(scale * value));
}

} // namespace

void ProportionalLayout::capture(const QWidget& window, QWidget& content) {
    m_origin = {window.pos().x(), window.pos().y(), window.width(), window.height()};
    m_placements.clear();
    // Only the controls placed on the content: their own inner widgets (scroll bars,
    // viewports) follow them.
    const QList<QWidget*> controls = content.findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    for (QWidget* control : controls) {
        // Child dialogs are direct children too, but their geometry is in screen coordinates, so
        // scaling them would shift them about the desktop.
        if (control->isWindow())
            continue;
        const QRect rect = control->geometry();
        m_placements.append({control, rect.x(), rect.y(), rect.width(), rect.height()});
    }
}

void ProportionalLayout::apply(const QWidget& window) const {
    // The origin is zero until the first capture; returning here avoids dividing by it.
    if (m_origin.width <= 0 || m_origin.height <= 0)
        return;
    const double sx = double(window.width()) / m_origin.width;
    const double sy = double(window.height()) / m_origin.height;
    for (const ChildPlacement& placement : m_placements) {
        // The QPointer turns null when its control is destroyed after the capture.
        if (!placement.window)
            continue;
        placement.window->setGeometry(scaled(sx, placement.x), scaled(sy, placement.y),
                                      scaled(sx, placement.width), scaled(sy, placement.height));
    }
}

} // namespace korvane
