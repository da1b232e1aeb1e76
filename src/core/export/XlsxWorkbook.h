#pragma once

#include "core/export/GridExport.h"

#include <QByteArray>

namespace korvane {

// Excel keeps at most this many characters in one cell; a longer body is cut there, and
// ends with xlsx_cut_note() so that the cell itself says so.
inline constexpr int kXlsxCellMaxChars = 32767;
QString xlsx_cut_note();

// The grid as the bytes of an .xlsx workbook, written by libxlsxwriter: one sheet, the column
// titles in bold in a frozen top row, dates as date cells in the form the program shows,
// column widths fitted to the titles and values, the body as text. Failed when the workbook
// could not be made.
struct XlsxBytes : Outcome {
    QByteArray bytes;
    QList<int> cut_rows; // the grid's rows (1-based) with a value cut to fit its cell
};
XlsxBytes grid_xlsx(const GridSource& grid);

} // namespace korvane
