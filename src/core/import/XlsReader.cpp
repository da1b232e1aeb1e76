#include "core/import/XlsReader.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <freexl.h>

namespace korvane {

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

QDateTime freexl_date(const char* text) {
    const QString value = QString::fromUtf8(text);
    QDateTime date = QDateTime::fromString(value, QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!date.isValid())
        date = QDateTime(QDate::fromString(value, QStringLiteral("yyyy-MM-dd")), QTime(0, 0));
    return date.isValid() ? date : QDateTime();
}

} // namespace

TableRead read_xls(const QString& path, const TableLimits& limits) {
    TableRead result;
    if (QFileInfo(path).size() > limits.file_bytes) {
        result.fail(table_too_large_message(
            path, QStringLiteral("文件超过 %1 MB").arg(limits.file_bytes / (1024 * 1024))));
        return result;
    }
    const void* handle = nullptr;
    const int opened = freexl_open(QFile::encodeName(path).constData(), &handle);
    struct Closer {
        const void*& handle;
        ~Closer() {
            if (handle)
                freexl_close(handle);
        }
    } closer{handle};
    if (opened != FREEXL_OK) {
        if (opened == FREEXL_FILE_NOT_FOUND)
            result.fail(QStringLiteral("无法读取文件“%1”").arg(shown(path)));
        else if (opened == FREEXL_BIFF_WORKBOOK_NOT_FOUND || opened == FREEXL_INVALID_CFBF_HEADER ||
                 opened == FREEXL_CFBF_INVALID_SIGNATURE)
            result.fail(QStringLiteral("文件“%1”不是 Excel 或 WPS 表格（.xlsx、.xls）或 CSV 文件")
                            .arg(shown(path)));
        else
            result.fail(QStringLiteral("表格文件“%1”已损坏，读不出来").arg(shown(path)));
        return result;
    }
    unsigned int info = 0;
    if (freexl_get_info(handle, FREEXL_BIFF_PASSWORD, &info) == FREEXL_OK &&
        info == FREEXL_BIFF_OBFUSCATED) {
        result.fail(
            QStringLiteral("表格文件“%1”设有打开密码。请在 Excel 或 WPS 中取消密码另存后再导入")
                .arg(shown(path)));
        return result;
    }
    if (freexl_get_info(handle, FREEXL_BIFF_DATEMODE, &info) == FREEXL_OK)
        result.date1904 = info == FREEXL_BIFF_DATEMODE_1904;
    unsigned int sheets = 0;
    freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &sheets);

    qint64 cells = 0;
    int rows_with_values = 0;
    for (unsigned short index = 0; index < sheets; ++index) {
        TableSheet sheet;
        const char* name = nullptr;
        if (freexl_get_worksheet_name(handle, index, &name) == FREEXL_OK && name)
            sheet.name = QString::fromUtf8(name);
        if (freexl_select_active_worksheet(handle, index) != FREEXL_OK)
            continue;
        unsigned int rows = 0;
        unsigned short columns = 0;
        if (freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK)
            continue;
        for (unsigned int r = 0; r < rows; ++r) {
            TableRow row;
            row.number = int(r) + 1;
            bool any = false;
            for (unsigned short c = 0; c < columns; ++c) {
                FreeXL_CellValue value;
                if (freexl_get_cell_value(handle, r, c, &value) != FREEXL_OK)
                    continue;
                TableCell cell;
                switch (value.type) {
                case FREEXL_CELL_INT:
                    cell = TableCell::of_number(value.value.int_value);
                    break;
                case FREEXL_CELL_DOUBLE:
                    cell = TableCell::of_number(value.value.double_value);
                    break;
                case FREEXL_CELL_TEXT:
                case FREEXL_CELL_SST_TEXT:
                case FREEXL_CELL_TIME:
                    cell = TableCell::of_text(QString::fromUtf8(value.value.text_value));
                    break;
                case FREEXL_CELL_DATE:
                case FREEXL_CELL_DATETIME:
                    cell = TableCell::of_date(freexl_date(value.value.text_value));
                    break;
                default:
                    break;
                }
                if (cell.empty())
                    continue;
                while (row.cells.size() < c)
                    row.cells.append(TableCell());
                row.cells.append(cell);
                any = true;
                ++cells;
            }
            if (!any)
                continue;
            sheet.rows.push_back(std::move(row));
            if (++rows_with_values > limits.rows || cells > limits.cells) {
                result.fail(table_too_large_message(
                    path, rows_with_values > limits.rows
                              ? QStringLiteral("有内容的行超过 %1 行").arg(limits.rows)
                              : QStringLiteral("有内容的单元格超过 %1 个").arg(limits.cells)));
                return result;
            }
        }
        result.sheets.append(std::move(sheet));
    }
    return result;
}

} // namespace korvane
