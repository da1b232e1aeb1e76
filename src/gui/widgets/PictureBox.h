#pragma once

#include <QByteArray>
#include <QLabel>
#include <QPixmap>

namespace korvane {

class ScanZoomView;

// A picture box: shows the image file held as bytes, scaled to fit with its aspect ratio
// kept. Bytes that are not an image show no picture; the bytes are kept unchanged.
// Made zoomable, it shows the picture in a ScanZoomView over the part of the box that its
// parent shows, to be read at any size.
class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void set_picture(const QByteArray& bytes);
    const QByteArray& picture() const { return m_bytes; }
    bool has_image() const { return !m_image.isNull(); }

    void set_zoomable(bool zoomable);
    // The zoom view while the box is zoomable, otherwise null.
    ScanZoomView* zoom_view() const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_scaled();
    void place_zoom_view();

    QByteArray m_bytes;
    QPixmap m_image;
    ScanZoomView* m_zoom = nullptr;
};

} // namespace korvane
