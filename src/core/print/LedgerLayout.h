#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace korvane {

// The register ledger's title.
inline const QString LEDGER_TITLE = QStringLiteral("收发文登记簿");

// How the ledger's rows fall on its pages. Every row is one line of one height, so a row is
// never split across pages and the page count is known before the first page is painted.
struct LedgerPages {
    int rows_per_page = 1;
    int pages = 1; // an empty ledger still prints one page with its headings

    // The rows (0-based) of page (1-based): [first_row(page), end_row(page)).
    int first_row(int page) const { return (page - 1) * rows_per_page; }
    int end_row(int page, int rows) const;
};

// rows rows of row_height under a page head of head_height, above a foot of foot_height, on
// pages of page_height (all in the same unit).
LedgerPages ledger_pages(int rows, double page_height, double head_height, double foot_height,
                         double row_height);

// The widths of the ledger's columns over total: each column gets its share by weight.
QList<double> ledger_column_widths(const QList<double>& weights, double total);
// The weights of the grid's columns: a title and a body take the most room, a date the least.
QList<double> ledger_column_weights(int columns);

// The text of one ledger cell: one line, a body as its first line only.
QString ledger_cell_text(const QString& grid_text);

} // namespace korvane
