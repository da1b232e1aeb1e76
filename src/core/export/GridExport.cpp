#include "core/export/GridExport.h"

#include "core/export/XlsxWorkbook.h"
#include "core/platform/FileTransfer.h"
#include "core/platform/Values.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>

namespace korvane {

ExportTarget export_target(const QString& chosen_path) {
    const QString suffix = QFileInfo(chosen_path).suffix().toLower();
    if (suffix == QLatin1String("csv"))
        return {chosen_path, ExportFormat::Csv};
    if (suffix == QLatin1String("xlsx"))
        return {chosen_path, ExportFormat::Xlsx};
    // Any other extension is kept and added to: "list.txt" becomes "list.txt.xlsx", so the path
    // may differ from the one chosen.
    return {chosen_path + QStringLiteral(".xlsx"), ExportFormat::Xlsx};
}

QString export_cell_text(const QVariant& value) {
    return value_text(value);
}

QString csv_cell_text(const QVariant& value) {
    if (value.typeId() != QMetaType::QDateTime)
        return export_cell_text(value);
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return QString();
    return date.toString(date.time() == QTime(0, 0) ? QStringLiteral("yyyy-MM-dd")
                                                    : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString export_title(const QString& grid_title) {
    QString title = grid_title;
    title.remove(QRegularExpression(QStringLiteral("\\s")));
    return title;
}

QByteArray csv_field(const QString& text) {
    QByteArray bytes = text.toUtf8();
    // Searching the UTF-8 bytes is enough, since a multi-byte character holds no byte below 0x80.
    const bool quote =
        bytes.contains(',') || bytes.contains('"') || bytes.contains('\n') || bytes.contains('\r');
    if (!quote)
        return bytes;
    // Inner quotes are doubled before the outer pair is added: a"b becomes "a""b".
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QString csv_formula_guarded(const QString& text) {
    static const QString kRunBySpreadsheets = QStringLiteral("=+-@\t\r");
    if (!text.isEmpty() && kRunBySpreadsheets.contains(text.front()))
        return QLatin1Char('\'') + text;
    return text;
}

QByteArray grid_csv(const GridSource& grid) {
    QByteArray out("\xEF\xBB\xBF");
    const int columns = int(grid.titles.size());
    auto append_row = [&out, columns](auto&& cell) {
        for (int column = 0; column < columns; ++column) {
            if (column > 0)
                out.append(',');
            out.append(csv_field(cell(column)));
        }
        out.append("\r\n");
    };
    append_row([&grid](int column) { return grid.titles.at(column); });
    const int rows = grid.rows ? grid.rows->row_count() : 0;
    for (int row = 1; row <= rows; ++row)
        append_row([&grid, row](int column) {
            return csv_formula_guarded(csv_cell_text(grid.rows->value(row, column + 1)));
        });
    return out;
}

ExportOutcome export_grid(const GridSource& grid, const QString& chosen_path) {
    const ExportTarget target = export_target(chosen_path);
    ExportOutcome outcome;
    outcome.path = target.path;
    QByteArray bytes;
    if (target.format == ExportFormat::Csv) {
        bytes = grid_csv(grid);
    } else {
        XlsxBytes workbook = grid_xlsx(grid);
        if (!workbook) {
            outcome.fail(QStringLiteral("表格文件无法生成：%1").arg(workbook.problem()));
            return outcome;
        }
        bytes = std::move(workbook.bytes);
        outcome.cut_rows = workbook.cut_rows;
    }
    // The whole file is made first and then put in place in one step, so a failure on the
    // way leaves no half-written file behind.
    if (const Outcome written = replace_file_contents(target.path, bytes); !written)
        outcome.fail(QStringLiteral("导出失败，文件没有写成：%1").arg(written.problem()));
    return outcome;
}

QString export_done_text(const ExportOutcome& outcome, const GridSource& grid) {
    QString text = QStringLiteral("表格已导出到 %1").arg(outcome.path);
    if (outcome.cut_rows.isEmpty())
        return text;
    constexpr int kNamed = 10;
    text += QStringLiteral("\n\n以下 %1 份文件的正文超过 Excel 单元格的上限（%2 字），"
                           "在表格中只有开头部分：")
                .arg(outcome.cut_rows.size())
                .arg(kXlsxCellMaxChars);
    for (int k = 0; k < outcome.cut_rows.size() && k < kNamed; ++k) {
        const int row = outcome.cut_rows.at(k);
        const QString number = grid.rows ? export_cell_text(grid.rows->value(row, 2)) : QString();
        const QString title = grid.rows ? export_cell_text(grid.rows->value(row, 1)) : QString();
        text += QStringLiteral("\n  第 %1 行  %2  %3").arg(row).arg(number, title);
    }
    if (outcome.cut_rows.size() > kNamed)
        text += QStringLiteral("\n  ……等 %1 份").arg(outcome.cut_rows.size());
    text += QStringLiteral("\n导出为 CSV 文件可保留完整的正文。");
    return text;
}

} // namespace korvane
