#include "core/import/CsvReader.h"

#include "core/editor/TextImport.h"

#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace korvane {

namespace {

QString shown(const QString& path) {
    return QDir::toNativeSeparators(path);
}

bool ascii_only(QByteArrayView line) {
    for (char c : line)
        if (uchar(c) >= 0x80)
            return false;
    return true;
}

bool valid_utf8(QByteArrayView line) {
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    const QString text = decoder.decode(line); // decoded only when taken as a text
    return !decoder.hasError();
}

// A line that is not UTF-8, read the way a body text is (GB18030 for Chinese bytes).
QString decode_other(QByteArrayView line) {
    return decode_text_file(line.toByteArray());
}

// Lists line numbers shortly: "3、7、12" or "3、7、12 等 40 行".
QString line_list(const QList<int>& lines) {
    QStringList shown;
    for (int i = 0; i < lines.size() && i < 10; ++i)
        shown.append(QString::number(lines[i]));
    QString text = shown.join(QStringLiteral("、"));
    if (lines.size() > 10)
        text += QStringLiteral(" 等 %1 行").arg(lines.size());
    return text;
}

// The file's text and what the report should say of its encoding.
struct Decoded {
    QString text;
    QStringList notes;
};

Decoded decode(const QByteArray& bytes) {
    Decoded out;
    TextEncoding encoding = TextEncoding::Other;
    const QString whole = decode_text_file(bytes, &encoding);
    if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) {
        out.text = whole;
        return out;
    }
    // Lines of valid UTF-8 beside lines that are not: each line read in its own encoding.
    QList<QByteArrayView> lines;
    for (qsizetype start = 0; start <= bytes.size();) {
        qsizetype end = bytes.indexOf('\n', start);
        if (end < 0)
            end = bytes.size();
        lines.append(QByteArrayView(bytes).sliced(start, end - start));
        start = end + 1;
    }
    int utf8_lines = 0;
    QList<int> other_lines;
    for (int i = 0; i < lines.size(); ++i) {
        if (ascii_only(lines[i]))
            continue;
        if (valid_utf8(lines[i]))
            ++utf8_lines;
        else
            other_lines.append(i + 1);
    }
    if (utf8_lines == 0 || other_lines.isEmpty()) {
        out.text = whole;
        return out;
    }
    QStringList decoded;
    for (QByteArrayView line : lines)
        decoded.append(valid_utf8(line) ? QString::fromUtf8(line) : decode_other(line));
    out.text = decoded.join(QLatin1Char('\n'));
    out.notes.append(QStringLiteral("文件中混有两种编码：第 %1 行按 GBK（GB18030）读出，其余按 "
                                    "UTF-8 读出，请核对这些行")
                         .arg(line_list(other_lines)));
    return out;
}

// Whether decoded bytes are a text: no NUL, few control characters or undecodable bytes.
bool reads_as_text(const QString& text) {
    qsizetype noise = 0;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == 0)
            return false;
        if ((u < 0x20 && u != u'\t' && u != u'\n' && u != u'\r') || u == 0xFFFD)
            ++noise;
    }
    return noise * 100 <= text.size();
}

QChar separator_of(const QString& text) {
    // The separator is the one the first lines use most, outside quotes.
    int commas = 0, tabs = 0, semicolons = 0, lines = 0;
    bool quoted = false;
    for (QChar c : text) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        else if (quoted)
            continue;
        else if (c == QLatin1Char(','))
            ++commas;
        else if (c == QLatin1Char('\t'))
            ++tabs;
        else if (c == QLatin1Char(';'))
            ++semicolons;
        else if (c == QLatin1Char('\n') && ++lines >= 20)
            break;
    }
    if (tabs > commas && tabs >= semicolons)
        return QLatin1Char('\t');
    if (semicolons > commas)
        return QLatin1Char(';');
    return QLatin1Char(',');
}

} // namespace

TableRead parse_csv_bytes(const QByteArray& bytes, const QString& path, const TableLimits& limits) {
    TableRead result;
    Decoded decoded = decode(bytes);
    QString& text = decoded.text;
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (!reads_as_text(text)) {
        result.fail(QStringLiteral("文件“%1”不是 Excel 或 WPS 表格（.xlsx、.xls）或 CSV 文件")
                        .arg(shown(path)));
        return result;
    }
    result.notes = decoded.notes;
    if (text.contains(QChar(0xFFFD)))
        result.notes.append(QStringLiteral("文件中有读不出的字符，已换成“\uFFFD”，请核对"));

    TableSheet sheet;
    sheet.name = QFileInfo(path).completeBaseName();
    const QChar separator = separator_of(text);
    TableRow row;
    QString field;
    bool quoted = false, was_quoted = false;
    qint64 cells = 0;
    int number = 1;
    const auto end_field = [&] {
        if (!was_quoted)
            field = field.trimmed();
        if (!field.isEmpty())
            ++cells;
        row.cells.append(TableCell::of_text(field));
        field.clear();
        was_quoted = false;
    };
    bool over = false;
    const auto end_row = [&] {
        end_field();
        bool any = false;
        for (const TableCell& cell : row.cells)
            any = any || !cell.empty();
        while (!row.cells.isEmpty() && row.cells.last().empty())
            row.cells.removeLast();
        if (any) {
            row.number = number;
            sheet.rows.push_back(std::move(row));
            if (int(sheet.rows.size()) > limits.rows || cells > limits.cells)
                over = true;
        }
        row = TableRow();
        ++number;
    };
    for (qsizetype i = 0; i < text.size() && !over; ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == QLatin1Char('"')) {
                if (i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                    field += c;
                    ++i;
                } else {
                    quoted = false;
                }
            } else {
                field += c;
            }
        } else if (c == QLatin1Char('"') && field.trimmed().isEmpty()) {
            field.clear();
            quoted = was_quoted = true;
        } else if (c == separator) {
            end_field();
        } else if (c == QLatin1Char('\n')) {
            end_row();
        } else if (c != QLatin1Char('\r')) {
            field += c;
        }
    }
    if (!over && (!field.isEmpty() || !row.cells.isEmpty()))
        end_row();
    if (over) {
        result.fail(table_too_large_message(
            path, int(sheet.rows.size()) > limits.rows
                      ? QStringLiteral("有内容的行超过 %1 行").arg(limits.rows)
                      : QStringLiteral("有内容的单元格超过 %1 个").arg(limits.cells)));
        return result;
    }
    result.sheets.append(std::move(sheet));
    return result;
}

TableRead read_csv(const QString& path, const TableLimits& limits) {
    const FileBytes file = read_whole_file(path, limits.file_bytes);
    if (!file.ok()) {
        TableRead result;
        result.fail(
            file.status == FileBytes::TooLarge
                ? table_too_large_message(
                      path, QStringLiteral("文件超过 %1 MB").arg(limits.file_bytes / (1024 * 1024)))
                : QStringLiteral("无法读取文件“%1”").arg(shown(path)));
        return result;
    }
    return parse_csv_bytes(file.bytes, path, limits);
}

} // namespace korvane
