#include "core/export/XlsxWorkbook.h"

#include "core/platform/Values.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>

namespace korvane {

namespace {

// Rows looked at to fit the column widths; the rest follow the same shape.
constexpr int kWidthSampleRows = 200;
constexpr double kMinWidth = 8;
constexpr double kMaxWidth = 50;
constexpr double kBodyWidth = 60;

// The width of a text in spreadsheet character units: a Chinese character takes two.
double text_width(const QString& text) {
    // All lines of a text are added together, since a line break counts 1 like other ASCII. A
    // surrogate pair counts 2 through its high half; "文号A" gives 2 + 2 + 1 = 5.
    double width = 0;
    for (const QChar c : text)
        width += c.unicode() < 0x80 ? 1 : (c.isLowSurrogate() ? 0 : 2);
    return width;
}

// Milliseconds travel as a fraction of the seconds: 12 s and 500 ms become 12.5.
lxw_datetime to_lxw(const QDateTime& value) {
    const QDate date = value.date();
    const QTime time = value.time();
    return lxw_datetime{date.year(), date.month(),  date.day(),
                        time.hour(), time.minute(), time.second() + time.msec() / 1000.0};
}

// Owns the libxlsxwriter book. workbook_close also frees it, so it must run only once: close()
// clears the pointer, and the destructor closes only a book still open after an early return.
class Workbook {
public:
    explicit Workbook(const QByteArray& file) {
        lxw_workbook_options options{};
        // Rows go to the file as they are written, so that a register of tens of thousands
        // of documents does not sit in memory twice.
        options.constant_memory = LXW_TRUE;
        // In this mode a row is flushed once a later one is begun, so cells must be written row by
        // row from the top.
        m_book = workbook_new_opt(file.constData(), &options);
    }
    ~Workbook() {
        if (m_book)
            workbook_close(m_book);
    }
    lxw_workbook* get() const { return m_book; }
    lxw_error close() {
        const lxw_error result = workbook_close(m_book);
        m_book = nullptr;
        return result;
    }

private:
    lxw_workbook* m_book = nullptr;
};

} // namespace

QString xlsx_cut_note() {
    return QStringLiteral("……（以下从略：超过 Excel 单元格的 32767 字上限，完整内容见 CSV 导出）");
}

XlsxBytes grid_xlsx(const GridSource& grid) {
    XlsxBytes result;
    QTemporaryDir folder;
    if (!folder.isValid()) {
        result.fail(folder.errorString());
        return result;
    }
    const QString file = folder.filePath(QStringLiteral("grid.xlsx"));
    Workbook book(QFile::encodeName(file));
    if (!book.get()) {
        result.fail(QStringLiteral("libxlsxwriter"));
        return result;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book.get(), nullptr);
    lxw_format* bold = workbook_add_format(book.get());
    format_set_bold(bold);
    // Dates in the form the program shows them, with the time only where it has one.
    lxw_format* date_format = workbook_add_format(book.get());
    format_set_num_format(date_format, "yyyy\"年\"mm\"月\"dd\"日\"");
    lxw_format* date_time_format = workbook_add_format(book.get());
    format_set_num_format(date_time_format, "yyyy\"年\"mm\"月\"dd\"日\" hh:mm:ss");
    lxw_format* text_format = workbook_add_format(book.get());
    format_set_num_format(text_format, "@");

    const int columns = int(grid.titles.size());
    const int rows = grid.rows ? grid.rows->row_count() : 0;

    QList<double> widths;
    QList<bool> bytes_column;
    for (int column = 0; column < columns; ++column) {
        widths.append(std::max(kMinWidth, text_width(grid.titles.at(column)) + 2));
        bytes_column.append(false);
    }
    for (int row = 1; row <= std::min(rows, kWidthSampleRows); ++row) {
        for (int column = 0; column < columns; ++column) {
            const QVariant value = grid.rows->value(row, column + 1);
            if (value.typeId() == QMetaType::QByteArray)
                bytes_column[column] = true;
            widths[column] = std::max(widths[column], text_width(export_cell_text(value)) + 2);
        }
    }
    for (int column = 0; column < columns; ++column) {
        const double width =
            bytes_column[column] ? kBodyWidth : std::min(widths[column], kMaxWidth);
        worksheet_set_column(sheet, column, column, width,
                             bytes_column[column] ? text_format : nullptr);
    }
    worksheet_freeze_panes(sheet, 1, 0);

    for (int column = 0; column < columns; ++column)
        worksheet_write_string(sheet, 0, column, grid.titles.at(column).toUtf8().constData(), bold);
    for (int row = 1; row <= rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const QVariant value = grid.rows->value(row, column + 1);
            lxw_error written = LXW_NO_ERROR;
            if (value.typeId() == QMetaType::QDateTime) {
                const QDateTime date = value.toDateTime();
                if (!date.isValid())
                    continue;
                lxw_datetime cell = to_lxw(date);
                written = worksheet_write_datetime(sheet, row, column, &cell,
                                                   date.time() == QTime(0, 0) ? date_format
                                                                              : date_time_format);
            } else {
                QString text = export_cell_text(value);
                if (text.isEmpty())
                    continue;
                // A cell breaks its lines with a line feed alone; a carriage return would be
                // kept as an escape that spreadsheet programs show as it is.
                text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
                text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
                // A workbook's XML cannot hold a NUL, and the writer would end the text at
                // one: it is shown as the replacement character, the rest kept.
                text.replace(QChar(0), QChar(0xFFFD));
                if (text.size() > kXlsxCellMaxChars) {
                    text.truncate(kXlsxCellMaxChars - xlsx_cut_note().size());
                    if (text.back().isHighSurrogate())
                        text.chop(1);
                    text += xlsx_cut_note();
                    if (result.cut_rows.isEmpty() || result.cut_rows.last() != row)
                        result.cut_rows.append(row);
                }
                written = worksheet_write_string(sheet, row, column, text.toUtf8().constData(),
                                                 bytes_column[column] ? text_format : nullptr);
            }
            if (written != LXW_NO_ERROR) {
                result.fail(QString::fromUtf8(lxw_strerror(written)));
                return result;
            }
        }
    }
    const lxw_error closed = book.close();
    if (closed != LXW_NO_ERROR) {
        result.fail(QString::fromUtf8(lxw_strerror(closed)));
        return result;
    }
    QFile made(file);
    if (!made.open(QIODevice::ReadOnly)) {
        result.fail(made.errorString());
        return result;
    }
    result.bytes = made.readAll();
    return result;
}

} // namespace korvane
