#pragma once

#include <QByteArray>
#include <QLabel>
#include <QPixmap>

#include <memory>

namespace korvane {

class ScanDocument;
class ScanZoomView;

// A picture box: shows the image file held as bytes, scaled to fit with its aspect ratio
// kept. Bytes that are not an image show no picture; the bytes are kept unchanged.
// A PDF or a TIFF of several pages is shown page by page (the first at first).
// Made zoomable, it shows the picture in a ScanZoomView over the part of the box that its
// parent shows, to be read at any size, with buttons that step through the pages.
class PictureBox : public QLabel {
    Q_OBJECT
public:
    explicit PictureBox(QWidget* parent = nullptr);

    void set_picture(const QByteArray& bytes);
    // A picture that is not (yet) a file, such as a page just scanned; picture() is empty.
    void set_image(const QImage& image);
    const QByteArray& picture() const { return m_bytes; }
    bool has_image() const { return !m_image.isNull(); }

    // The pages of the file (1 for a picture, 0 without one) and the one shown, 0-based.
    int page_count() const;
    int shown_page() const { return m_page; }
    void show_page(int page);
    // What the shown page could not be drawn for, or what the document leaves out.
    const QString& page_note() const { return m_note; }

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
    std::shared_ptr<const ScanDocument> m_document; // a file of pages (PDF, TIFF of several)
    int m_page = 0;
    QString m_note;
    QPixmap m_image;
    ScanZoomView* m_zoom = nullptr;
};

} // namespace korvane
