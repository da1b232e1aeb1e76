#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace korvane {

// The register ledger's title.
inline const QString LEDGER_TITLE = QStringLiteral("收发文登记簿");

// How the ledger's rows fall on its pages. A row is as tall as its longest cell needs, and
// is never split across pages: a row that does not fit under the one before it starts the
// next page. All row heights are known before the first page is painted, so every page can
// say how many there are.
struct LedgerPages {
    QList<int> starts = {0}; // the first row (0-based) of each page
    int rows = 0;

    int pages() const { return int(starts.size()); }
    // The rows (0-based) of page (1-based): [first_row(page), end_row(page)).
    int first_row(int page) const { return starts.at(page - 1); }
    int end_row(int page) const { return page < pages() ? starts.at(page) : rows; }
};

// The pages of rows of the given heights in room (the height left for rows on a page, in
// the same unit). An empty ledger still prints one page with its headings; a row taller
// than the room has a page of its own.
LedgerPages ledger_pages(const QList<double>& row_heights, double room);

// The widths of the ledger's columns over total: each column gets its share by weight.
QList<double> ledger_column_widths(const QList<double>& weights, double total);
// The weights of the grid's columns: a title and a body take the most room, a date the least.
QList<double> ledger_column_weights(int columns);

// The column of a listing's body (原文), the last of the seven.
inline constexpr int LEDGER_BODY_COLUMN = 6;
// The most lines a cell of the body's column takes: the ledger registers a document, the
// record card prints its body; a body's first line may run to a megabyte.
inline constexpr int LEDGER_BODY_LINES = 3;

// The text of one ledger cell: a body by its first line, every other value whole, its line
// breaks as line feeds.
QString ledger_cell_text(const QString& grid_text, bool body);

} // namespace korvane
