#pragma once

#include <QStyledItemDelegate>

namespace korvane {

// Paints the listing grid's cells as the standard delegate does, with each cell's text laid
// out once rather than three or four times: a screen of Chinese text is otherwise most of
// the time a listing or a search takes to appear.
class ListingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};

} // namespace korvane
