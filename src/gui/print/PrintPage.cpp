/*
 * Frames each printed page with a head line and a page number, and turns points into the device's
 * pixels. begin must succeed before anything is drawn or measured, because the scale is 1 and the
 * area empty until then. Drawing the head or foot saves and restores the painter, so the font and
 * pen a caller has set survive it.
 */
#include "gui/print/PrintPage.h"

#include "core/print/RecordCard.h"

#include <QPagedPaintDevice>

namespace korvane {

namespace {

constexpr double HEAD_POINTS = 22;
constexpr double FOOT_POINTS = 22;
constexpr double HEAD_FONT_POINTS = 9;

} // namespace

QFont print_font(double points, bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("AR PL UMing CN"), QStringLiteral("Noto Serif CJK SC"),
                      QStringLiteral("SimSun"), QStringLiteral("Droid Sans Fallback")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

PrintPage::PrintPage(QPagedPaintDevice& device)
    : m_device(device) {}

bool PrintPage::begin() {
    if (!m_painter.begin(&m_device))
        return false;
    // At 600 dpi the scale is 600 / 72 = 8.33, which makes the 22-point head about 183 pixels
    // high.
    m_scale = m_device.logicalDpiY() / 72.0;
    const QRectF points = m_device.pageLayout().paintRectPoints();
    m_area = QRectF(0, 0, points.width() * m_scale, points.height() * m_scale);
    return true;
}

bool PrintPage::end() {
    return m_painter.end();
}

bool PrintPage::new_page() {
    return m_device.newPage();
}

QRectF PrintPage::body_area() const {
    return m_area.adjusted(0, pt(HEAD_POINTS), 0, -pt(FOOT_POINTS));
}

void PrintPage::draw_head(const QString& unit) {
    m_painter.save();
    m_painter.setFont(print_font(HEAD_FONT_POINTS));
    m_painter.setPen(Qt::black);
    // The unit's name gets 22 - 6 = 16 points with the rule at their lower edge; the other 6
    // points keep the body clear of the rule.
    const QRectF line(0, 0, m_area.width(), pt(HEAD_POINTS) - pt(6));
    m_painter.drawText(line, Qt::AlignLeft | Qt::AlignVCenter, printed_unit_name(unit));
    m_painter.setPen(QPen(Qt::black, pt(0.5)));
    m_painter.drawLine(QPointF(0, line.bottom()), QPointF(m_area.width(), line.bottom()));
    m_painter.restore();
}

void PrintPage::draw_foot(int page, int pages) {
    m_painter.save();
    m_painter.setFont(print_font(HEAD_FONT_POINTS));
    m_painter.setPen(Qt::black);
    const QRectF line(0, m_area.height() - pt(FOOT_POINTS) + pt(6), m_area.width(),
                      pt(FOOT_POINTS) - pt(6));
    m_painter.drawText(line, Qt::AlignHCenter | Qt::AlignVCenter, page_number_text(page, pages));
    m_painter.restore();
}

} // namespace korvane
