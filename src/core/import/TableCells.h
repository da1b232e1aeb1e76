#pragma once

#include "core/platform/Outcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace korvane {

// One cell of a spreadsheet as the import reads it: empty, a text, a number, or a date (a
// number the workbook formats as a date, or a date cell of the format). Formulas are never
// evaluated: a formula cell is the value the spreadsheet program saved with it.
struct TableCell {
    enum Kind { Empty, Text, Number, Date };
    Kind kind = Empty;
    QString text;      // Text
    double number = 0; // Number; a Date as the workbook's serial number too, where it had one
    QDateTime date;    // Date
    bool formula_without_value = false; // a formula saved without its result: left empty

    static TableCell of_text(const QString& text) {
        TableCell cell;
        cell.kind = text.isEmpty() ? Empty : Text;
        cell.text = text;
        return cell;
    }
    static TableCell of_number(double value) {
        TableCell cell;
        cell.kind = Number;
        cell.number = value;
        return cell;
    }
    static TableCell of_date(const QDateTime& value) {
        TableCell cell;
        cell.kind = value.isValid() ? Date : Empty;
        cell.date = value;
        return cell;
    }
    bool empty() const { return kind == Empty; }
};

// One row of a sheet: its number in the sheet (1-based, as the spreadsheet program shows it)
// and its cells from column A on. Rows without any value are not kept.
struct TableRow {
    int number = 0;
    QList<TableCell> cells;
};

struct TableSheet {
    QString name;
    std::vector<TableRow> rows;
};

// A workbook or CSV file read whole: its sheets in order, whether its serial dates count from
// 1904 (Excel for the Mac, some WPS files), and remarks on what was read that the report
// passes on (a mixed encoding, formulas without a saved result).
struct TableRead : Outcome {
    QList<TableSheet> sheets;
    bool date1904 = false;
    QStringList notes;
};

// What a file may hold at most. A workbook's parts are compressed; these bound what they
// unpack to and how many cells are taken, whatever the file says of itself, so that a small
// file cannot fill the memory (a "zip bomb").
struct TableLimits {
    qint64 file_bytes = 200LL * 1024 * 1024;     // the file itself
    qint64 part_bytes = 200LL * 1024 * 1024;     // one unpacked part of a workbook
    qint64 unpacked_bytes = 400LL * 1024 * 1024; // all parts read, unpacked
    qint64 cells = 4'000'000;                    // cells with a value, all sheets
    int rows = 200'000;                          // rows with a value, all sheets
};

// The message for a file over one of the limits.
QString table_too_large_message(const QString& file, const QString& what);

} // namespace korvane
