#pragma once

#include "core/platform/Outcome.h"

#include <QString>
#include <QStringList>
#include <QVariant>

namespace korvane {

// The two forms a grid is exported in.
enum class ExportFormat { Xlsx, Csv };

// Where an export goes: the chosen path with the extension of its form. A name ending in
// ".csv" is a CSV file; any other name is a workbook, and gets ".xlsx" when it does not end
// so already.
struct ExportTarget {
    QString path;
    ExportFormat format = ExportFormat::Xlsx;
};
ExportTarget export_target(const QString& chosen_path);

// The rows a grid shows, as stored values (dates as dates, a body as its bytes).
class GridRows {
public:
    virtual ~GridRows() = default;
    virtual int row_count() const = 0;
    // The value of row and column, both 1-based.
    virtual QVariant value(int row, int column) const = 0;
};

// What the grid shows, to be exported: its rows under its column titles.
struct GridSource {
    const GridRows* rows = nullptr;
    QStringList titles;
};

// The text of one exported value: dates in the form the program shows them, a body as its
// whole text, everything else as stored.
QString export_cell_text(const QVariant& value);

// The text of one value in a CSV file: a date in ISO 8601 ("2022-01-07", with
// " 14:30:05" where it has a time of day), which spreadsheet programs read as a date;
// everything else as export_cell_text gives it.
QString csv_cell_text(const QVariant& value);

// A column title of the grid as an export's heading: without the blanks that space it out
// on the screen ("文  件  名" is "文件名"), so that a spreadsheet's filters and formulas find it.
QString export_title(const QString& grid_title);

// One CSV field: quoted (with inner quotes doubled) when it holds a comma, a quote or a
// line break, as spreadsheet programs read it.
QByteArray csv_field(const QString& text);
// A value a spreadsheet program would take for a formula (one beginning with =, +, -, @, a
// tab or a carriage return) gets an apostrophe before it, so that it is shown as text and
// never run; any other value is kept as it is.
QString csv_formula_guarded(const QString& text);
// The grid as a CSV file: UTF-8 with a byte-order mark, so that spreadsheet programs take it
// as UTF-8 and show Chinese correctly; CRLF between records.
QByteArray grid_csv(const GridSource& grid);

struct ExportOutcome : Outcome {
    QString path;        // the file written (with its extension)
    QList<int> cut_rows; // rows (1-based) of which a workbook cell holds only the beginning
};

// Writes the grid to the target, replacing an existing file only by a complete new one: a
// write that fails (read-only folder, full disk) leaves the old file, or no file, as it was.
ExportOutcome export_grid(const GridSource& grid, const QString& chosen_path);

// What the user is told after a successful export: where the file went and, for a workbook
// whose cells could not hold some bodies whole, which documents (by number and title, the
// first few) were cut there, and that a CSV export keeps them whole. A spreadsheet keeps one
// document to a row, under the grid's columns, to be sorted and filtered; a cell holds at
// most kXlsxCellMaxChars characters, so the rest of such a body has no place there.
QString export_done_text(const ExportOutcome& outcome, const GridSource& grid);

} // namespace korvane
