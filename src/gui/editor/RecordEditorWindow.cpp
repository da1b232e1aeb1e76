#include "gui/editor/RecordEditorWindow.h"

#include "core/editor/EditorRecord.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "gui/editor/EditorActions.h"
#include "gui/editor/EditorAttachments.h"
#include "gui/main_window/MainWindow.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/services/AppContext.h"
#include "gui/widgets/InputRules.h"

#include "ui_RecordEditorWindow.h"

#include <QKeyEvent>
#include <QTextDocument>

namespace korvane {

namespace {

const QString kProgramCaption = QStringLiteral("Korvane");

} // namespace

RecordEditorWindow::RecordEditorWindow(AppContext& ctx, MainWindow& main, QWidget* parent)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_main(main)
    , m_ui(std::make_unique<Ui::RecordEditorWindow>()) {
    m_ui->setupUi(this);
    m_actions = std::make_unique<EditorActions>(ctx, main, *this, *m_ui);
    m_attachments = std::make_unique<EditorAttachments>(ctx, *this, *m_ui);
    set_up_controls();
    show_mode_buttons(ctx.state.ui_mode);
    start_up();
}

RecordEditorWindow::~RecordEditorWindow() = default;

void RecordEditorWindow::set_up_controls() {
    Ui::RecordEditorWindow& ui = *m_ui;
    for (const EditorBox& box : editor_boxes()) {
        if (box.kind == EditorBox::Date)
            set_date_entry(editor_box(*this, box));
        else
            set_byte_limit(editor_box(*this, box), box_byte_limit(box));
    }

    // Enter moves along the boxes; no button may take it as a default button's press.
    for (QPushButton* button : findChildren<QPushButton*>()) {
        button->setAutoDefault(false);
        button->setDefault(false);
    }
    for (QLineEdit* box : findChildren<QLineEdit*>())
        box->installEventFilter(this);

    connect(ui.BackButton, &QPushButton::clicked, this, &RecordEditorWindow::leave_editor);
    connect(ui.AddButton, &QPushButton::clicked, m_actions.get(), &EditorActions::add_document);
    connect(ui.ModifyButton, &QPushButton::clicked, m_actions.get(),
            &EditorActions::modify_document);
    connect(ui.DeleteButton, &QPushButton::clicked, m_actions.get(),
            &EditorActions::delete_document);
    connect(ui.SearchButton, &QPushButton::clicked, m_actions.get(), &EditorActions::field_search);
}

// The menu command's part of the opening: the mode's own action button, and in search mode
// the search form's look.
void RecordEditorWindow::show_mode_buttons(int mode) {
    m_ui->AddButton->setVisible(mode == ADD_MODE);
    m_ui->ModifyButton->setVisible(mode == MODIFY_MODE);
    m_ui->DeleteButton->setVisible(mode == DELETE_MODE);
    m_ui->SearchButton->setVisible(mode == SEARCH_MODE);
    if (mode == SEARCH_MODE) {
        m_ui->AttachTextButton->hide();
        m_ui->AttachScanButton->hide();
        m_ui->HintLabel->show();
    }
}

void RecordEditorWindow::start_up() {
    restore_editor_geometry();
    m_ui->HintLabel->show();
    const int mode = m_ctx.state.ui_mode;
    auto number = [this] { return value_text(m_ctx.db.read_field(reg::NUMBER)); };
    switch (mode) {
    case ADD_MODE:
        if (!m_ctx.state.unit_name.isEmpty())
            setWindowTitle(m_ctx.state.unit_name + kProgramCaption);
        m_ui->HintLabel->setText(QString());
        break;
    case MODIFY_MODE:
        setWindowTitle(QStringLiteral("修改的是“") + number() + QStringLiteral("”的信息"));
        load_editor_fields();
        m_ui->HintLabel->setText(QStringLiteral("请将需修改的项目填上.日期输入请按20020101格式"));
        break;
    case DELETE_MODE:
        setWindowTitle(QStringLiteral("删除的是“") + number() + QStringLiteral("”的信息"));
        load_editor_fields();
        m_ui->HintLabel->setText(
            QStringLiteral("是你要删的吗?直接点确认删除按钮即可将该文件所有信息删除! "));
        break;
    default:
        break;
    }
    if (mode == ADD_MODE || mode == MODIFY_MODE || mode == DELETE_MODE) {
        m_ui->AttachTextButton->show();
        m_ui->AttachScanButton->show();
    }
}

void RecordEditorWindow::restore_editor_geometry() {
    m_layout.capture(*this, *this);
    m_geometry_restored = true;
    restore_geometry(*this, m_ctx.settings(), editor_window_geometry_keys());
}

void RecordEditorWindow::load_editor_fields() {
    Ui::RecordEditorWindow& ui = *m_ui;
    RecordDatabase& db = m_ctx.db;
    m_actions->set_loaded_record(db.record_number());
    for (const EditorBox& box : editor_boxes())
        editor_box(*this, box)
            ->setText(box.kind == EditorBox::Date ? value_text(db.read_date(box.field))
                                                  : db.read_text(box.field));
    const QByteArray body = db.read_bytes(reg::BODY);
    m_actions->set_loaded_body(body);
    ui.EditorBodyBox->setPlainText(body_text_from_bytes(body));
    // From here on the document's modified flag tells whether the user changed the body.
    ui.EditorBodyBox->document()->setModified(false);
    PictureBox* scan_boxes[] = {ui.ScanBox1, ui.ScanBox2, ui.ScanBox3, ui.ScanBox4, ui.ScanBox5};
    for (int slot = 1; slot <= 5; ++slot)
        scan_boxes[slot - 1]->set_picture(read_scan(db, slot));
    ui.EditorBodyBox->show();
}

bool RecordEditorWindow::eventFilter(QObject* watched, QEvent* event) {
    if (handle_enter_key(watched, event))
        return true;
    return QDialog::eventFilter(watched, event);
}

// The Enter chain down the boxes. The first seven boxes move on when Enter is released, the
// next four when it is pressed; a box that moves on the press hands over only to a box that
// ignores the release, so one Enter never moves the focus twice. Enter is taken from every
// box so that the dialog itself never acts on it.
bool RecordEditorWindow::handle_enter_key(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease)
        return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (!is_enter(*key))
        return false;

    Ui::RecordEditorWindow& ui = *m_ui;
    struct Link {
        QLineEdit* box;
        QLineEdit* next;
        bool on_press;
    };
    const Link chain[] = {
        {ui.DocNumberBox, ui.DocNameBox, false},     {ui.DocNameBox, ui.SubjectBox, false},
        {ui.SubjectBox, ui.IssueDateBox, false},     {ui.IssueDateBox, ui.MainRecipientBox, false},
        {ui.MainRecipientBox, ui.CopyToBox, false},  {ui.CopyToBox, ui.IssuingUnitBox, false},
        {ui.IssuingUnitBox, ui.InOutDateBox, false}, {ui.InOutDateBox, ui.InOutNumberBox, true},
        {ui.InOutNumberBox, ui.CustodyBox, true},    {ui.CustodyBox, ui.ArchiveCodeBox, true},
        {ui.ArchiveCodeBox, ui.RemarksBox, true},    {ui.RemarksBox, nullptr, false},
    };
    for (const Link& link : chain) {
        if (link.box != watched)
            continue;
        const bool pressed = event->type() == QEvent::KeyPress;
        const bool acts =
            link.next && pressed == link.on_press && !(!pressed && key->isAutoRepeat());
        if (acts && (link.box != ui.DocNumberBox || !ui.DocNumberBox->text().isEmpty()))
            link.next->setFocus(Qt::OtherFocusReason);
        return true;
    }
    return false;
}

// A dialog closes on Escape, and everything typed into the editor would go with it: the
// editor closes only by its buttons and its close box.
void RecordEditorWindow::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Cancel)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void RecordEditorWindow::leave_editor() {
    close();
    // The field search's hits, which the hint sends the user to read, stay as the close box
    // leaves them; a refresh would put the record view back over them.
    if (!m_main.search_hits_shown())
        m_main.refresh_display();
}

void RecordEditorWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!m_geometry_restored)
        return;
    m_layout.apply(*this);
    const IniFile ini = m_ctx.settings();
    write_size(*this, ini, editor_window_geometry_keys());
    write_position(*this, ini, editor_window_geometry_keys());
}

void RecordEditorWindow::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (m_geometry_restored)
        write_position(*this, m_ctx.settings(), editor_window_geometry_keys());
}

} // namespace korvane
