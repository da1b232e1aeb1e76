#include "core/import/TableImport.h"

#include "core/engine/RecordDatabase.h"
#include "core/import/TableDates.h"
#include "core/platform/Values.h"
#include "core/stores/Snapshots.h"
#include "core/stores/Stores.h"

#include <QDir>
#include <QSet>

#include <cmath>

namespace korvane {

namespace {

bool is_date_field(int field) {
    return field == reg::ISSUE_DATE || field == reg::RECEIPT_DATE;
}

QString number_text(double number) {
    if (number == std::floor(number) && std::fabs(number) < 1e15)
        return QString::number(qint64(number));
    return QString::number(number, 'g', 15);
}

} // namespace

QString table_cell_text(const TableCell& cell) {
    switch (cell.kind) {
    case TableCell::Text:
        return cell.text;
    case TableCell::Number:
        return number_text(cell.number);
    case TableCell::Date:
        return cell.date.time() == QTime(0, 0)
                   ? cell.date.date().toString(QStringLiteral("yyyy-MM-dd"))
                   : value_text(cell.date);
    case TableCell::Empty:
        break;
    }
    return {};
}

namespace {

QString cell_text(const TableCell& cell) {
    return table_cell_text(cell);
}

// A number typed as text in a CSV's date column: five digits are a serial date
// (1927 to 2173), eight a date without separators.
QDateTime date_of_cell(const TableCell& cell, bool date1904) {
    switch (cell.kind) {
    case TableCell::Date:
        return cell.date;
    case TableCell::Number:
        return date_of_number(cell.number, date1904);
    case TableCell::Text: {
        const QString text = cell.text.trimmed();
        bool digits = text.size() == 5;
        for (QChar c : text)
            digits = digits && c.isDigit();
        return digits ? serial_to_date(text.toDouble(), date1904) : date_of_text(text);
    }
    case TableCell::Empty:
        break;
    }
    return {};
}

QString where(const QString& sheet, int row, bool several_sheets) {
    return several_sheets ? QStringLiteral("工作表“%1”第%2行").arg(sheet).arg(row)
                          : QStringLiteral("第%1行").arg(row);
}

// The 文号 the register holds, read once, as they are stored.
QSet<QString> register_numbers(RecordDatabase& db) {
    QSet<QString> numbers;
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        const QString number = db.read_text(reg::NUMBER).trimmed();
        if (!number.isEmpty())
            numbers.insert(number);
    }
    return numbers;
}

// Whether a row below the heading row repeats it (a sheet printed in pages often does).
bool repeats_heading(const TableRow& row, const SheetLayout& layout) {
    int same = 0, headed = 0;
    for (const SheetColumn& column : layout.columns) {
        if (column.heading.isEmpty())
            continue;
        ++headed;
        const TableCell cell =
            column.column < row.cells.size() ? row.cells[column.column] : TableCell();
        if (cell.kind == TableCell::Text && heading_key(cell.text) == column.key)
            ++same;
    }
    return headed > 0 && same * 2 > headed;
}

QString sheet_summary(const SheetLayout& layout) {
    QStringList taken, left;
    for (const SheetColumn& column : layout.columns) {
        const QString heading = column.heading.isEmpty()
                                    ? QStringLiteral("（%1列）").arg(column_letters(column.column))
                                    : column.heading;
        if (column.field == NOT_IMPORTED)
            left.append(heading);
        else
            taken.append(QStringLiteral("%1←%2").arg(field_name(column.field), heading));
    }
    QString text =
        QStringLiteral("工作表“%1”：标题在第%2行；%3")
            .arg(layout.sheet)
            .arg(layout.heading_row)
            .arg(taken.isEmpty() ? QStringLiteral("没有列导入") : taken.join(QStringLiteral("，")));
    if (!left.isEmpty())
        text += QStringLiteral("；不导入：") + left.join(QStringLiteral("，"));
    return text;
}

} // namespace

int ImportPlan::duplicate_count() const {
    int n = 0;
    for (const PlannedRecord& record : records)
        n += record.duplicate ? 1 : 0;
    return n;
}

int ImportPlan::to_import(bool with_duplicates) const {
    return int(records.size()) - (with_duplicates ? 0 : duplicate_count());
}

QString ImportPlan::report(bool with_duplicates) const {
    QStringList lines;
    lines.append(QStringLiteral("导入表格：%1").arg(QDir::toNativeSeparators(file)));
    for (const SheetLayout& layout : layouts)
        lines.append(layout.found()
                         ? sheet_summary(layout)
                         : QStringLiteral("工作表“%1”：找不到标题行，没有导入").arg(layout.sheet));
    const int duplicates_found = duplicate_count();
    lines.append(
        QStringLiteral("读出 %1 行，将导入 %2 行，跳过 %3 行，截短 %4 处，重号 %5 行（%6）")
            .arg(rows_read)
            .arg(to_import(with_duplicates))
            .arg(skipped.size())
            .arg(cuts.size())
            .arg(duplicates_found)
            .arg(with_duplicates ? QStringLiteral("照样导入") : QStringLiteral("不导入")));
    const auto section = [&lines](const QString& title, const QStringList& items) {
        if (items.isEmpty())
            return;
        lines.append(title);
        for (const QString& item : items)
            lines.append(QStringLiteral("  ") + item);
    };
    section(QStringLiteral("跳过的行："), skipped);
    section(QStringLiteral("截短（字段放不下，截去的部分没有导入）："), cuts);
    section(with_duplicates ? QStringLiteral("重号（登记簿或表中已有这个文号，照样导入）：")
                            : QStringLiteral("重号（登记簿或表中已有这个文号，没有导入）："),
            duplicates);
    section(QStringLiteral("读不出的日期（该项留空）："), unreadable_dates);
    section(QStringLiteral("说明："), notes);
    return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

ImportPlan plan_import(const TableRead& table, const QString& file, RecordDatabase& db,
                       const ImportRequest& request, const ColumnChoices& remembered) {
    ImportPlan plan;
    plan.file = file;
    if (!table) {
        plan.fail(table.problem());
        return plan;
    }
    plan.notes = table.notes;
    QList<const TableSheet*> sheets;
    for (const TableSheet& sheet : table.sheets)
        if (request.sheet.isEmpty() || sheet.name == request.sheet)
            sheets.append(&sheet);
    if (!request.sheet.isEmpty() && sheets.isEmpty()) {
        QStringList names;
        for (const TableSheet& sheet : table.sheets)
            names.append(sheet.name);
        plan.fail(QStringLiteral("表格中没有名为“%1”的工作表（有：%2）")
                      .arg(request.sheet, names.join(QStringLiteral("、"))));
        return plan;
    }

    const FieldList layout_fields = register_layout();
    QSet<QString> numbers = register_numbers(db);
    const bool several = sheets.size() > 1;
    int line_breaks = 0;
    for (const TableSheet* sheet : sheets) {
        if (sheet->rows.empty())
            continue;
        SheetLayout layout = find_layout(*sheet, remembered);
        if (layout.found())
            apply_choices(layout, request.choices);
        plan.layouts.append(layout);
        if (!layout.found())
            continue;
        for (size_t r = size_t(layout.heading_index) + 1; r < sheet->rows.size(); ++r) {
            const TableRow& row = sheet->rows[r];
            ++plan.rows_read;
            const QString at = where(sheet->name, row.number, several);
            if (repeats_heading(row, layout)) {
                plan.skipped.append(at + QStringLiteral("：重复的标题行"));
                continue;
            }
            PlannedRecord record;
            record.sheet = sheet->name;
            record.row = row.number;
            record.values.resize(reg::FIELD_COUNT);
            bool content = false, numbered = false;
            for (const SheetColumn& column : layout.columns) {
                if (column.field == NOT_IMPORTED || column.column >= row.cells.size())
                    continue;
                const TableCell& cell = row.cells[column.column];
                if (cell.empty())
                    continue;
                const int field = column.field;
                const QString name = field_name(field);
                if (is_date_field(field)) {
                    const QDateTime date = date_of_cell(cell, table.date1904);
                    if (date.isValid())
                        record.values[field - 1] = date;
                    else
                        plan.unreadable_dates.append(
                            QStringLiteral("%1 %2：“%3”")
                                .arg(at, name, cell_text(cell).simplified()));
                    content = true;
                    continue;
                }
                QString text = cell_text(cell);
                if (text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'))) {
                    ++line_breaks;
                    text.replace(QLatin1String("\r\n"), QLatin1String(" "));
                    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
                    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
                }
                text = text.trimmed();
                if (text.isEmpty())
                    continue;
                const int limit = layout_fields[field - 1].max_length;
                if (codepage_length(text) > limit) {
                    const QString kept = codepage_truncate(text, limit);
                    plan.cuts.append(QStringLiteral("%1 %2（最多%3个字节）：截去“%4”")
                                         .arg(at, name)
                                         .arg(limit)
                                         .arg(text.mid(kept.size())));
                    record.cut_fields.append(field);
                    text = kept;
                }
                record.values[field - 1] = text;
                if (field == reg::RECEIPT_NO)
                    numbered = true;
                else
                    content = true;
            }
            if (!content) {
                plan.skipped.append(at + (numbered ? QStringLiteral("：空行（只有编号）")
                                                   : QStringLiteral("：空行（没有要导入的内容）")));
                continue;
            }
            const QString number = record.values[reg::NUMBER - 1].toString();
            if (!number.isEmpty()) {
                if (numbers.contains(number)) {
                    record.duplicate = true;
                    plan.duplicates.append(QStringLiteral("%1 文号“%2”").arg(at, number));
                }
                numbers.insert(number);
            }
            plan.records.push_back(std::move(record));
        }
    }
    if (line_breaks > 0)
        plan.notes.append(QStringLiteral("%1个单元格中的换行已换成空格（登记簿的字段只有一行）")
                              .arg(line_breaks));
    bool any_layout = false;
    for (const SheetLayout& layout : plan.layouts)
        any_layout = any_layout || layout.found();
    if (!any_layout)
        plan.fail(QStringLiteral("表格“%1”中找不到标题行（如“文号”“标题”“收文日期”），无法导入")
                      .arg(QDir::toNativeSeparators(file)));
    return plan;
}

ImportWritten write_import(RecordDatabase& db, const ImportPlan& plan, bool with_duplicates,
                           const QDateTime& now, const RegisterServer* server,
                           const ImportProgress& progress) {
    ImportWritten written;
    std::vector<const PlannedRecord*> chosen;
    for (const PlannedRecord& record : plan.records)
        if (with_duplicates || !record.duplicate)
            chosen.push_back(&record);
    if (chosen.empty()) {
        written.fail(QStringLiteral("表格中没有可以导入的行，登记簿没有改动"));
        return written;
    }
    // The register as it was, kept first the way a restore keeps it: the import can be
    // undone with 恢复快照.
    const RestoreOutcome kept = keep_register_before(db, now, server);
    if (!kept) {
        written.fail(
            QStringLiteral("无法先保存当前资料，什么也没有导入。\n%1").arg(kept.problem()));
        return written;
    }
    const int number = int(chosen.size());
    const int step = std::max(1, number / 100);
    bool cancelled = false;
    const bool added = db.add_records(number, [&](int index, QList<QVariant>& values) {
        if (progress && index % step == 0 && !progress(index * 100 / number)) {
            cancelled = true;
            return false;
        }
        values = chosen[size_t(index)]->values;
        return true;
    });
    if (!added) {
        // Nothing was added: the copy of the register as it was is nothing new.
        drop_kept_register(kept.kept_folder);
        written.cancelled = cancelled;
        written.fail(cancelled
                         ? QStringLiteral("导入已取消，登记簿没有改动")
                         : QStringLiteral("导入失败，登记簿没有改动。\n%1").arg(db.last_error()));
        return written;
    }
    if (progress)
        progress(100);
    written.added = number;
    written.kept_folder = kept.kept_folder;
    return written;
}

} // namespace korvane
