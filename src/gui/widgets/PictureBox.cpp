/*
 * Keeps the picture's bytes and decoded image, and redraws a scaled copy whenever the picture or
 * the label's size changes.
 */
#include "gui/widgets/PictureBox.h"

#include <QResizeEvent>

namespace korvane {

PictureBox::PictureBox(QWidget* parent)
    : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    // Without this the label would not shrink below the pixmap it currently shows.
    setMinimumSize(1, 1);
}

void PictureBox::set_picture(const QByteArray& bytes) {
    m_bytes = bytes;
    m_image = QPixmap();
    if (!bytes.isEmpty())
        m_image.loadFromData(bytes);
    update_scaled();
}

void PictureBox::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    if (event->size() != event->oldSize())
        update_scaled();
}

void PictureBox::update_scaled() {
    if (m_image.isNull()) {
        clear();
        return;
    }
    // Scaled from the full image each time, so repeated resizing loses no quality: 400x300 in a
    // 200x200 box becomes 200x150.
    setPixmap(m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace korvane
