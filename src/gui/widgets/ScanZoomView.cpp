#include "gui/widgets/ScanZoomView.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

constexpr double MIN_SCALE = 0.05;
constexpr double MAX_SCALE = 8.0;
constexpr double WHEEL_STEP = 1.25; // one notch of the wheel

QPushButton* zoom_button(QWidget* parent, const char* name, const QString& text,
                         const QString& tip) {
    auto* button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setToolTip(tip);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

} // namespace

ScanZoomView::ScanZoomView(QWidget* parent)
    : QWidget(parent) {
    setObjectName(QStringLiteral("ScanZoomView"));
    auto* buttons = new QHBoxLayout;
    buttons->setContentsMargins(0, 0, 0, 0);
    buttons->setSpacing(2);
    QPushButton* page =
        zoom_button(this, "FitPageButton", QStringLiteral("整页"), QStringLiteral("显示整页"));
    QPushButton* width = zoom_button(this, "FitWidthButton", QStringLiteral("适合宽度"),
                                     QStringLiteral("按视图宽度显示，上下滚动阅读"));
    QPushButton* actual = zoom_button(this, "ActualSizeButton", QStringLiteral("100%"),
                                      QStringLiteral("按原大小显示"));
    m_zoom_label = new QLabel(this);
    m_zoom_label->setObjectName(QStringLiteral("ZoomLabel"));
    m_zoom_label->setToolTip(QStringLiteral("Ctrl+滚轮缩放"));
    m_previous = zoom_button(this, "PreviousPageButton", QStringLiteral("上一页"),
                             QStringLiteral("显示上一页"));
    m_next =
        zoom_button(this, "NextPageButton", QStringLiteral("下一页"), QStringLiteral("显示下一页"));
    m_page_label = new QLabel(this);
    m_page_label->setObjectName(QStringLiteral("PageLabel"));
    buttons->addWidget(page);
    buttons->addWidget(width);
    buttons->addWidget(actual);
    buttons->addWidget(m_zoom_label, 1);
    buttons->addWidget(m_previous);
    buttons->addWidget(m_page_label);
    buttons->addWidget(m_next);
    connect(m_previous, &QPushButton::clicked, this,
            [this] { Q_EMIT page_asked(m_page_number - 1); });
    connect(m_next, &QPushButton::clicked, this, [this] { Q_EMIT page_asked(m_page_number + 1); });
    connect(page, &QPushButton::clicked, this, &ScanZoomView::fit_page);
    connect(width, &QPushButton::clicked, this, &ScanZoomView::fit_width);
    connect(actual, &QPushButton::clicked, this, &ScanZoomView::actual_size);

    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("ScanScrollArea"));
    m_scroll->setAlignment(Qt::AlignCenter);
    m_scroll->setWidgetResizable(false);
    m_page = new QLabel;
    m_page->setObjectName(QStringLiteral("ScanPage"));
    m_scroll->setWidget(m_page);
    m_scroll->viewport()->installEventFilter(this);
    m_scroll->viewport()->setCursor(Qt::OpenHandCursor);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addLayout(buttons);
    layout->addWidget(m_scroll, 1);
}

void ScanZoomView::set_image(const QPixmap& image, int page, int pages, const QString& note) {
    m_image = image;
    m_page_number = page;
    m_pages = pages;
    const bool several = pages > 1;
    m_previous->setVisible(several);
    m_next->setVisible(several);
    m_page_label->setVisible(several || !note.isEmpty());
    m_previous->setEnabled(page > 0);
    m_next->setEnabled(page + 1 < pages);
    QString where = several ? QStringLiteral("第 %1/%2 页").arg(page + 1).arg(pages) : QString();
    // A page that cannot be drawn says why in the view itself.
    if (!note.isEmpty())
        where += (where.isEmpty() ? QString() : QStringLiteral("  ")) + note;
    m_page_label->setText(where);
    m_fit = Fit::Page;
    show_scaled(scale_for(m_fit));
}

void ScanZoomView::fit_page() {
    m_fit = Fit::Page;
    show_scaled(scale_for(m_fit));
}

void ScanZoomView::fit_width() {
    m_fit = Fit::Width;
    show_scaled(scale_for(m_fit));
    m_scroll->verticalScrollBar()->setValue(0);
}

void ScanZoomView::actual_size() {
    m_fit = Fit::Zoom;
    show_scaled(1.0);
}

void ScanZoomView::zoom_by(double factor, QPoint at) {
    if (m_image.isNull())
        return;
    const double scale = std::clamp(m_scale * factor, MIN_SCALE, MAX_SCALE);
    QScrollBar* h = m_scroll->horizontalScrollBar();
    QScrollBar* v = m_scroll->verticalScrollBar();
    // The scan's point under the pointer, before the zoom.
    const QPoint on_page = m_page->mapFrom(m_scroll->viewport(), at);
    const QPointF scan_point(on_page.x() / m_scale, on_page.y() / m_scale);
    m_fit = Fit::Zoom;
    show_scaled(scale);
    const QPoint page_origin = m_page->mapTo(m_scroll->viewport(), QPoint(0, 0));
    h->setValue(h->value() + int(scan_point.x() * scale) + page_origin.x() - at.x());
    v->setValue(v->value() + int(scan_point.y() * scale) + page_origin.y() - at.y());
}

double ScanZoomView::scale_for(Fit fit) const {
    if (m_image.isNull())
        return 1.0;
    const QSize room = m_scroll->maximumViewportSize();
    const double width = double(room.width()) / m_image.width();
    switch (fit) {
    case Fit::Page:
        return std::min(width, double(room.height()) / m_image.height());
    case Fit::Width: {
        // The vertical scroll bar that the page then needs takes its width from the view.
        const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
        return double(std::max(room.width() - bar, 1)) / m_image.width();
    }
    case Fit::Zoom:
        break;
    }
    return m_scale;
}

void ScanZoomView::show_scaled(double scale) {
    m_scale = std::clamp(scale, MIN_SCALE, MAX_SCALE);
    if (m_image.isNull()) {
        m_page->clear();
        m_page->resize(0, 0);
        m_zoom_label->clear();
        return;
    }
    const QSize size(std::max(1, int(std::lround(m_image.width() * m_scale))),
                     std::max(1, int(std::lround(m_image.height() * m_scale))));
    m_page->setPixmap(size == m_image.size()
                          ? m_image
                          : m_image.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    m_page->resize(size);
    m_zoom_label->setText(QStringLiteral("%1%").arg(int(std::lround(m_scale * 100))));
}

void ScanZoomView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (m_fit != Fit::Zoom)
        show_scaled(scale_for(m_fit));
}

bool ScanZoomView::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_scroll->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        const bool can_scroll = m_scroll->verticalScrollBar()->maximum() > 0;
        if (!(wheel->modifiers() & Qt::ControlModifier) && can_scroll)
            return false; // the scroll area scrolls
        const int notches = wheel->angleDelta().y();
        if (notches != 0)
            zoom_by(std::pow(WHEEL_STEP, notches / 120.0), wheel->position().toPoint());
        return true;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        m_dragging = true;
        m_drag_from = mouse->position().toPoint();
        m_scroll->viewport()->setCursor(Qt::ClosedHandCursor);
        return true;
    }
    case QEvent::MouseMove: {
        if (!m_dragging)
            break;
        const QPoint now = static_cast<QMouseEvent*>(event)->position().toPoint();
        const QPoint moved = now - m_drag_from;
        m_drag_from = now;
        m_scroll->horizontalScrollBar()->setValue(m_scroll->horizontalScrollBar()->value() -
                                                  moved.x());
        m_scroll->verticalScrollBar()->setValue(m_scroll->verticalScrollBar()->value() - moved.y());
        return true;
    }
    case QEvent::MouseButtonRelease:
        if (!m_dragging)
            break;
        m_dragging = false;
        m_scroll->viewport()->setCursor(Qt::OpenHandCursor);
        return true;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace korvane
