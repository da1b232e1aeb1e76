#pragma once

#include <QDate>
#include <QString>

#include <functional>

class QAbstractItemModel;
class QPagedPaintDevice;

namespace korvane {

// Told as a print goes on: done of total steps; returning false stops the print.
using PrintProgress = std::function<bool(int done, int total)>;

struct LedgerPrintResult {
    bool painted = false;   // the device could be painted on
    bool complete = false;  // every page was painted
    bool cancelled = false; // the progress said stop before the last page
    int pages = 0;          // pages the ledger has in all
};

// Paints what a grid shows as the register ledger: landscape pages under the title
// "收发文登记簿", the unit's name and the date printed, the grid's column titles repeated on
// every page, each value whole (wrapped over as many lines as it needs; a body by its first
// line, in at most LEDGER_BODY_LINES), rows never split, page numbers. The rows are measured
// first, so that every page knows how many there are, then painted; the model is read a
// page at a time, and only the rows' heights are kept. The steps of the progress are the
// rows measured, then the rows painted.
LedgerPrintResult paint_ledger(QPagedPaintDevice& device, const QAbstractItemModel& grid,
                               const QString& unit, const QDate& printed,
                               const PrintProgress& progress = {});

} // namespace korvane
