#pragma once

#include <QPixmap>
#include <QPoint>
#include <QWidget>

class QLabel;
class QPushButton;
class QScrollArea;

namespace korvane {

// A scanned page to be read: shown whole at first, then at the width of the view, at its own
// size (100%) or at any zoom the wheel gives, with scroll bars and the pointer to move over
// it. Ctrl with the wheel zooms always; the wheel alone zooms while the whole page is in
// view and scrolls once it is not. A file of several pages gets buttons that step through
// them; the page shown comes from whoever owns the view (page_asked).
class ScanZoomView : public QWidget {
    Q_OBJECT
public:
    enum class Fit { Page, Width, Zoom };

    explicit ScanZoomView(QWidget* parent = nullptr);

    // page and pages: which page of how many the image is (0-based); note: said beside it.
    void set_image(const QPixmap& image, int page = 0, int pages = 1, const QString& note = {});
    void fit_page();
    void fit_width();
    void actual_size();
    // Zooms by the factor, keeping the point under the pointer (in the view) where it is.
    void zoom_by(double factor, QPoint at);

    Fit fit() const { return m_fit; }
    // Shown pixels per pixel of the scan.
    double scale() const { return m_scale; }
    QScrollArea& scroll_area() const { return *m_scroll; }
    int page() const { return m_page_number; }

Q_SIGNALS:
    void page_asked(int page);

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void show_scaled(double scale);
    double scale_for(Fit fit) const;

    QPixmap m_image;
    Fit m_fit = Fit::Page;
    double m_scale = 1.0;
    QScrollArea* m_scroll = nullptr;
    QLabel* m_page = nullptr;
    QLabel* m_zoom_label = nullptr;
    QPushButton* m_previous = nullptr;
    QPushButton* m_next = nullptr;
    QLabel* m_page_label = nullptr;
    int m_page_number = 0;
    int m_pages = 1;
    bool m_dragging = false;
    QPoint m_drag_from;
};

} // namespace korvane
