#pragma once

#include <QDate>
#include <QString>

#include <functional>

class QAbstractItemModel;
class QPagedPaintDevice;

namespace korvane {

// Told before each page is painted (page 1-based, of pages); returning false stops the print.
using PageProgress = std::function<bool(int page, int pages)>;

struct LedgerPrintResult {
    bool painted = false;  // the device could be painted on
    bool complete = false; // every page was painted (not cancelled)
    int pages = 0;         // pages the ledger has in all
};

// Paints what a grid shows as the register ledger: landscape pages under the title
// "收发文登记簿", the unit's name and the date printed, the grid's column titles repeated on
// every page, one line per row (a body by its first line), rows never split, page numbers.
// Rows are read from the model page by page, so no more than one page is held at a time.
LedgerPrintResult paint_ledger(QPagedPaintDevice& device, const QAbstractItemModel& grid,
                               const QString& unit, const QDate& printed,
                               const PageProgress& progress = {});

} // namespace korvane
