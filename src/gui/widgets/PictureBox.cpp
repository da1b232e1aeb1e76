#include "gui/widgets/PictureBox.h"

#include "core/scan/ScanDocument.h"
#include "gui/widgets/ScanZoomView.h"

#include <QResizeEvent>

#include <algorithm>

namespace korvane {

namespace {

// A page of a PDF is drawn this large at most (about 200 dpi for A4): sharp at the zoom a page
// is read at, and drawn in a moment.
const QSize PDF_PAGE_PIXELS(2400, 2400);

} // namespace

PictureBox::PictureBox(QWidget* parent)
    : QLabel(parent) {
    setAlignment(Qt::AlignCenter);
    // Without this the label would not shrink below the pixmap it currently shows.
    setMinimumSize(1, 1);
}

void PictureBox::set_picture(const QByteArray& bytes) {
    m_bytes = bytes;
    m_document.reset();
    m_page = 0;
    m_note.clear();
    m_image = QPixmap();
    if (!bytes.isEmpty()) {
        auto document = std::make_shared<const ScanDocument>(bytes);
        // A picture of one page is shown as it always was, whatever its size.
        if (document->ok() &&
            (document->kind() == ScanDocument::Kind::Pdf || document->page_count() > 1))
            m_document = std::move(document);
        else if (!m_image.loadFromData(bytes) && !document->ok())
            m_note = document->problem(); // said in the zoom view
    }
    show_page(0);
}

void PictureBox::set_image(const QImage& image) {
    m_bytes.clear();
    m_document.reset();
    m_page = 0;
    m_note.clear();
    m_image = QPixmap::fromImage(image);
    show_page(0);
}

int PictureBox::page_count() const {
    if (m_document)
        return m_document->page_count();
    return m_image.isNull() ? 0 : 1;
}

void PictureBox::show_page(int page) {
    if (m_document) {
        m_page = std::clamp(page, 0, m_document->page_count() - 1);
        QString problem;
        const QSize most =
            m_document->kind() == ScanDocument::Kind::Pdf ? PDF_PAGE_PIXELS : QSize(12000, 12000);
        m_image = QPixmap::fromImage(m_document->page_image(m_page, most, &problem));
        m_note = m_image.isNull() ? problem : m_document->note();
    }
    update_scaled();
    if (m_zoom)
        m_zoom->set_image(m_image, m_page, page_count(), m_note);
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
        connect(m_zoom, &ScanZoomView::page_asked, this, &PictureBox::show_page);
        if (parentWidget())
            parentWidget()->installEventFilter(this);
    }
    place_zoom_view();
    m_zoom->set_image(m_image, m_page, page_count(), m_note);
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
    // Scaled from the full image each time, so repeated resizing loses no quality: 400x300 in a
    // 200x200 box becomes 200x150.
    setPixmap(m_image.scaled(size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace korvane
