#include "gui/tools/TableImportWindow.h"

#include "core/import/TableMapping.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/AppContext.h"
#include "ui_TableImportWindow.h"

#include <QComboBox>
#include <QDir>
#include <QProgressDialog>
#include <QSignalBlocker>

namespace korvane {

namespace {

const QString ALL_SHEETS = QStringLiteral("（全部工作表）");
const QColor CUT_COLOUR(255, 236, 150);

bool is_text_field(int field) {
    return field != NOT_IMPORTED && field != reg::ISSUE_DATE && field != reg::RECEIPT_DATE;
}

} // namespace

TableImportWindow::TableImportWindow(AppContext& ctx, MainWindow& main, QString file,
                                     TableRead table)
    : QDialog(&main)
    , m_ctx(ctx)
    , m_main(main)
    , m_ui(std::make_unique<Ui::TableImportWindow>())
    , m_file(std::move(file))
    , m_table(std::move(table))
    , m_remembered(remembered_choices(ctx.settings())) {
    m_ui->setupUi(this);
    place_at_designed_position(*this);
    m_ui->FileLabel->setText(QDir::toNativeSeparators(m_file));
    m_ui->FileLabel->setToolTip(QDir::toNativeSeparators(m_file));
    if (m_table.sheets.size() > 1)
        m_ui->SheetBox->addItem(ALL_SHEETS);
    for (const TableSheet& sheet : m_table.sheets)
        m_ui->SheetBox->addItem(sheet.name);
    connect(m_ui->SheetBox, &QComboBox::currentIndexChanged, this, [this] { show_sheet(); });
    connect(m_ui->DuplicatesBox, &QCheckBox::toggled, this, [this] { update_plan(); });
    connect(m_ui->ImportButton, &QPushButton::clicked, this, &TableImportWindow::import_rows);
    connect(m_ui->CancelButton, &QPushButton::clicked, this, &QDialog::reject);
    show_sheet();
}

TableImportWindow::~TableImportWindow() = default;

QString TableImportWindow::chosen_sheet() const {
    const QString text = m_ui->SheetBox->currentText();
    return text == ALL_SHEETS ? QString() : text;
}

QComboBox* TableImportWindow::choice_box(int column) const {
    if (column < 0 || column >= m_ui->PreviewTable->columnCount())
        return nullptr;
    return qobject_cast<QComboBox*>(m_ui->PreviewTable->cellWidget(0, column));
}

void TableImportWindow::show_sheet() {
    update_plan();
    QTableWidget& table = *m_ui->PreviewTable;
    table.clear();
    // The sheet shown: the one chosen, or the first with a heading row of all of them.
    const TableSheet* sheet = nullptr;
    m_shown = SheetLayout();
    for (const SheetLayout& layout : m_plan.layouts) {
        if (!layout.found())
            continue;
        for (const TableSheet& candidate : m_table.sheets)
            if (candidate.name == layout.sheet && !sheet)
                sheet = &candidate;
        if (sheet) {
            m_shown = layout;
            break;
        }
    }
    if (!sheet) {
        table.setRowCount(0);
        table.setColumnCount(0);
        return;
    }
    const int rows_below = int(sheet->rows.size()) - m_shown.heading_index - 1;
    const int shown_rows = std::min(rows_below, PREVIEW_ROWS);
    table.setColumnCount(int(m_shown.columns.size()));
    table.setRowCount(1 + shown_rows);
    QStringList headings, numbers{QStringLiteral("导入为")};
    for (const SheetColumn& column : m_shown.columns)
        headings.append(column.heading.isEmpty() ? column_letters(column.column) : column.heading);
    table.setHorizontalHeaderLabels(headings);
    for (int r = 0; r < shown_rows; ++r)
        numbers.append(QString::number(sheet->rows[size_t(m_shown.heading_index + 1 + r)].number));
    table.setVerticalHeaderLabels(numbers);
    for (int c = 0; c < m_shown.columns.size(); ++c) {
        auto* box = new QComboBox(&table);
        box->setObjectName(QStringLiteral("ChoiceBox%1").arg(c));
        box->addItem(field_choice_label(NOT_IMPORTED), NOT_IMPORTED);
        for (int field : importable_fields())
            box->addItem(field_choice_label(field), field);
        const QString key = m_shown.columns[c].key;
        connect(box, &QComboBox::currentIndexChanged, this,
                [this, box, key] { column_chosen(key, box->currentData().toInt()); });
        table.setCellWidget(0, c, box);
        for (int r = 0; r < shown_rows; ++r) {
            const TableRow& row = sheet->rows[size_t(m_shown.heading_index + 1 + r)];
            const int at = m_shown.columns[c].column;
            const QString text = at < row.cells.size() ? table_cell_text(row.cells[at]) : QString();
            table.setItem(1 + r, c, new QTableWidgetItem(text.simplified()));
        }
    }
    update_plan();
}

void TableImportWindow::column_chosen(const QString& key, int field) {
    m_choices.insert(key, field);
    // Another column that had the field gives it up: each field takes one column.
    for (const SheetColumn& column : m_shown.columns)
        if (column.key != key && field != NOT_IMPORTED && column.field == field)
            m_choices.insert(column.key, NOT_IMPORTED);
    update_plan();
}

void TableImportWindow::update_plan() {
    ImportRequest request;
    request.sheet = chosen_sheet();
    request.choices = m_choices;
    m_plan = plan_import(m_table, m_file, m_ctx.db, request, m_remembered);
    for (const SheetLayout& layout : m_plan.layouts)
        if (layout.sheet == m_shown.sheet && layout.found())
            m_shown.columns = layout.columns;
    const bool duplicates = m_ui->DuplicatesBox->isChecked();
    m_ui->ReportBox->setPlainText(m_plan ? m_plan.report(duplicates) : m_plan.problem());
    m_ui->ImportButton->setEnabled(m_plan && m_plan.to_import(duplicates) > 0);

    // The choice boxes and the marks follow the plan's columns.
    QTableWidget& table = *m_ui->PreviewTable;
    const FieldList fields = register_layout();
    for (int c = 0; c < table.columnCount() && c < m_shown.columns.size(); ++c) {
        const int field = m_shown.columns[c].field;
        if (QComboBox* box = choice_box(c)) {
            const QSignalBlocker blocker(box);
            box->setCurrentIndex(std::max(0, box->findData(field)));
        }
        for (int r = 1; r < table.rowCount(); ++r) {
            QTableWidgetItem* item = table.item(r, c);
            if (!item)
                continue;
            const bool cut = is_text_field(field) &&
                             codepage_length(item->text()) > fields[field - 1].max_length;
            item->setBackground(cut ? QBrush(CUT_COLOUR) : QBrush());
            item->setToolTip(
                cut ? QStringLiteral("超出“%1”的长度（%2个字节），导入时会截去：%3")
                          .arg(field_name(field))
                          .arg(fields[field - 1].max_length)
                          .arg(item->text().mid(
                              codepage_truncate(item->text(), fields[field - 1].max_length).size()))
                    : QString());
        }
    }
}

void TableImportWindow::import_rows() {
    const bool duplicates = m_ui->DuplicatesBox->isChecked();
    const int rows = m_plan.to_import(duplicates);
    if (!m_plan || rows == 0)
        return;
    const QString question =
        QStringLiteral("将把 %1 行导入%2。\n导入前会先把当前资料另存为一个快照（恢复前），"
                       "需要时可以用“恢复快照”找回。继续吗?")
            .arg(rows)
            .arg(m_ctx.server ? QStringLiteral("服务器上的登记簿（所有电脑共用）")
                              : QStringLiteral("登记簿"));
    if (!m_ctx.message_box().ask_yes(this, question, MB_YESNO_QUESTION,
                                     QStringLiteral("温馨提示：")))
        return;

    ImportWritten written;
    {
        QProgressDialog progress(QStringLiteral("正在导入表格，请稍候……"), QStringLiteral("取消"),
                                 0, 100, this);
        progress.setObjectName(QStringLiteral("TableImportProgress"));
        progress.setWindowTitle(QStringLiteral("导入表格"));
        progress.setWindowModality(Qt::WindowModal);
        progress.setMinimumDuration(0);
        progress.setAutoClose(false);
        progress.setAutoReset(false);
        progress.setValue(0);
        written = write_import(m_ctx.db, m_plan, duplicates, m_ctx.now(), m_ctx.server.get(),
                               [&progress](int percent) {
                                   // A modal progress window handles the pending events (the
                                   // 取消 button among them) on every new value.
                                   progress.setValue(percent);
                                   return !progress.wasCanceled();
                               });
    }
    if (!written) {
        m_ctx.message_box().show(
            this, written.problem(), written.cancelled ? MB_ICONINFORMATION : MB_ICONERROR,
            written.cancelled ? QStringLiteral("告知：") : QStringLiteral("错误："));
        return;
    }
    // The columns as they were taken are the choice of the next import too.
    ColumnChoices taken;
    for (const SheetLayout& layout : m_plan.layouts)
        for (const SheetColumn& column : layout.columns)
            taken.insert(column.key, column.field);
    remember_choices(m_ctx.settings(), taken);
    accept();
    m_main.refresh_display();
    m_ctx.message_box().show(
        &m_main,
        QStringLiteral(
            "已导入 %1 行。\n导入前的资料已另存在文件夹“%2”中，需要时可以用“恢复快照”找回。")
            .arg(written.added)
            .arg(written.kept_folder),
        MB_ICONINFORMATION, QStringLiteral("告知："));
}

} // namespace korvane
