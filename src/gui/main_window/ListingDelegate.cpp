#include "gui/main_window/ListingDelegate.h"

#include <QApplication>
#include <QPainter>
#include <QTextLayout>

namespace korvane {

void ListingDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyleOptionViewItem cell = option;
    initStyleOption(&cell, index);
    const QWidget* widget = cell.widget;
    const QStyle* style = widget ? widget->style() : QApplication::style();
    // The cells have no check box and no icon: the style's panel is the background and the
    // selection, and the focus frame goes round the cell.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &cell, painter, widget);
    if (cell.state & QStyle::State_HasFocus) {
        QStyleOptionFocusRect focus;
        focus.QStyleOption::operator=(cell);
        focus.rect = style->subElementRect(QStyle::SE_ItemViewItemFocusRect, &cell, widget);
        focus.state |= QStyle::State_KeyboardFocusChange | QStyle::State_Item;
        const QPalette::ColorRole back =
            cell.state & QStyle::State_Selected ? QPalette::Highlight : QPalette::Window;
        focus.backgroundColor = cell.palette.color(back);
        style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
    }
    if (cell.text.isEmpty())
        return;

    QPalette::ColorGroup group = QPalette::Normal;
    if (!(cell.state & QStyle::State_Enabled))
        group = QPalette::Disabled;
    else if (!(cell.state & QStyle::State_Active))
        group = QPalette::Inactive;
    const QPalette::ColorRole role =
        cell.state & QStyle::State_Selected ? QPalette::HighlightedText : QPalette::Text;
    // The text where the style puts it: inside the focus frame's margin, on one line, cut
    // with an ellipsis when the column is too narrow. A text that fits, as most do, is laid
    // out once and drawn as laid out.
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, widget) + 1;
    const QRect area = cell.rect.adjusted(margin, 0, -margin, 0);
    // One line: the line breaks that the text's display gave become blanks, as they do when
    // an elided text is drawn.
    QString text = cell.text;
    text.replace(QChar::LineSeparator, QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    QTextLayout layout(text, cell.font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(1e6);
    layout.endLayout();
    painter->save();
    painter->setPen(cell.palette.color(group, role));
    painter->setFont(cell.font);
    const bool left = !(cell.displayAlignment & (Qt::AlignRight | Qt::AlignHCenter));
    if (left && line.naturalTextWidth() <= area.width()) {
        const qreal top = area.top() + (area.height() - line.height()) / 2;
        painter->setClipRect(area, Qt::IntersectClip);
        layout.draw(painter, QPointF(area.left(), top));
    } else {
        painter->drawText(area, int(cell.displayAlignment) | Qt::TextSingleLine,
                          cell.fontMetrics.elidedText(text, cell.textElideMode, area.width()));
    }
    painter->restore();
}

} // namespace korvane
