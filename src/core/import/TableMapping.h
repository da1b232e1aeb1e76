#pragma once

#include "core/import/TableCells.h"

#include <QHash>
#include <QList>
#include <QString>

namespace korvane {

class IniFile;

// Which register field a sheet's column goes to. A column is known by its heading,
// normalised (blanks and line breaks taken out); columns without one by their letter.
constexpr int NOT_IMPORTED = 0;

// The register fields a column may go to, in the order the choice lists them: the short
// fields that a typed register has (text and date-time; no body, scans, memo or reminder).
const QList<int>& importable_fields();
// The field's name as the register has it ("文名"), and as the choice shows it, with what
// it holds ("文名（标题）"); "不导入" for NOT_IMPORTED.
QString field_name(int field);
QString field_choice_label(int field);
// The field a text names: a field's name, its choice label, or "不导入"; -1 for no field.
int field_of_name(const QString& name);

// The heading as a key: blanks (full-width too), line breaks and a closing colon taken out.
QString heading_key(const QString& heading);
// The field a heading names among the common ones (标题/文件标题/文件名称 → 文名, ...),
// NOT_IMPORTED when it names none; `rank` says how plainly (0 the plainest), so that of two
// headings for one field ("收文日期", "日期") the plainer takes it.
int field_of_heading(const QString& heading, int* rank = nullptr);

// The choices the user made at an earlier import, by heading key, from "peizi.ini"
// ([导入表格], 导入表格.<heading>=<field name or 不导入>).
using ColumnChoices = QHash<QString, int>;
ColumnChoices remembered_choices(const IniFile& settings);
bool remember_choices(const IniFile& settings, const ColumnChoices& choices);

// One column of a sheet as the import maps it.
struct SheetColumn {
    int column = 0;  // 0-based
    QString heading; // as the sheet writes it
    QString key;     // heading_key, or "列C" for a column without a heading
    int field = NOT_IMPORTED;
};

// A sheet's heading row and its columns.
struct SheetLayout {
    QString sheet;
    int heading_index = -1; // index into the sheet's rows; -1 when no heading row was found
    int heading_row = 0;    // its row number in the sheet
    QList<SheetColumn> columns;
    bool found() const { return heading_index >= 0; }
    int field_column(int field) const; // -1 when no column goes to the field
};

// Finds the heading row among the first rows of the sheet: the row whose cells name the most
// register fields (by the common headings or the remembered choices). Title rows above it
// (a merged "2024年收文登记簿") name none and are passed over. Each column then goes to the
// field the remembered choice names, else to the field its heading names, each field to one
// column only (the plainest heading; the others are not imported).
SheetLayout find_layout(const TableSheet& sheet, const ColumnChoices& remembered);
// The layout with the given choices (by key) put over the columns, each field still taken
// by one column only (the column chosen last keeps it).
void apply_choices(SheetLayout& layout, const ColumnChoices& choices);
// The column letters of a 0-based column: 0 → "A", 27 → "AB".
QString column_letters(int column);

} // namespace korvane
