#include "gui/main_window/MainWindow.h"

#include "core/editor/FieldSearch.h"
#include "core/main_window/DueReminders.h"
#include "core/main_window/RecordDisplay.h"
#include "core/ocr/ScanRecognition.h"
#include "core/ocr/ScanTextView.h"
#include "core/platform/IniFile.h"
#include "core/platform/Register.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/RegisterBin.h"
#include "core/stores/Stores.h"
#include "core/tools/ListingModel.h"
#include "gui/main_window/CaptionFit.h"
#include "gui/main_window/InfoBox.h"
#include "gui/main_window/ListingDelegate.h"
#include "gui/main_window/RecordListModel.h"
#include "gui/main_window/StoreFailure.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/AppContext.h"
#include "gui/widgets/InputRules.h"
#include "gui/widgets/PictureBox.h"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QListView>
#include <QSignalBlocker>
#include <QTableView>

namespace korvane {

namespace {

// Sizes the record view and the resize handling force whatever the window's scale.
constexpr QSize INFO_BOX_OPENING_SIZE(350, 455);
constexpr int INFO_BOX_WIDTH = 350;
constexpr int DOCUMENT_NUMBER_LIST_HEIGHT = 520;
constexpr int SEQUENCE_LIST_HEIGHT = 480;
constexpr QRect ENLARGED_SCAN_RECT(60, 0, 500, 600);
QRect enlarged_scan_rect() {
    return ENLARGED_SCAN_RECT;
}
// The scan picture stands left of this only in the enlarged view (or at a small scale).
constexpr int RECORD_VIEW_SCAN_LEFT = 400;

} // namespace

MainWindow::MainWindow(AppContext& ctx, QWidget* parent)
    : QMainWindow(parent)
    , m_ctx(ctx)
    , m_ui(std::make_unique<Ui::MainWindow>()) {
    m_ui->setupUi(this);
    const Ui::MainWindow& ui = *m_ui;
    m_menu = {.refresh = ui.RefreshItem,
              .add_record = ui.AddRecordItem,
              .modify_record = ui.ModifyRecordItem,
              .delete_record = ui.DeleteRecordItem,
              .item_search = ui.ItemSearchItem,
              .print_menu = ui.PrintMenu,
              .print_start_menu = ui.PrintStartMenu,
              .print_text = ui.PrintTextItem,
              .print_scan = ui.PrintScanItem,
              .print_ledger = ui.PrintLedgerItem,
              .export_grid = ui.ExportGridItem,
              .list_all = ui.ListAllItem,
              .special_search = ui.SpecialSearchItem,
              .text_file = ui.TextFileItem,
              .document_history = ui.DocumentHistoryItem,
              .write_memo = ui.WriteMemoItem,
              .read_memo = ui.ReadMemoItem,
              .export_floppy = ui.ExportFloppyItem,
              .import_floppy = ui.ImportFloppyItem,
              .restore_snapshot = ui.RestoreSnapshotItem,
              .import_table = ui.ImportTableItem,
              .recycle_bin = ui.RecycleBinItem,
              .register_history = ui.RegisterHistoryItem,
              .description = ui.DescriptionItem,
              .author = ui.AuthorItem};

    // One model feeds both lists, so a refresh builds the items once and each list
    // shows its own column of it.
    m_lists = new RecordListModel(this);
    const std::pair<QComboBox*, int> lists[] = {
        {m_ui->DocumentNumberList, RecordListModel::DOCUMENT_NUMBER_COLUMN},
        {m_ui->SequenceList, RecordListModel::NUMBER_COLUMN}};
    for (const auto& [list, column] : lists) {
        list->setModel(m_lists);
        list->setModelColumn(column);
        if (auto* view = qobject_cast<QListView*>(list->view()))
            view->setUniformItemSizes(true);
        set_list_height(*list, list->property("listHeight").toInt());
    }
    m_ui->SequenceList->installEventFilter(this);

    connect(m_ui->DocumentNumberList, &QComboBox::activated, this,
            &MainWindow::document_number_chosen);
    connect(m_ui->SequenceList, &QComboBox::activated, this, &MainWindow::sequence_chosen);
    connect(m_ui->NextScanButton, &QPushButton::clicked, this, &MainWindow::show_next_scan);
    connect(m_ui->RefreshItem, &QAction::triggered, this, &MainWindow::refresh_display);
    connect(m_ui->CloseProgramItem, &QAction::triggered, this, [this] {
        close_program();
        close();
    });
    connect(m_ui->ScanFileItem, &QAction::triggered, this, &MainWindow::show_enlarged_scan);
    connect(m_ui->InfoBox, &InfoBox::line_activated, this, &MainWindow::show_reminded_document);
}

MainWindow::~MainWindow() = default;

bool MainWindow::open(const std::function<void()>& close_login) {
    m_layout.capture(*this, *centralWidget());
    m_geometry_live = true;
    m_ui->InfoBox->resize(INFO_BOX_OPENING_SIZE);
    restore_main_geometry();
    fit_controls();
    if (!m_ctx.state.unit_name.isEmpty())
        setWindowTitle(m_ctx.state.unit_name + QStringLiteral("Korvane"));
    // Shown only once it has its remembered geometry: a window manager then places the frame
    // there itself, where a move after the mapping would be taken for the inner window's place
    // and creep by the title bar's height at every start.
    show();
    if (close_login)
        close_login();
    if (!open_register_or_end())
        return false;
    list_due_reminders();
    if (m_ui->InfoBox->text().isEmpty())
        refresh_display();
    return true;
}

bool MainWindow::open_register_or_end() {
    const StoreResult result = open_register(m_ctx.db, m_ctx.server.get());
    if (result.ok())
        keep_bin_and_history(m_ctx.db, m_ctx.now(), m_ctx.settings());
    // Without the register the program ends here, and not through the closing sequence.
    m_closed = !result.ok();
    return !end_on_store_failure(m_ctx, this, result, QStringLiteral("创建数据库失败，请重试"));
}

void MainWindow::list_due_reminders() {
    m_ui->InfoBox->set_text(QString());
    m_reminder_keys.clear();
    const quint64 failures = m_ctx.db.read_failures();
    scan_due_reminders(m_ctx.db, m_ctx.now(),
                       [this](const QString& line, const RecordDatabase::RecordKey& key) {
                           m_ui->InfoBox->show();
                           m_ui->InfoBox->append_text(line);
                           m_reminder_keys.insert(line.trimmed(), key);
                       });
    if (m_ctx.db.read_failures() != failures)
        warn_unreadable(m_ctx.db.last_error());
    m_reminder_text = m_ui->InfoBox->text();
    // The record lists are hidden while the reminders stand; the user is told how to go on.
    if (!m_reminder_text.isEmpty()) {
        m_ui->ReminderGuideLabel->setText(reminder_guide());
        m_ui->ReminderGuideLabel->show();
    }
}

void MainWindow::show_reminded_document(const QString& line) {
    if (m_reminder_text.isEmpty() || m_ui->InfoBox->text() != m_reminder_text)
        return;
    const int record_no = reminder_record_no(line);
    if (record_no < 1)
        return;
    // The line leads to the document it was written for, which other computers may have
    // moved to another number since.
    const RecordDatabase::RecordKey key = m_reminder_keys.value(line.trimmed());
    if (key.valid() && m_ctx.db.go_to_key(key)) {
        m_ctx.state.current_record_key = key;
        m_ctx.state.current_record_no = m_ctx.db.record_number();
    } else {
        m_ctx.state.current_record_key = {};
        m_ctx.state.current_record_no = record_no;
    }
    refresh_display();
    if (key.valid() && m_shown_document_gone)
        m_ctx.message_box().show(this, QStringLiteral("这条提醒的文件已被他人删除"),
                                 MB_ICONINFORMATION, QStringLiteral("告知："));
}

void MainWindow::refresh_display() {
    RecordDatabase& db = m_ctx.db;
    ProgramState& state = m_ctx.state;
    // The document shown keeps being shown under its new number when the order changed
    // (another computer deleted an earlier one, say), as long as the number still names it.
    const RecordDatabase::RecordKey shown = state.current_record_key;
    const bool follow =
        shown.valid() && db.go_to_key(shown) && db.record_number() == state.current_record_no;
    m_shown_document_gone = false;
    // On the server the purge may have to wait for another computer (an import, a restore, a
    // purge of its own, a client stuck mid-transaction) and gives up after a few seconds: the
    // window then says so and shows what it showed, rather than reading on against the lock.
    if (!db.purge_deleted() && m_ctx.server) {
        if (!m_failure_told)
            m_ctx.message_box().show(this, db.last_error(), MB_ICONWARNING,
                                     QStringLiteral("警告："));
        return;
    }
    // On the server, the lists show the register as others have left it too. When it cannot
    // be read, what the window shows stays, and the user is told that it may be old.
    if (!db.current_alias().isEmpty() && !db.refresh()) {
        warn_unreadable(db.last_error());
        return;
    }
    if (follow) {
        m_shown_document_gone = !db.go_to_key(shown);
        if (!m_shown_document_gone)
            state.current_record_no = db.record_number();
    }
    m_lists->clear();
    m_ui->NextScanButton->hide();
    show_record_group();
    m_ui->ScanPicture->set_zoomable(false);
    if (m_ui->ScanPicture->x() < RECORD_VIEW_SCAN_LEFT)
        handle_resized();
    m_ui->BodyTextBox->show();
    m_ui->ScanPicture->show();
    m_ui->InfoBox->show();
    m_ui->InfoBox->resize(INFO_BOX_WIDTH, m_ui->InfoBox->height());
    fit_controls();
    m_ui->InfoBox->set_vertical_scroll_bar(false);
    fill_record_lists();
    m_ui->ListingGrid->hide();
}

void MainWindow::fill_record_lists() {
    {
        const QSignalBlocker block_numbers(m_ui->DocumentNumberList);
        const QSignalBlocker block_sequence(m_ui->SequenceList);
        const quint64 failures = m_ctx.db.read_failures();
        m_lists->fill_from(m_ctx.db);
        if (m_ctx.db.read_failures() != failures) {
            // Numbers read as empty would lead to documents they do not name.
            m_lists->clear();
            warn_unreadable(m_ctx.db.last_error());
        }
        const int row = m_ctx.state.current_record_no - 1;
        m_ui->DocumentNumberList->setCurrentIndex(row >= 0 && row < m_lists->rowCount() ? row : -1);
        m_ui->SequenceList->setCurrentIndex(m_ui->DocumentNumberList->currentIndex());
    }
    display_selected_record();
}

void MainWindow::display_selected_record() {
    RecordDatabase& db = m_ctx.db;
    const int row = m_ui->DocumentNumberList->currentIndex();
    // Without a selected item there is no record to show: past the end every field reads
    // empty, so only the InfoBox is cleared.
    db.go_to_record(row >= 0 ? m_ui->DocumentNumberList->itemData(row).toInt()
                             : db.record_count() + 1);
    m_ctx.state.current_record_no = db.record_number();
    show_sequence_line(row >= 0 ? m_ctx.state.current_record_no : 0);

    const quint64 failures = db.read_failures();
    m_ctx.state.current_record_key = row >= 0 ? db.record_key() : RecordDatabase::RecordKey();
    const RecordDisplay display = read_record_display(db);
    if (db.read_failures() != failures) {
        // A document that could not be read is not shown as one with empty fields, and
        // nothing can act on it until it is read.
        m_ctx.state.current_record_key = {};
        clear_record_view();
        warn_unreadable(db.last_error());
        return;
    }
    switch (display_step(row >= 0, display.values.first())) {
    case DisplayStep::ClearView:
        clear_record_view();
        return;
    case DisplayStep::KeepPrevious:
        m_ui->InfoBox->set_text(QString());
        return;
    case DisplayStep::ShowRecord:
        break;
    }
    const QList<QLabel*> labels = field_labels();
    for (int i = 0; i < labels.size(); ++i)
        labels[i]->setText(displayed_fields()[size_t(i)].prefix + display.values[i]);
    m_ui->InfoBox->set_text(info_box_text(display.values));
    // Each value stands level with its label, however tall the lines of the font at hand.
    QList<InfoBox::LineAnchor> anchors;
    const QList<int> lines = info_box_value_lines(display.values);
    for (int i = 0; i < labels.size(); ++i)
        anchors.append({lines[i], labels[i]});
    m_ui->InfoBox->set_line_anchors(anchors);
    write_temp_doc(display.body);
    m_ui->BodyTextBox->setPlainText(QString::fromUtf8(display.body));
    m_ui->ScanPicture->set_picture(display.scan);
    m_shown_scan_slot = 1;
    m_ui->NextScanButton->setVisible(display.more_scans);
}

// Nothing of the document shown last stays: it may have been deleted.
void MainWindow::clear_record_view() {
    m_ui->InfoBox->set_text(QString());
    const QList<QLabel*> labels = field_labels();
    for (int i = 0; i < labels.size(); ++i)
        labels[i]->setText(displayed_fields()[size_t(i)].prefix);
    m_ui->BodyTextBox->clear();
    // The word processor is handed no body that the view no longer shows.
    if (QFileInfo(m_ctx.path(QStringLiteral("temp.doc"))).size() > 0)
        write_temp_doc(QByteArray());
    m_ui->ScanPicture->set_picture(QByteArray());
    m_ui->NextScanButton->hide();
}

QList<QLabel*> MainWindow::field_labels() const {
    return {m_ui->TitleLabel,       m_ui->SubjectLabel,       m_ui->IssueDateLabel,
            m_ui->AddresseeLabel,   m_ui->CopyToLabel,        m_ui->IssuerLabel,
            m_ui->ReceiptDateLabel, m_ui->ReceiptNumberLabel, m_ui->CustodyLabel,
            m_ui->ArchiveCodeLabel, m_ui->RemarksLabel};
}

void MainWindow::refresh_display_after_failure() {
    m_failure_told = true;
    refresh_display();
    m_failure_told = false;
}

void MainWindow::warn_unreadable(const QString& problem) {
    if (m_failure_told)
        return;
    m_ctx.message_box().show(
        this,
        QStringLiteral("登记簿没能读出，窗口里显示的可能不是现在存着的内容。\n%1").arg(problem),
        MB_ICONWARNING, QStringLiteral("警告："));
}

void MainWindow::write_temp_doc(const QByteArray& body) const {
    // When the file cannot be replaced (a full disk, a read-only folder) the display goes on
    // and the word processor gets the old file whole, never an empty or partial one.
    m_ctx.replace_file(QStringLiteral("temp.doc"), body);
}

void MainWindow::show_sequence_line(int shown_record_no) {
    const SequenceLine line = sequence_line(shown_record_no);
    m_ui->SequenceLabel->setText(line.number);
    m_ui->SequenceListLabel->setText(line.list_caption);
    // Only where the line is shown: a view that hides the record group hides it whole.
    if (!m_ui->SequenceList->isHidden()) {
        m_ui->SequencePrefixLabel->setVisible(line.number_shown);
        m_ui->SequenceLabel->setVisible(line.number_shown);
    }
}

void MainWindow::show_record_group() {
    set_record_group_visible(true);
}

void MainWindow::hide_record_group() {
    set_record_group_visible(false);
}

void MainWindow::set_record_group_visible(bool visible) {
    // Every view that shows or hides the record group leaves the reminder view and its guide,
    // and the enlarged scan's text.
    m_ui->ReminderGuideLabel->hide();
    m_ui->ScanTextBox->hide();
    for (QLabel* label : field_labels())
        label->setVisible(visible);
    QWidget* const rest[] = {m_ui->DocumentNumberLabel, m_ui->DocumentNumberList,
                             m_ui->SequencePrefixLabel, m_ui->SequenceLabel,
                             m_ui->SequenceListLabel,   m_ui->SequenceList};
    for (QWidget* widget : rest)
        widget->setVisible(visible);
}

void MainWindow::show_enlarged_scan() {
    hide_record_group();
    if (has_more_scans(m_ctx.db))
        m_ui->NextScanButton->show();
    m_ui->ScanPicture->setGeometry(enlarged_scan_rect());
    // Large enough to read a dense page: zoom and scroll over it.
    m_ui->ScanPicture->set_zoomable(true);
    m_ui->InfoBox->hide();
    m_ui->BodyTextBox->hide();
    m_ui->ScanPicture->show();
    m_ui->ListingGrid->hide();
    show_scan_text();
    m_ui->ScanTextBox->show();
    m_ui->ScanTextBox->raise();
}

// Beside the scan, the text read from it; a slot without a scan says so.
void MainWindow::show_scan_text() {
    const std::shared_ptr<PgConnection> server = m_ctx.db.current_server();
    const QString text =
        m_ui->ScanPicture->picture().isEmpty()
            ? QStringLiteral("（影印文件%1：这份文件在此没有影印文件）").arg(m_shown_scan_slot)
        : server ? recognised_text_to_show(*server, m_ctx.db.current_alias(), m_ctx.db.record_id(),
                                           m_shown_scan_slot)
                 : recognised_text_to_show(m_ctx.path(reg::zfq_file()), m_ctx.db.record_id(),
                                           m_shown_scan_slot);
    if (text != m_ui->ScanTextBox->toPlainText())
        m_ui->ScanTextBox->setPlainText(text);
}

void MainWindow::follow_recognition(const ScanRecognition& recognition) {
    connect(&recognition, &ScanRecognition::progress, this, [this] {
        if (m_ui->ScanTextBox->isVisibleTo(this))
            show_scan_text();
    });
}

void MainWindow::document_number_chosen() {
    m_ui->InfoBox->set_vertical_scroll_bar(false);
    m_ui->SequenceList->setCurrentIndex(m_ui->DocumentNumberList->currentIndex());
    display_selected_record();
}

void MainWindow::sequence_chosen() {
    show_record_group();
    m_ui->DocumentNumberList->setCurrentIndex(m_ui->SequenceList->currentIndex());
    document_number_chosen();
}

void MainWindow::sequence_enter() {
    m_ui->SequenceList->setCurrentIndex(m_lists->row_of_number_text(m_ui->TypedNumberBox->text()));
    m_ui->DocumentNumberList->setCurrentIndex(m_ui->SequenceList->currentIndex());
    m_ui->TypedNumberBox->clear();
    document_number_chosen();
}

void MainWindow::show_next_scan() {
    int32_t& cursor = m_ctx.state.scan_cursor;
    ++cursor;
    if (cursor < 0 || cursor > 4)
        cursor = 0;
    m_ui->ScanPicture->set_picture(read_scan(m_ctx.db, cursor + 1));
    m_shown_scan_slot = cursor + 1;
    if (cursor == 4)
        cursor = -1;
    if (m_ui->ScanPicture->x() == enlarged_scan_rect().x())
        show_enlarged_scan();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_ui->SequenceList)
        return QMainWindow::eventFilter(watched, event);
    if (event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (is_enter(key)) {
            m_enter_down = true;
            return false;
        }
        const QString text = key.text();
        if (!text.isEmpty() && text.front().isPrint()) {
            // Typed characters build the number; they never search the list themselves.
            const QChar ch = text.front();
            if (ch >= QLatin1Char('0') && ch <= QLatin1Char('9'))
                m_ui->TypedNumberBox->setText(m_ui->TypedNumberBox->text() + ch);
            return true;
        }
    } else if (event->type() == QEvent::KeyRelease) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        // Only an Enter that went down here counts: the one that picked an item in the
        // dropped list has done its work already.
        if (is_enter(key) && !key.isAutoRepeat() && m_enter_down) {
            m_enter_down = false;
            sequence_enter();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::restore_main_geometry() {
    const IniFile settings = m_ctx.settings();
    restore_geometry(*this, settings, main_window_geometry_keys());
    // Maximized once shown, over the size it goes back to.
    if (read_main_maximized(settings))
        setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::handle_resized() {
    if (!m_geometry_live)
        return;
    m_layout.apply(*this);
    // The layout puts the scan picture back in its place; the zoom goes with the enlarged view.
    if (m_ui->ScanPicture->geometry() != enlarged_scan_rect())
        m_ui->ScanPicture->set_zoomable(false);
    set_list_height(*m_ui->DocumentNumberList, DOCUMENT_NUMBER_LIST_HEIGHT);
    set_list_height(*m_ui->SequenceList, SEQUENCE_LIST_HEIGHT);
    fit_controls();
    // A maximized window keeps the entries of its normal size, to come back to it.
    if (isMaximized() || isMinimized())
        return;
    const IniFile settings = m_ctx.settings();
    write_position(*this, settings, main_window_geometry_keys());
    write_size(*this, settings, main_window_geometry_keys());
}

void MainWindow::handle_moved() {
    if (!m_geometry_live || isMinimized() || isMaximized())
        return;
    write_position(*this, m_ctx.settings(), main_window_geometry_keys());
}

void MainWindow::handle_state_changed() {
    if (!m_geometry_live || isMinimized())
        return;
    const IniFile settings = m_ctx.settings();
    write_main_maximized(settings, isMaximized());
    // The window manager may report the maximized size before the state: the entries then
    // get the normal geometry back, the frame's corner as always.
    const QRect normal = normalGeometry();
    if (isMaximized() && normal.isValid()) {
        const QPoint frame_offset = pos() - geometry().topLeft();
        const GeometryKeys& keys = main_window_geometry_keys();
        settings.write_int(keys.left_section, keys.left_key, normal.x() + frame_offset.x());
        settings.write_int(keys.top_section, keys.top_key, normal.y() + frame_offset.y());
        settings.write_int(keys.width_section, keys.width_key, normal.width());
        settings.write_int(keys.height_section, keys.height_key, normal.height());
    }
}

void MainWindow::fit_controls() {
    QList<int> prefix_lengths;
    for (const DisplayedField& field : displayed_fields())
        prefix_lengths.append(int(field.prefix.length()));
    const QList<QLabel*> labels = field_labels();
    fit_field_labels(labels, prefix_lengths, *m_ui->InfoBox);
    QList<const QWidget*> skipped(labels.begin(), labels.end());
    skipped << m_ui->InfoBox << m_ui->ListingGrid << m_ui->TypedNumberBox << m_ui->ScanPicture;
    fit_captions(*centralWidget(), skipped);
    fit_info_box_text();
}

void MainWindow::fit_info_box_text() {
    // The body text box stands over the right part of the info box; text wraps before it.
    const QRect info = m_ui->InfoBox->geometry();
    const QRect body = m_ui->BodyTextBox->geometry();
    const bool covered = body.left() > info.left() && body.left() < info.right() &&
                         body.top() < info.bottom() && body.bottom() > info.top();
    m_ui->InfoBox->set_visible_width(covered ? body.left() - info.left() : 0);
    m_ui->InfoBox->align_lines();
}

int MainWindow::list_height(const QComboBox& list) {
    return list.height() + list.view()->parentWidget()->maximumHeight();
}

// A list's height counts its dropped list too; the closed box keeps its own height and the
// dropped list gets the rest.
void MainWindow::set_list_height(QComboBox& list, int height) {
    list.view()->parentWidget()->setMaximumHeight(std::max(height - list.height(), 0));
    // Enough rows to fill that height, so the pixel bound decides and not a row count.
    list.setMaxVisibleItems(std::max(height, 1));
}

void MainWindow::close_program() {
    if (m_closed)
        return;
    m_closed = true;
    closing_sequence(m_ctx.db);
    m_ctx.end_program();
}

void MainWindow::show_search_result(const SearchResult& result) {
    InfoBox* info = m_ui->InfoBox;
    if (result.any_term) {
        info->set_text(QString());
        info->append_text(result.hits);
    }
    if (!result.found)
        return;
    hide_record_group();
    m_ui->SequenceList->show();
    m_ui->SequenceListLabel->show();
    // The hit list shows no document, so no number stands before the list.
    show_sequence_line(0);
    info->set_vertical_scroll_bar(true);
    m_search_hits_text = info->text();
}

bool MainWindow::search_hits_shown() const {
    return !m_search_hits_text.isEmpty() && m_ui->InfoBox->text() == m_search_hits_text &&
           m_ui->InfoBox->isVisibleTo(this) && !m_ui->TitleLabel->isVisibleTo(this);
}

void MainWindow::show_info_text(const QString& text) {
    hide_record_group();
    m_ui->InfoBox->set_text(text);
}

void MainWindow::show_grid(const QList<int>& column_widths, int width_margin, int height_margin) {
    QTableView* grid = m_ui->ListingGrid;
    for (int column = 0; column < column_widths.size(); ++column)
        grid->setColumnWidth(column, column_widths[column]);
    grid->setGeometry(1, 1, width() - width_margin, height() - height_margin);
    grid->show();
    grid->raise();
    m_ui->ScanPicture->hide();
    m_ui->BodyTextBox->hide();
    m_ui->ScanTextBox->hide();
}

void MainWindow::hide_grid() {
    m_ui->ListingGrid->hide();
}

bool MainWindow::grid_shown() const {
    return m_ui->ListingGrid->isVisibleTo(this) && m_ui->ListingGrid->model();
}

bool MainWindow::record_chosen() const {
    return m_ui->DocumentNumberList->currentIndex() >= 0;
}

void MainWindow::hide_next_scan_button() {
    m_ui->NextScanButton->hide();
}

ListingModel& MainWindow::listing_model() {
    QTableView* grid = m_ui->ListingGrid;
    if (auto* model = qobject_cast<ListingModel*>(grid->model()))
        return *model;
    auto* model = new ListingModel(grid);
    connect(model, &ListingModel::rows_unreadable, this, &MainWindow::warn_unreadable);
    grid->setModel(model);
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->setWordWrap(false);
    grid->setItemDelegate(new ListingDelegate(grid));
    grid->verticalHeader()->setDefaultSectionSize(grid->fontMetrics().height() + 6);
    return *model;
}

void MainWindow::closeEvent(QCloseEvent* event) {
    close_program();
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    handle_resized();
}

void MainWindow::moveEvent(QMoveEvent* event) {
    QMainWindow::moveEvent(event);
    handle_moved();
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        handle_state_changed();
}

} // namespace korvane
