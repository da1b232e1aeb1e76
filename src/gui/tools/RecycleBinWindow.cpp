#include "gui/tools/RecycleBinWindow.h"

#include "core/engine/RecordHistory.h"
#include "core/platform/Values.h"
#include "core/tools/ChangeTexts.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/AppContext.h"
#include "gui/widgets/TableRoom.h"
#include "ui_RecycleBinWindow.h"

#include <QHeaderView>

#include <algorithm>

namespace korvane {

namespace {

const QString kWarningTitle = QStringLiteral("警告：");
const QString kNoticeTitle = QStringLiteral("告知：");

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

} // namespace

RecycleBinWindow::RecycleBinWindow(AppContext& ctx, MainWindow& main)
    : QDialog(&main)
    , m_ctx(ctx)
    , m_main(main)
    , m_ui(std::make_unique<Ui::RecycleBinWindow>()) {
    m_ui->setupUi(this);
    place_at_designed_position(*this);
    fill_table();
    connect(m_ui->BinTable, &QTableWidget::itemSelectionChanged, this,
            &RecycleBinWindow::update_buttons);
    connect(m_ui->RestoreButton, &QPushButton::clicked, this, &RecycleBinWindow::restore_chosen);
    connect(m_ui->PurgeButton, &QPushButton::clicked, this, &RecycleBinWindow::remove_chosen);
    connect(m_ui->CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

RecycleBinWindow::~RecycleBinWindow() = default;

void RecycleBinWindow::fill_table() {
    const int previous_row = m_ui->BinTable->currentRow();
    BinListing listing = RecordHistory(m_ctx.db).bin_entries();
    m_entries = std::move(listing.entries);
    QTableWidget& table = *m_ui->BinTable;
    table.clearContents();
    table.setRowCount(int(m_entries.size()));
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const BinEntry& entry = m_entries[size_t(row)];
        table.setItem(row, 0, cell(entry.number));
        table.setItem(row, 1, cell(entry.title));
        table.setItem(row, 2, cell(value_text(entry.deleted_at)));
        table.setItem(row, 3, cell(actor_text(entry.deleted_by)));
    }
    // The number, the time and the deleter as wide as their texts; the title takes the rest.
    // The deleter, last, stretches to the table's edge, and is measured unstretched.
    QHeaderView& header = *table.horizontalHeader();
    header.setStretchLastSection(false);
    int others = 0;
    for (int column : {0, 2, 3}) {
        table.resizeColumnToContents(column);
        table.setColumnWidth(column,
                             std::max(table.columnWidth(column), header.minimumSectionSize()));
        others += table.columnWidth(column);
    }
    table.setColumnWidth(1, std::max(header.minimumSectionSize(), table_room(table) - others));
    header.setStretchLastSection(true);
    if (!listing)
        m_ui->NoteLabel->setText(QStringLiteral("回收站没能读出：%1").arg(listing.problem()));
    else if (m_entries.empty())
        m_ui->NoteLabel->setText(QStringLiteral("回收站是空的。"));
    else
        m_ui->NoteLabel->setText(QStringLiteral("删除的文件（最近删除的在最上面）："));
    // The row chosen before stays chosen (the one after it, once it went), else the newest.
    if (!m_entries.empty())
        table.selectRow(std::clamp(previous_row, 0, int(m_entries.size()) - 1));
    update_buttons();
}

void RecycleBinWindow::update_buttons() {
    const bool any = chosen() != nullptr;
    m_ui->RestoreButton->setEnabled(any);
    m_ui->PurgeButton->setEnabled(any);
}

const BinEntry* RecycleBinWindow::chosen() const {
    const QList<QTableWidgetItem*> items = m_ui->BinTable->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.first()->row();
    return row >= 0 && row < int(m_entries.size()) ? &m_entries[size_t(row)] : nullptr;
}

void RecycleBinWindow::restore_chosen() {
    const BinEntry* chosen_entry = chosen();
    if (!chosen_entry)
        return;
    const BinEntry entry = *chosen_entry;
    RecordHistory history(m_ctx.db);
    BinRestore restored = history.restore(entry.bin_id);
    if (!restored && restored.refusal == BinRefusal::NumberExists) {
        if (!m_ctx.message_box().ask_yes(this, number_exists_question(entry, restored),
                                         MB_YESNO_QUESTION, QStringLiteral("温馨提示：")))
            return;
        restored = history.restore(entry.bin_id, true);
    }
    if (!restored) {
        m_ctx.message_box().show(this, restored.problem(), MB_ICONWARNING, kWarningTitle);
        // Another computer restored or removed it meanwhile: the bin and the register as
        // they stand now.
        if (restored.refusal == BinRefusal::Gone) {
            fill_table();
            m_main.refresh_display();
        }
        return;
    }
    // The main window shows the document back under the number it has now.
    m_ctx.state.current_record_key = restored.key;
    m_ctx.state.current_record_no = restored.record_no;
    m_main.refresh_display();
    fill_table();
    m_ctx.message_box().show(this, restored_note(entry, restored), MB_ICONINFORMATION,
                             kNoticeTitle);
}

void RecycleBinWindow::remove_chosen() {
    const BinEntry* chosen_entry = chosen();
    if (!chosen_entry)
        return;
    const BinEntry entry = *chosen_entry;
    if (!m_ctx.message_box().ask_yes(this, remove_for_good_question(entry), MB_YESNO_QUESTION,
                                     kWarningTitle))
        return;
    const Outcome removed = RecordHistory(m_ctx.db).remove_for_good(entry.bin_id);
    fill_table();
    if (!removed)
        m_ctx.message_box().show(this, removed.problem(), MB_ICONERROR, kErrorTitle);
}

} // namespace korvane
