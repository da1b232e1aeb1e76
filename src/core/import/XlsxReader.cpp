#include "core/import/XlsxReader.h"

#include "core/import/TableDates.h"

#include <QDir>
#include <QFile>
#include <QHash>
#include <QXmlStreamReader>

#include <zip.h>

#include <cmath>
#include <functional>
#include <memory>

namespace korvane {

namespace {

QString file_name(const QString& path) {
    return QDir::toNativeSeparators(path);
}

// The zip archive and what has been unpacked from it so far.
class ZipArchive {
public:
    ZipArchive(const QString& path, const TableLimits& limits)
        : m_path(path)
        , m_limits(limits) {}
    ~ZipArchive() {
        if (m_zip)
            zip_discard(m_zip);
    }

    Outcome open() {
        int error = 0;
        m_zip = zip_open(QFile::encodeName(m_path).constData(), ZIP_RDONLY, &error);
        if (m_zip)
            return {};
        if (error == ZIP_ER_NOZIP || error == ZIP_ER_INCONS)
            return not_a_workbook();
        if (error == ZIP_ER_OPEN || error == ZIP_ER_READ || error == ZIP_ER_NOENT)
            return Outcome::failure(QStringLiteral("无法读取文件“%1”").arg(file_name(m_path)));
        return Outcome::failure(QStringLiteral("文件“%1”已损坏，读不出来").arg(file_name(m_path)));
    }

    Outcome not_a_workbook() const {
        return Outcome::failure(
            QStringLiteral("文件“%1”不是 Excel 或 WPS 表格（.xlsx、.xls）或 CSV 文件")
                .arg(file_name(m_path)));
    }

    bool has(const QString& part) const {
        return zip_name_locate(m_zip, part.toUtf8().constData(), ZIP_FL_NOCASE) >= 0;
    }

    // Feeds the part to the reader chunk by chunk and calls on_token at every token; on_token
    // returns false to stop with `stopped` as the outcome.
    Outcome parse(const QString& part, const std::function<bool(QXmlStreamReader&)>& on_token,
                  Outcome* stopped = nullptr) {
        const zip_int64_t index = zip_name_locate(m_zip, part.toUtf8().constData(), ZIP_FL_NOCASE);
        if (index < 0)
            return Outcome::failure(
                QStringLiteral("表格文件“%1”缺少“%2”，可能已损坏").arg(file_name(m_path), part));
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(m_zip, zip_uint64_t(index), 0, &stat) != 0)
            return damaged();
        if ((stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE)
            return protected_workbook();
        if ((stat.valid & ZIP_STAT_SIZE) &&
            (qint64(stat.size) > m_limits.part_bytes ||
             m_unpacked + qint64(stat.size) > m_limits.unpacked_bytes))
            return too_large();
        std::unique_ptr<zip_file_t, int (*)(zip_file_t*)> file(
            zip_fopen_index(m_zip, zip_uint64_t(index), 0), zip_fclose);
        if (!file)
            return damaged();

        QXmlStreamReader reader;
        QByteArray chunk(64 * 1024, Qt::Uninitialized);
        qint64 part_read = 0;
        bool at_end = false;
        for (;;) {
            reader.readNext();
            if (reader.hasError()) {
                if (reader.error() != QXmlStreamReader::PrematureEndOfDocumentError || at_end)
                    return damaged();
                // The size the zip claims is not trusted: what is unpacked is counted.
                const zip_int64_t got =
                    zip_fread(file.get(), chunk.data(), zip_uint64_t(chunk.size()));
                if (got < 0)
                    return damaged();
                part_read += got;
                m_unpacked += got;
                if (part_read > m_limits.part_bytes || m_unpacked > m_limits.unpacked_bytes)
                    return too_large();
                if (got == 0)
                    at_end = true;
                else
                    reader.addData(QByteArray(chunk.constData(), qsizetype(got)));
                continue;
            }
            if (reader.tokenType() == QXmlStreamReader::EndDocument)
                return {};
            if (!on_token(reader))
                return stopped ? *stopped : Outcome();
        }
    }

    Outcome damaged() const {
        return Outcome::failure(
            QStringLiteral("表格文件“%1”已损坏，读不出来").arg(file_name(m_path)));
    }
    Outcome protected_workbook() const {
        return Outcome::failure(
            QStringLiteral("表格文件“%1”设有打开密码。请在 Excel 或 WPS 中取消密码另存后再导入")
                .arg(file_name(m_path)));
    }
    Outcome too_large() const {
        return Outcome::failure(table_too_large_message(
            m_path,
            QStringLiteral("解压后的内容超过 %1 MB").arg(m_limits.part_bytes / (1024 * 1024))));
    }

private:
    QString m_path;
    TableLimits m_limits;
    zip_t* m_zip = nullptr;
    qint64 m_unpacked = 0;
};

// Where a relationship's target lies: relative to the folder of the part it belongs to, or
// from the archive's root when it starts with "/".
QString resolve(const QString& base_folder, const QString& target) {
    if (target.startsWith(QLatin1Char('/')))
        return target.mid(1);
    QString path = base_folder.isEmpty() ? target : base_folder + QLatin1Char('/') + target;
    return QDir::cleanPath(path);
}

QString folder_of(const QString& part) {
    const qsizetype slash = part.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : part.left(slash);
}

QString rels_of(const QString& part) {
    const QString folder = folder_of(part);
    const QString name = part.mid(folder.isEmpty() ? 0 : folder.size() + 1);
    return (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") +
           name + QStringLiteral(".rels");
}

struct Relationship {
    QString type; // the last word of its type URI: officeDocument, worksheet, styles ...
    QString target;
};

Outcome read_relationships(ZipArchive& zip, const QString& part,
                           QHash<QString, Relationship>& out) {
    const QString rels = rels_of(part);
    if (!zip.has(rels))
        return {};
    const QString folder = folder_of(part);
    return zip.parse(rels, [&](QXmlStreamReader& r) {
        if (r.isStartElement() && r.name() == QLatin1String("Relationship")) {
            const QXmlStreamAttributes a = r.attributes();
            const QString type =
                a.value(QLatin1String("Type")).toString().section(QLatin1Char('/'), -1);
            QString target = a.value(QLatin1String("Target")).toString();
            if (a.value(QLatin1String("TargetMode")) != QLatin1String("External"))
                target = resolve(folder, target);
            out.insert(a.value(QLatin1String("Id")).toString(), {type, target});
        }
        return true;
    });
}

// Whether a number format shows a date or a time: built-in formats 14-22, 27-36, 45-58
// (the East Asian date formats among them), or an own format code with a year, day, hour or
// second in it outside quoted texts, escapes and [colour] or [$-804] sections.
bool is_date_format(int id, const QString& code) {
    if ((id >= 14 && id <= 22) || (id >= 27 && id <= 36) || (id >= 45 && id <= 58))
        return true;
    if (code.isEmpty())
        return false;
    bool quoted = false, bracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        if (quoted) {
            quoted = c != QLatin1Char('"');
            continue;
        }
        if (bracket) {
            bracket = c != QLatin1Char(']');
            continue;
        }
        if (c == QLatin1Char('"'))
            quoted = true;
        else if (c == QLatin1Char('['))
            bracket = true;
        else if (c == QLatin1Char('\\') || c == QLatin1Char('_') || c == QLatin1Char('*'))
            ++i;
        else if (QStringLiteral("yYdDhHsSeE").contains(c))
            return true;
    }
    return false;
}

// For every cell style (the s attribute of a cell), whether it shows a date.
Outcome read_styles(ZipArchive& zip, const QString& part, QList<bool>& date_styles) {
    QHash<int, QString> codes;
    QList<int> style_formats;
    bool in_cell_xfs = false;
    const Outcome read = zip.parse(part, [&](QXmlStreamReader& r) {
        if (r.isStartElement()) {
            if (r.name() == QLatin1String("numFmt"))
                codes.insert(r.attributes().value(QLatin1String("numFmtId")).toInt(),
                             r.attributes().value(QLatin1String("formatCode")).toString());
            else if (r.name() == QLatin1String("cellXfs"))
                in_cell_xfs = true;
            else if (in_cell_xfs && r.name() == QLatin1String("xf"))
                style_formats.append(r.attributes().value(QLatin1String("numFmtId")).toInt());
        } else if (r.isEndElement() && r.name() == QLatin1String("cellXfs")) {
            in_cell_xfs = false;
        }
        return true;
    });
    for (int id : style_formats)
        date_styles.append(is_date_format(id, codes.value(id)));
    return read;
}

Outcome read_shared_strings(ZipArchive& zip, const QString& part, const TableLimits& limits,
                            QStringList& strings) {
    QString current;
    bool in_text = false;
    int phonetic = 0; // inside <rPh>: the reading of East Asian text, not the text
    Outcome over = zip.too_large();
    return zip.parse(
        part,
        [&](QXmlStreamReader& r) {
            if (r.isStartElement()) {
                if (r.name() == QLatin1String("si"))
                    current.clear();
                else if (r.name() == QLatin1String("rPh"))
                    ++phonetic;
                else if (r.name() == QLatin1String("t"))
                    in_text = phonetic == 0;
            } else if (r.isEndElement()) {
                if (r.name() == QLatin1String("si")) {
                    strings.append(current);
                    if (strings.size() > limits.cells)
                        return false;
                } else if (r.name() == QLatin1String("rPh")) {
                    --phonetic;
                } else if (r.name() == QLatin1String("t")) {
                    in_text = false;
                }
            } else if (r.isCharacters() && in_text) {
                current += r.text();
            }
            return true;
        },
        &over);
}

// "AB12" -> 27 (0-based column of the letters); -1 without letters.
int column_of(QStringView ref) {
    int column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter() && i < 3; ++i)
        column = column * 26 + (ref[i].toUpper().unicode() - 'A' + 1);
    return i == 0 ? -1 : column - 1;
}

constexpr int MAX_COLUMNS = 16384; // XFD, the last column a workbook can have

struct SheetContext {
    QString path;
    const QStringList& strings;
    const QList<bool>& date_styles;
    const TableLimits& limits;
    bool date1904 = false;
    qint64 cells = 0;
    int rows = 0;
    int formulas_without_value = 0;
    int error_cells = 0;
};

Outcome read_sheet(ZipArchive& zip, const QString& part, SheetContext& ctx, TableSheet& sheet) {
    TableRow row;
    int next_row = 1;
    int next_column = 0;
    // The cell being read.
    int column = 0;
    QString type;
    int style = 0;
    QString value;
    bool has_formula = false;
    enum { None, InValue, InInline } capture = None;
    int phonetic = 0;
    Outcome over;
    const auto finish_cell = [&] {
        TableCell cell;
        if (type == QLatin1String("s")) {
            const int index = value.trimmed().toInt();
            if (index >= 0 && index < ctx.strings.size())
                cell = TableCell::of_text(ctx.strings.at(index));
        } else if (type == QLatin1String("inlineStr") || type == QLatin1String("str")) {
            cell = TableCell::of_text(value);
        } else if (type == QLatin1String("b")) {
            cell =
                TableCell::of_text(value.trimmed() == QLatin1String("1") ? QStringLiteral("TRUE")
                                                                         : QStringLiteral("FALSE"));
        } else if (type == QLatin1String("e")) {
            if (!value.isEmpty())
                ++ctx.error_cells; // #N/A, #DIV/0!: no value to take
        } else if (type == QLatin1String("d")) {
            QDateTime date = QDateTime::fromString(value.trimmed(), Qt::ISODate);
            if (!date.isValid())
                date = QDateTime(QDate::fromString(value.trimmed(), Qt::ISODate), QTime(0, 0));
            cell = date.isValid() ? TableCell::of_date(date) : TableCell::of_text(value);
        } else if (!value.trimmed().isEmpty()) {
            bool ok = false;
            const double number = value.trimmed().toDouble(&ok);
            if (!ok)
                cell = TableCell::of_text(value);
            else if (style >= 0 && style < ctx.date_styles.size() && ctx.date_styles.at(style)) {
                cell = TableCell::of_date(serial_to_date(number, ctx.date1904));
                cell.number = number;
            } else
                cell = TableCell::of_number(number);
        }
        if (cell.empty() && has_formula && value.isEmpty()) {
            ++ctx.formulas_without_value;
            cell.formula_without_value = true;
        }
        if (!cell.empty() || cell.formula_without_value) {
            while (row.cells.size() < column)
                row.cells.append(TableCell());
            row.cells.append(cell);
            if (!cell.empty())
                ++ctx.cells;
        }
    };
    const auto stop_over = [&](const QString& what) {
        over = Outcome::failure(table_too_large_message(ctx.path, what));
        return false;
    };
    const Outcome read = zip.parse(
        part,
        [&](QXmlStreamReader& r) {
            if (r.isStartElement()) {
                const QStringView name = r.name();
                if (name == QLatin1String("row")) {
                    bool ok = false;
                    const int number = r.attributes().value(QLatin1String("r")).toInt(&ok);
                    row = TableRow();
                    row.number = ok && number >= next_row ? number : next_row;
                    next_row = row.number + 1;
                    next_column = 0;
                } else if (name == QLatin1String("c")) {
                    const QXmlStreamAttributes a = r.attributes();
                    const int at = column_of(a.value(QLatin1String("r")));
                    column = at >= 0 ? at : next_column;
                    next_column = column + 1;
                    type = a.value(QLatin1String("t")).toString();
                    style = a.value(QLatin1String("s")).toInt();
                    value.clear();
                    has_formula = false;
                    phonetic = 0;
                } else if (name == QLatin1String("v")) {
                    capture = InValue;
                } else if (name == QLatin1String("f")) {
                    has_formula = true;
                } else if (name == QLatin1String("rPh")) {
                    ++phonetic;
                } else if (name == QLatin1String("t") && type == QLatin1String("inlineStr")) {
                    capture = phonetic == 0 ? InInline : None;
                }
            } else if (r.isEndElement()) {
                const QStringView name = r.name();
                if (name == QLatin1String("v") || name == QLatin1String("t")) {
                    capture = None;
                } else if (name == QLatin1String("rPh")) {
                    --phonetic;
                } else if (name == QLatin1String("c")) {
                    if (column < MAX_COLUMNS)
                        finish_cell();
                } else if (name == QLatin1String("row")) {
                    bool any = false;
                    for (const TableCell& cell : row.cells)
                        any = any || !cell.empty();
                    if (any) {
                        sheet.rows.push_back(std::move(row));
                        if (++ctx.rows > ctx.limits.rows)
                            return stop_over(
                                QStringLiteral("有内容的行超过 %1 行").arg(ctx.limits.rows));
                    }
                    row = TableRow();
                    if (ctx.cells > ctx.limits.cells)
                        return stop_over(
                            QStringLiteral("有内容的单元格超过 %1 个").arg(ctx.limits.cells));
                } else if (name == QLatin1String("sheetData")) {
                    return false; // merged cells, print settings: nothing the import takes
                }
            } else if (r.isCharacters() && capture != None) {
                value += r.text();
            }
            return true;
        },
        &over);
    if (!read)
        return read;
    return over;
}

} // namespace

TableRead read_xlsx(const QString& path, const TableLimits& limits) {
    TableRead result;
    ZipArchive zip(path, limits);
    if (const Outcome opened = zip.open(); !opened) {
        result.fail(opened.problem());
        return result;
    }
    // The workbook is found the way the format says: the package's relationships name it.
    QHash<QString, Relationship> package;
    if (const Outcome read = read_relationships(zip, QString(), package); !read) {
        result.fail(read.problem());
        return result;
    }
    QString workbook;
    for (const Relationship& rel : package)
        if (rel.type == QLatin1String("officeDocument"))
            workbook = rel.target;
    if (workbook.isEmpty() && zip.has(QStringLiteral("xl/workbook.xml")))
        workbook = QStringLiteral("xl/workbook.xml");
    if (workbook.isEmpty() || !zip.has(workbook)) {
        result.fail(zip.not_a_workbook().problem());
        return result;
    }
    QHash<QString, Relationship> parts;
    if (const Outcome read = read_relationships(zip, workbook, parts); !read) {
        result.fail(read.problem());
        return result;
    }

    struct SheetEntry {
        QString name;
        QString part;
    };
    QList<SheetEntry> entries;
    int hidden = 0;
    bool is_workbook = false;
    const Outcome listed = zip.parse(workbook, [&](QXmlStreamReader& r) {
        if (!r.isStartElement())
            return true;
        if (r.name() == QLatin1String("workbook"))
            is_workbook = true;
        else if (r.name() == QLatin1String("workbookPr")) {
            const QStringView value = r.attributes().value(QLatin1String("date1904"));
            result.date1904 = value == QLatin1String("1") || value == QLatin1String("true");
        } else if (r.name() == QLatin1String("sheet")) {
            const QXmlStreamAttributes a = r.attributes();
            QString id;
            for (const QXmlStreamAttribute& attribute : a)
                if (attribute.name() == QLatin1String("id"))
                    id = attribute.value().toString(); // r:id, whatever its prefix
            const QStringView state = a.value(QLatin1String("state"));
            if (state == QLatin1String("hidden") || state == QLatin1String("veryHidden")) {
                ++hidden;
                return true;
            }
            const Relationship rel = parts.value(id);
            if (rel.type == QLatin1String("worksheet"))
                entries.append({a.value(QLatin1String("name")).toString(), rel.target});
        }
        return true;
    });
    if (!listed || !is_workbook) {
        result.fail(!listed ? listed.problem() : zip.not_a_workbook().problem());
        return result;
    }
    if (hidden > 0)
        result.notes.append(QStringLiteral("隐藏的工作表（%1个）没有读取").arg(hidden));

    QStringList strings;
    QList<bool> date_styles;
    for (const Relationship& rel : parts) {
        Outcome read;
        if (rel.type == QLatin1String("sharedStrings") && zip.has(rel.target))
            read = read_shared_strings(zip, rel.target, limits, strings);
        else if (rel.type == QLatin1String("styles") && zip.has(rel.target))
            read = read_styles(zip, rel.target, date_styles);
        if (!read) {
            result.fail(read.problem());
            return result;
        }
    }

    SheetContext ctx{path, strings, date_styles, limits, result.date1904};
    for (const SheetEntry& entry : entries) {
        TableSheet sheet;
        sheet.name = entry.name;
        if (const Outcome read = read_sheet(zip, entry.part, ctx, sheet); !read) {
            result.fail(read.problem());
            return result;
        }
        result.sheets.append(std::move(sheet));
    }
    if (ctx.formulas_without_value > 0)
        result.notes.append(
            QStringLiteral("%1个公式单元格没有保存计算结果，按空白导入（公式不会被计算）")
                .arg(ctx.formulas_without_value));
    if (ctx.error_cells > 0)
        result.notes.append(
            QStringLiteral("%1个单元格是错误值（如 #N/A），按空白导入").arg(ctx.error_cells));
    return result;
}

} // namespace korvane
