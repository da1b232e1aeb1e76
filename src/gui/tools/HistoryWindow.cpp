#include "gui/tools/HistoryWindow.h"

#include "core/engine/RecordHistory.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"
#include "core/tools/ChangeTexts.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/AppContext.h"
#include "gui/widgets/TableRoom.h"
#include "ui_HistoryWindow.h"

#include <QHeaderView>

#include <algorithm>
#include <set>

namespace korvane {

namespace {

const QString kWarningTitle = QStringLiteral("警告：");
const QString kNoticeTitle = QStringLiteral("告知：");
// How many days back the register's history starts when the window opens.
constexpr int kRecentDays = 30;

QTableWidgetItem* cell(const QString& text) {
    auto* item = new QTableWidgetItem(text);
    item->setToolTip(text);
    return item;
}

// Each column as wide as its texts but the last, which stretches to the table's edge.
void fit_columns(QTableWidget& table) {
    const int narrowest = table.horizontalHeader()->minimumSectionSize();
    for (int column = 0; column + 1 < table.columnCount(); ++column) {
        table.resizeColumnToContents(column);
        table.setColumnWidth(column, std::max(table.columnWidth(column), narrowest));
    }
}

} // namespace

HistoryWindow::HistoryWindow(AppContext& ctx, MainWindow& main,
                             const RecordDatabase::RecordKey& document)
    : QDialog(&main)
    , m_ctx(ctx)
    , m_main(main)
    , m_ui(std::make_unique<Ui::HistoryWindow>())
    , m_document(document) {
    m_ui->setupUi(this);
    place_at_designed_position(*this);
    Ui::HistoryWindow& ui = *m_ui;
    const bool one_document = m_document.valid();
    // One document: its name above the list; the register: the filter in that place.
    ui.NoteLabel->setVisible(one_document);
    for (QWidget* filter :
         std::initializer_list<QWidget*>{ui.FromLabel, ui.FromDateBox, ui.ToLabel, ui.ToDateBox,
                                         ui.UserLabel, ui.UserList, ui.FilterButton})
        filter->setVisible(!one_document);
    ui.RestoreVersionButton->setVisible(one_document);
    if (one_document) {
        name_the_document();
    } else {
        const QDate today = m_ctx.now().date();
        ui.ToDateBox->setDate(today);
        ui.FromDateBox->setDate(today.addDays(-kRecentDays));
        fill_users();
    }
    fill_table();
    connect(ui.HistoryTable, &QTableWidget::itemSelectionChanged, this, [this] {
        show_chosen_changes();
        update_buttons();
    });
    connect(ui.FilterButton, &QPushButton::clicked, this, &HistoryWindow::fill_table);
    connect(ui.RestoreVersionButton, &QPushButton::clicked, this, &HistoryWindow::put_back_chosen);
    connect(ui.CloseButton, &QPushButton::clicked, this, &QDialog::reject);
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::name_the_document() {
    RecordDatabase& db = m_ctx.db;
    QString name;
    if (db.go_to_key(m_document)) {
        name = document_name(db.read_text(reg::NUMBER), db.read_text(reg::TITLE));
    }
    m_ui->NoteLabel->setText(QStringLiteral("%1的修改记录（最近的在最上面）：").arg(name));
    m_ui->NoteLabel->setToolTip(m_ui->NoteLabel->text());
}

// Everybody, then each user the register's history names, by name.
void HistoryWindow::fill_users() {
    HistoryFilter everybody;
    const HistoryListing listing = RecordHistory(m_ctx.db).recent_history(everybody);
    std::set<QString> users;
    for (const HistoryEntry& entry : listing.entries)
        users.insert(entry.who.user);
    QComboBox& list = *m_ui->UserList;
    list.clear();
    list.addItem(QStringLiteral("所有用户"), QString());
    for (const QString& user : users)
        list.addItem(user, user);
}

void HistoryWindow::fill_table() {
    RecordHistory history(m_ctx.db);
    HistoryListing listing;
    if (m_document.valid()) {
        listing = history.document_history(m_document);
    } else {
        HistoryFilter filter;
        filter.from = m_ui->FromDateBox->date();
        filter.to = m_ui->ToDateBox->date();
        filter.user = m_ui->UserList->currentData().toString();
        listing = history.recent_history(filter);
    }
    m_entries = std::move(listing.entries);
    QTableWidget& table = *m_ui->HistoryTable;
    table.clearContents();
    table.setRowCount(int(m_entries.size()));
    for (int row = 0; row < int(m_entries.size()); ++row) {
        const HistoryEntry& entry = m_entries[size_t(row)];
        table.setItem(row, 0, cell(value_text(entry.when)));
        table.setItem(row, 1, cell(computer_text(entry.who)));
        table.setItem(row, 2, cell(entry.who.user));
        table.setItem(row, 3, cell(change_kind_text(entry.kind)));
        table.setItem(row, 4, cell(entry.number));
        table.setItem(row, 5, cell(entry.kind == ChangeKind::Replaced ? entry.note : entry.title));
    }
    fit_columns(table);
    if (!listing) {
        m_ui->ChangesLabel->setText(QStringLiteral("修改记录没能读出：%1").arg(listing.problem()));
    } else if (m_entries.empty()) {
        m_ui->ChangesLabel->setText(m_document.valid()
                                        ? QStringLiteral("这份文件还没有修改记录。")
                                        : QStringLiteral("这段时间里没有修改记录。"));
    } else {
        m_ui->ChangesLabel->setText(QStringLiteral("这次改动的内容："));
    }
    if (!m_entries.empty())
        table.selectRow(0);
    show_chosen_changes();
    update_buttons();
}

const HistoryEntry* HistoryWindow::chosen() const {
    const QList<QTableWidgetItem*> items = m_ui->HistoryTable->selectedItems();
    if (items.isEmpty())
        return nullptr;
    const int row = items.first()->row();
    return row >= 0 && row < int(m_entries.size()) ? &m_entries[size_t(row)] : nullptr;
}

void HistoryWindow::show_chosen_changes() {
    QTableWidget& table = *m_ui->ChangesTable;
    table.clearContents();
    const HistoryEntry* entry = chosen();
    const QList<ChangeCells> cells = entry ? entry_cells(*entry) : QList<ChangeCells>();
    table.setRowCount(int(cells.size()));
    for (int row = 0; row < cells.size(); ++row) {
        table.setItem(row, 0, cell(cells[row].item));
        table.setItem(row, 1, cell(cells[row].old_text));
        table.setItem(row, 2, cell(cells[row].new_text));
    }
    table.resizeColumnToContents(0);
    // What an item was and what it became side by side, each half of what is left.
    const int rest = table_room(table) - table.columnWidth(0);
    table.setColumnWidth(1, std::max(table.horizontalHeader()->minimumSectionSize(), rest / 2));
}

void HistoryWindow::update_buttons() {
    const HistoryEntry* entry = chosen();
    m_ui->RestoreVersionButton->setEnabled(m_document.valid() && !m_document_gone && entry &&
                                           version_can_be_put_back(*entry));
}

void HistoryWindow::put_back_chosen() {
    const HistoryEntry* chosen_entry = chosen();
    if (!m_document.valid() || !chosen_entry || !version_can_be_put_back(*chosen_entry))
        return;
    const HistoryEntry entry = *chosen_entry;
    if (!m_ctx.message_box().ask_yes(this, put_back_question(entry), MB_YESNO_QUESTION,
                                     QStringLiteral("温馨提示：")))
        return;
    RecordDatabase& db = m_ctx.db;
    const Outcome put_back = RecordHistory(db).put_back_version(m_document, entry.id);
    if (!put_back) {
        const RecordDatabase::Refusal refusal = db.refused();
        if (refusal == RecordDatabase::Refusal::None) {
            m_ctx.message_box().show(this, put_back.problem(), MB_ICONWARNING, kWarningTitle);
            return;
        }
        const bool removed = refusal == RecordDatabase::Refusal::Removed;
        m_ctx.message_box().show(
            this,
            put_back.problem() +
                (removed ? QStringLiteral("\n没有恢复。这份文件已不在登记簿中，可以到回收站找回。")
                         : QStringLiteral("\n没有恢复。列表里现在是最新的修改记录，"
                                          "看过后如仍要恢复，请再选一次。")),
            MB_ICONWARNING, kWarningTitle);
        // The document as another computer left it: from here on the window acts on its
        // newest version, and its history shows what changed; a document that is gone has
        // no version to put anything onto.
        m_main.refresh_display();
        m_document_gone = removed;
        if (!removed && db.go_to_key(m_document))
            m_document = db.record_key();
        fill_table();
        return;
    }
    // The document is current, under the version just written.
    m_document = db.record_key();
    m_ctx.state.current_record_key = m_document;
    m_ctx.state.current_record_no = db.record_number();
    m_main.refresh_display();
    name_the_document();
    fill_table();
    m_ctx.message_box().show(this, QStringLiteral("已恢复此版本。"), MB_ICONINFORMATION,
                             kNoticeTitle);
}

} // namespace korvane
