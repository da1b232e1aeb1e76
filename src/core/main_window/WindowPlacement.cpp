#include "core/main_window/WindowPlacement.h"

#include <algorithm>

namespace korvane {

QSize usable_size(QSize requested, QSize designed, QSize available) {
    QSize size = requested;
    if (size.width() < kMinWindowSide || size.height() < kMinWindowSide)
        size = designed;
    if (available.isValid() && !available.isEmpty())
        size = size.boundedTo(available);
    return size;
}

QPoint reachable_position(QPoint requested, QSize size, const QRect& available) {
    if (!available.isValid() || available.isEmpty())
        return requested;
    const int strip = std::min(kReachableStrip, size.width());
    const int min_left = available.left() - size.width() + strip;
    const int max_left = available.right() + 1 - strip;
    const int min_top = available.top();
    const int max_top = std::max(min_top, available.bottom() + 1 - kReachableTitleHeight);
    return {std::clamp(requested.x(), min_left, std::max(min_left, max_left)),
            std::clamp(requested.y(), min_top, max_top)};
}

QRect usable_geometry(const QRect& requested, QSize designed, const QRect& available) {
    const QSize size = usable_size(requested.size(), designed, available.size());
    return {reachable_position(requested.topLeft(), size, available), size};
}

} // namespace korvane
