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
    QString path; // the file written (with its extension)
};

// Writes the grid to the target, replacing an existing file only by a complete new one: a
// write that fails (read-only folder, full disk) leaves the old file, or no file, as it was.
ExportOutcome export_grid(const GridSource& grid, const QString& chosen_path);

} // namespace korvane
