#include "gui/widgets/PictureBox.h"

#include "gui/widgets/ScanZoomView.h"

#include <QResizeEvent>

namespace korvane {

PictureBox::PictureBox(QWidget* parent)
    : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    setMinimumSize(1, 1);
}

void PictureBox::set_picture(const QByteArray& bytes) {
    m_bytes = bytes;
    m_image = QPixmap();
    if (!bytes.isEmpty())
        m_image.loadFromData(bytes);
    update_scaled();
    if (m_zoom)
        m_zoom->set_image(m_image);
}

void PictureBox::set_zoomable(bool zoomable) {
    if (zoomable == bool(m_zoom && !m_zoom->isHidden()))
        return;
    if (!zoomable) {
        m_zoom->hide();
        return;
    }
    if (!m_zoom) {
        m_zoom = new ScanZoomView(this);
        if (parentWidget())
            parentWidget()->installEventFilter(this);
    }
    place_zoom_view();
    m_zoom->set_image(m_image);
    m_zoom->show();
}

ScanZoomView* PictureBox::zoom_view() const {
    return m_zoom && !m_zoom->isHidden() ? m_zoom : nullptr;
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->size() != event->oldSize())
        update_scaled();
    place_zoom_view();
}

void PictureBox::moveEvent(QMoveEvent* event) {
    QLabel::moveEvent(event);
    place_zoom_view();
}

bool PictureBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        place_zoom_view();
    return QLabel::eventFilter(watched, event);
}

// The zoom view keeps to the part of the box that the parent shows, so its scroll bars and
// buttons are never cut off by the window's edge.
void PictureBox::place_zoom_view() {
    if (!m_zoom)
        return;
    QRect shown = rect();
    if (const QWidget* parent = parentWidget())
        shown = shown.intersected(QRect(mapFromParent(QPoint(0, 0)), parent->size()));
    m_zoom->setGeometry(shown);
}

void PictureBox::update_scaled() {
    if (m_image.isNull()) {
        clear();
        return;
    }
    setPixmap(m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace korvane
