#include "core/import/TableMapping.h"

#include "core/platform/IniFile.h"
#include "core/stores/Stores.h"

#include <QSet>

#include <algorithm>

namespace korvane {

namespace {

const QString SECTION = QStringLiteral("导入表格");
const QString NOT_IMPORTED_NAME = QStringLiteral("不导入");

struct FieldNames {
    int field;
    const char* name;
    const char* label;
    // The headings that name the field, plainest first; the field's own name is one too.
    QStringList headings;
};

const QList<FieldNames>& field_table() {
    static const QList<FieldNames> table = {
        {reg::TITLE, "文名", "文名（标题）", {"标题", "文件标题", "文件名称", "文名"}},
        {reg::NUMBER, "文号", "文号", {"文号", "发文字号"}},
        {reg::ADDRESSEE, "主送", "主送", {"主送", "主送单位"}},
        {reg::SUBJECT, "主题词", "主题词", {"主题词"}},
        {reg::ISSUER,
         "发文人",
         "发文人（发文单位）",
         {"来文单位", "发文单位", "发文机关", "发文人"}},
        {reg::ISSUE_DATE, "发文时", "发文时（成文日期）", {"成文日期", "发文日期", "发文时"}},
        {reg::CUSTODY, "保管", "保管", {"保管"}},
        {reg::COPY_TO, "抄送", "抄送", {"抄送"}},
        {reg::RECEIPT_NO, "收发号", "收发号", {"收文编号", "收发文号", "收发号", "序号"}},
        {reg::RECEIPT_DATE,
         "收发时",
         "收发时（收发日期）",
         {"收文日期", "收发日期", "收发时", "日期"}},
        {reg::ARCHIVE_CODE, "归档码", "归档码", {"归档号", "档号", "归档码"}},
        {reg::REMARKS, "bz", "bz（其他备注）", {"备注", "bz"}},
    };
    return table;
}

const FieldNames* names_of(int field) {
    for (const FieldNames& names : field_table())
        if (names.field == field)
            return &names;
    return nullptr;
}

// How many rows from the top the heading row is looked for in.
constexpr int HEADING_SEARCH_ROWS = 30;

QString cell_heading(const TableCell& cell) {
    return cell.kind == TableCell::Text ? cell.text.simplified() : QString();
}

// Gives each field to one column only: the one with the lowest rank keeps it.
void one_column_per_field(QList<SheetColumn>& columns, const QList<int>& ranks) {
    QHash<int, int> best; // field -> column index in `columns`
    for (int i = 0; i < columns.size(); ++i) {
        const int field = columns[i].field;
        if (field == NOT_IMPORTED)
            continue;
        const auto it = best.find(field);
        if (it == best.end()) {
            best.insert(field, i);
        } else if (ranks[i] < ranks[*it]) {
            columns[*it].field = NOT_IMPORTED;
            *it = i;
        } else {
            columns[i].field = NOT_IMPORTED;
        }
    }
}

} // namespace

const QList<int>& importable_fields() {
    static const QList<int> fields = [] {
        QList<int> list;
        for (const FieldNames& names : field_table())
            list.append(names.field);
        return list;
    }();
    return fields;
}

QString field_name(int field) {
    const FieldNames* names = names_of(field);
    return names ? QString::fromUtf8(names->name) : NOT_IMPORTED_NAME;
}

QString field_choice_label(int field) {
    const FieldNames* names = names_of(field);
    return names ? QString::fromUtf8(names->label) : NOT_IMPORTED_NAME;
}

int field_of_name(const QString& name) {
    const QString wanted = name.trimmed();
    if (wanted == NOT_IMPORTED_NAME)
        return NOT_IMPORTED;
    for (const FieldNames& names : field_table())
        if (wanted == QString::fromUtf8(names.name) || wanted == QString::fromUtf8(names.label))
            return names.field;
    return -1;
}

QString heading_key(const QString& heading) {
    QString key;
    for (QChar c : heading)
        if (!c.isSpace() && c != QChar(0x3000))
            key += c;
    while (key.endsWith(QLatin1Char(':')) || key.endsWith(QChar(0xFF1A)))
        key.chop(1);
    return key;
}

int field_of_heading(const QString& heading, int* rank) {
    const QString key = heading_key(heading);
    for (const FieldNames& names : field_table()) {
        const qsizetype at = names.headings.indexOf(key);
        if (at >= 0) {
            if (rank)
                *rank = int(at);
            return names.field;
        }
    }
    if (rank)
        *rank = 1000;
    return NOT_IMPORTED;
}

ColumnChoices remembered_choices(const IniFile& settings) {
    ColumnChoices choices;
    const QString list = settings.read(SECTION, SECTION + QStringLiteral(".列"), QString());
    for (const QString& key : list.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const int field =
            field_of_name(settings.read(SECTION, SECTION + QLatin1Char('.') + key, QString()));
        if (field >= 0)
            choices.insert(key, field);
    }
    return choices;
}

bool remember_choices(const IniFile& settings, const ColumnChoices& choices) {
    ColumnChoices all = remembered_choices(settings);
    bool written = true;
    for (auto it = choices.cbegin(); it != choices.cend(); ++it) {
        // A key is written as an entry's name: what an INI file cannot hold there is left out.
        if (it.key().isEmpty() || it.key().contains(QLatin1Char('|')) ||
            it.key().contains(QLatin1Char('=')) || it.key().contains(QLatin1Char('[')) ||
            it.key().contains(QLatin1Char(';')))
            continue;
        all.insert(it.key(), it.value());
        written = settings.write(SECTION, SECTION + QLatin1Char('.') + it.key(),
                                 field_name(it.value())) &&
                  written;
    }
    QStringList keys = all.keys();
    std::sort(keys.begin(), keys.end());
    return settings.write(SECTION, SECTION + QStringLiteral(".列"), keys.join(QLatin1Char('|'))) &&
           written;
}

int SheetLayout::field_column(int field) const {
    for (const SheetColumn& column : columns)
        if (column.field == field)
            return column.column;
    return -1;
}

QString column_letters(int column) {
    QString letters;
    for (int n = column + 1; n > 0; n = (n - 1) / 26)
        letters.prepend(QChar(u'A' + (n - 1) % 26));
    return letters;
}

SheetLayout find_layout(const TableSheet& sheet, const ColumnChoices& remembered) {
    SheetLayout layout;
    layout.sheet = sheet.name;
    int best_score = 0;
    const int rows = std::min<int>(int(sheet.rows.size()), HEADING_SEARCH_ROWS);
    for (int i = 0; i < rows; ++i) {
        QSet<int> fields;
        for (const TableCell& cell : sheet.rows[size_t(i)].cells) {
            const QString key = heading_key(cell_heading(cell));
            if (key.isEmpty())
                continue;
            const int field =
                remembered.contains(key) ? remembered.value(key) : field_of_heading(key);
            if (field != NOT_IMPORTED)
                fields.insert(field);
        }
        if (int(fields.size()) > best_score) {
            best_score = int(fields.size());
            layout.heading_index = i;
        }
    }
    if (layout.heading_index < 0)
        return layout;
    const TableRow& heading = sheet.rows[size_t(layout.heading_index)];
    layout.heading_row = heading.number;
    // Every column that the heading row or a row below it fills.
    qsizetype width = heading.cells.size();
    for (size_t r = size_t(layout.heading_index) + 1; r < sheet.rows.size(); ++r)
        width = std::max(width, sheet.rows[r].cells.size());
    QList<int> ranks;
    for (int c = 0; c < int(width); ++c) {
        SheetColumn column;
        column.column = c;
        column.heading = c < heading.cells.size() ? cell_heading(heading.cells[c]) : QString();
        column.key = heading_key(column.heading);
        if (column.key.isEmpty())
            column.key = QStringLiteral("列") + column_letters(c);
        int rank = 1000;
        if (remembered.contains(column.key)) {
            column.field = remembered.value(column.key);
            rank = -1; // the user's own choice before any heading
        } else {
            column.field = field_of_heading(column.key, &rank);
        }
        layout.columns.append(column);
        ranks.append(rank);
    }
    one_column_per_field(layout.columns, ranks);
    return layout;
}

void apply_choices(SheetLayout& layout, const ColumnChoices& choices) {
    QList<int> ranks;
    for (SheetColumn& column : layout.columns) {
        const bool chosen = choices.contains(column.key);
        if (chosen)
            column.field = choices.value(column.key);
        ranks.append(chosen ? -1 : 0);
    }
    one_column_per_field(layout.columns, ranks);
}

} // namespace korvane
