#pragma once

#include <QByteArray>
#include <QLabel>
#include <QPixmap>

namespace korvane {

// A picture box: shows the image file held as bytes, scaled to fit with its aspect ratio
// kept. Bytes that are not an image show no picture; the bytes are kept unchanged.
class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void set_picture(const QByteArray& bytes);
    const QByteArray& picture() const { return m_bytes; }
    bool has_image() const { return !m_image.isNull(); }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void update_scaled();

    QByteArray m_bytes;
    QPixmap m_image;
};

} // namespace korvane
