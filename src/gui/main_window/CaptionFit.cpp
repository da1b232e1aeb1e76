#include "gui/main_window/CaptionFit.h"

#include <QLabel>
#include <QPushButton>

#include <algorithm>

namespace korvane {

namespace {

constexpr int NAME_GAP = 4;       // between a field label's name and the info box
constexpr int BUTTON_PADDING = 8; // around a button's text, each way together

QSize text_need(const QWidget& widget, const QString& text) {
    const QFontMetrics metrics(widget.font());
    const QMargins margins = widget.contentsMargins();
    QSize need(metrics.horizontalAdvance(text) + margins.left() + margins.right(),
               metrics.height() + margins.top() + margins.bottom());
    if (qobject_cast<const QPushButton*>(&widget))
        need += QSize(BUTTON_PADDING, 2);
    return need;
}

// The widgets that stand in the same band of rows as rect, to its right and left.
void neighbours(const QWidget& content, const QWidget& widget, const QRect& rect,
                const QList<const QWidget*>& skipped, int& right_limit, int& left_limit) {
    right_limit = content.width();
    left_limit = 0;
    for (const QWidget* other : content.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == &widget || !other->isVisibleTo(&content) || skipped.contains(other))
            continue;
        QRect o = other->geometry();
        // A caption beside it takes only the room of its text.
        if (auto* label = qobject_cast<const QLabel*>(other); label && !label->wordWrap())
            o.setWidth(std::min(o.width(), text_need(*label, label->text()).width()));
        if (o.bottom() < rect.top() || o.top() > rect.bottom())
            continue;
        if (o.left() >= rect.left() + widget.width() / 2)
            right_limit = std::min(right_limit, o.left());
        else if (o.right() < rect.left() + widget.width() / 2)
            left_limit = std::max(left_limit, o.right() + 1);
    }
}

// The rows free for a caption in the band of columns of rect: between the lowest widget that
// ends above the caption's own top and the highest that starts below its own bottom.
std::pair<int, int> free_rows(const QWidget& content, const QWidget& widget, const QRect& rect,
                              const QList<const QWidget*>& skipped) {
    const QRect own = widget.geometry();
    int top = 0;
    int bottom = content.height() - 1;
    for (const QWidget* other : content.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other == &widget || !other->isVisibleTo(&content) || skipped.contains(other))
            continue;
        const QRect o = other->geometry();
        if (o.right() < rect.left() || o.left() > rect.right())
            continue;
        if (o.bottom() < own.top())
            top = std::max(top, o.bottom() + 1);
        else if (o.top() > own.bottom())
            bottom = std::min(bottom, o.top() - 1);
    }
    return {top, bottom};
}

} // namespace

void fit_field_labels(const QList<QLabel*>& labels, const QList<int>& prefix_lengths,
                      QWidget& info_box) {
    int info_left = info_box.x();
    for (int i = 0; i < labels.size(); ++i) {
        QLabel& label = *labels[i];
        label.setWordWrap(false);
        const QString name = label.text().left(prefix_lengths[i]).trimmed();
        const int name_right = label.x() + text_need(label, name).width();
        info_left = std::max(info_left, name_right + NAME_GAP);
    }
    if (info_left != info_box.x())
        info_box.move(info_left, info_box.y());
    // Each name on a line of its own, below the one before it.
    int free_top = 0;
    for (QLabel* label : labels) {
        if (label->y() < free_top)
            label->move(label->x(), free_top);
        free_top = label->y() + label->contentsRect().top() + label->fontMetrics().height();
    }
    for (int i = 0; i < labels.size(); ++i) {
        QLabel& label = *labels[i];
        const int prefix_width = text_need(label, label.text().left(prefix_lengths[i])).width();
        const int height = std::max(label.height(), text_need(label, QString()).height());
        label.resize(std::min(info_left - label.x(), prefix_width), height);
    }
}

void fit_captions(QWidget& content, const QList<const QWidget*>& skipped) {
    for (QWidget* widget : content.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (skipped.contains(widget))
            continue;
        QString text;
        if (auto* label = qobject_cast<QLabel*>(widget); label && !label->wordWrap())
            text = label->text();
        else if (auto* button = qobject_cast<QPushButton*>(widget))
            text = button->text();
        else
            continue;
        if (text.isEmpty())
            continue;
        QRect rect = widget->geometry();
        // A caption that starts left of the content's edge keeps its text on the window.
        if (rect.left() < 0)
            rect.moveLeft(0);
        const QSize need = text_need(*widget, text);
        rect.setWidth(std::max(rect.width(), need.width()));
        // As tall as its text, within the rows free around it and as near its place as they
        // allow; where they are too few, its text stands over what is below.
        const auto [free_top, free_bottom] = free_rows(content, *widget, rect, skipped);
        rect.setHeight(std::max(rect.height(), need.height()));
        if (rect.bottom() > free_bottom)
            rect.moveBottom(free_bottom);
        if (rect.top() < free_top) {
            rect.moveTop(free_top);
            widget->raise();
        }
        int right_limit = 0;
        int left_limit = 0;
        neighbours(content, *widget, rect, skipped, right_limit, left_limit);
        if (rect.right() >= right_limit)
            rect.moveRight(right_limit - 1);
        if (rect.left() < left_limit)
            rect.moveLeft(left_limit);
        if (rect != widget->geometry())
            widget->setGeometry(rect);
    }
}

} // namespace korvane
