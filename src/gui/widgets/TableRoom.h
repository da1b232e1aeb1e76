#pragma once

#include <QHeaderView>
#include <QScrollBar>
#include <QTableWidget>

namespace korvane {

// The width a table's columns have to share without a horizontal scroll bar, known from the
// table's designed size already before it is shown (its viewport is laid out only then): the
// frame, and the vertical scroll bar when the rows need one, taken off.
inline int table_room(const QTableWidget& table) {
    int room = table.width() - 2 * table.frameWidth();
    const int header =
        table.horizontalHeader()->isHidden() ? 0 : table.horizontalHeader()->sizeHint().height();
    const int rows_height = table.rowCount() * table.verticalHeader()->defaultSectionSize();
    if (rows_height > table.height() - 2 * table.frameWidth() - header)
        room -= table.verticalScrollBar()->sizeHint().width();
    return room;
}

} // namespace korvane
