#pragma once

#include <QFont>
#include <QPainter>
#include <QRectF>

class QPagedPaintDevice;

namespace korvane {

// The fonts of printed pages: a Song-style CJK face where there is one, so Chinese prints as
// real text in an embedded font.
QFont print_font(double points, bool bold = false);

// A painter over a printer or PDF writer, in the device's own pixels, with the printable
// area of each page and its foot: the unit's name and "第 n 页 共 m 页".
class PrintPage {
public:
    explicit PrintPage(QPagedPaintDevice& device);

    bool begin();
    bool end();
    bool new_page();

    QPainter& painter() { return m_painter; }
    QPagedPaintDevice& device() { return m_device; }
    // Points (1/72 inch) in device pixels.
    double pt(double points) const { return points * m_scale; }
    // The printable area of a page, in device pixels, from 0, 0.
    QRectF area() const { return m_area; }
    // The area left for content between the head line and the foot.
    QRectF body_area() const;

    // The unit's name at the top of the page.
    void draw_head(const QString& unit);
    // The page number at the bottom.
    void draw_foot(int page, int pages);

private:
    QPagedPaintDevice& m_device;
    QPainter m_painter;
    QRectF m_area;
    double m_scale = 1;
};

} // namespace korvane
