#include "gui/editor/RecordEditorWindow.h"

#include "core/editor/EditorDocument.h"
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
#include <QLabel>
#include <QTextDocument>

namespace korvane {

namespace {

const QString kProgramCaption = QStringLiteral("Korvane");

} // namespace

RecordEditorWindow::RecordEditorWindow(AppContext& ctx, MainWindow& main, QWidget* parent,
                                       const EditorDocument* loaded)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_main(main)
    , m_ui(std::make_unique<Ui::RecordEditorWindow>())
    , m_preloaded(loaded) {
    m_ui->setupUi(this);
    m_actions = std::make_unique<EditorActions>(ctx, main, *this, *m_ui);
    m_attachments = std::make_unique<EditorAttachments>(ctx, *this, *m_ui);
    set_up_controls();
    show_mode_buttons(ctx.state.ui_mode);
    start_up();
    m_preloaded = nullptr;
}

// Defined here, where the types held by the unique_ptr members are complete. Members go in reverse
// order of declaration, so the attachments and actions are destroyed before the m_ui they were
// given.
RecordEditorWindow::~RecordEditorWindow() = default;

void RecordEditorWindow::set_up_controls() {
    Ui::RecordEditorWindow& ui = *m_ui;
    for (const EditorBox& box : editor_boxes()) {
        if (box.kind == EditorBox::Date)
            set_date_entry(editor_box(*this, box));
        else
            set_byte_limit(editor_box(*this, box), box_byte_limit(box));
    }
    for (const EditorBox& box : editor_boxes()) {
        if (box.kind == EditorBox::Text)
            connect(editor_box(*this, box), &QLineEdit::textEdited, this,
                    [this, &box] { show_room_hint(box); });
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
    // The add writes its own word into the hint line; a word on a box's room is gone with it.
    connect(ui.AddButton, &QPushButton::clicked, this, [this] { m_room_hint_shown = false; });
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
        m_ui->ScanDeviceButton->hide();
        m_ui->HintLabel->show();
    }
}

void RecordEditorWindow::start_up() {
    restore_editor_geometry();
    m_ui->HintLabel->show();
    const int mode = m_ctx.state.ui_mode;
    switch (mode) {
    case ADD_MODE:
        if (!m_ctx.state.unit_name.isEmpty())
            setWindowTitle(m_ctx.state.unit_name + kProgramCaption);
        m_ui->HintLabel->setText(QString());
        break;
    case MODIFY_MODE:
        load_editor_fields(QStringLiteral("修改的是“%1”的信息"),
                           QStringLiteral("请将需修改的项目填上.日期输入请按20020101格式"));
        break;
    case DELETE_MODE:
        load_editor_fields(
            QStringLiteral("删除的是“%1”的信息"),
            QStringLiteral("是你要删的吗?直接点确认删除按钮即可将该文件所有信息删除! "));
        break;
    default:
        break;
    }
    if (mode == ADD_MODE || mode == MODIFY_MODE || mode == DELETE_MODE) {
        m_ui->AttachTextButton->show();
        m_ui->AttachScanButton->show();
        m_ui->ScanDeviceButton->show();
    }
}

// While the user types into a text box near its limit, the hint line says how much room is
// left; once there is room again it shows what it showed before.
void RecordEditorWindow::show_room_hint(const EditorBox& box) {
    const auto* caption = findChild<QLabel*>(QString::fromLatin1(box.caption));
    const QString hint = box_room_hint(caption ? caption->text() : QString(),
                                       editor_box(*this, box)->text(), box_byte_limit(box));
    if (!hint.isEmpty()) {
        if (!m_room_hint_shown)
            m_hint_before_room = m_ui->HintLabel->text();
        m_room_hint_shown = true;
        m_ui->HintLabel->setText(hint);
        m_ui->HintLabel->show();
    } else if (m_room_hint_shown) {
        m_room_hint_shown = false;
        m_ui->HintLabel->setText(m_hint_before_room);
    }
}

// The layout is captured while the form still has its designed size, and the flag is set before
// the restore, so the resize that the remembered size causes already scales the controls. With the
// flag set later, that resize could pass without moving them.
void RecordEditorWindow::restore_editor_geometry() {
    m_layout.capture(*this, *this);
    m_geometry_restored = true;
    restore_geometry(*this, m_ctx.settings(), editor_window_geometry_keys());
}

void RecordEditorWindow::load_editor_fields(const QString& caption, const QString& hint) {
    Ui::RecordEditorWindow& ui = *m_ui;
    const EditorDocument document = m_preloaded ? *m_preloaded : read_editor_document(m_ctx.db);
    if (!document.ok()) {
        // Nothing can be written back from a read that failed: the boxes stay empty and the
        // buttons that would write are gone.
        setWindowTitle(QStringLiteral("这份文件没能读出"));
        ui.ModifyButton->hide();
        ui.DeleteButton->hide();
        ui.HintLabel->setText(document.problem());
        return;
    }
    setWindowTitle(caption.arg(document.texts.value(reg::NUMBER)));
    m_actions->show_loaded(document);
    ui.HintLabel->setText(hint);
    ui.EditorBodyBox->show();
}

// Returning true ends the event here: neither the box nor the dialog sees that Enter.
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
    // For example, Enter pressed in InOutDateBox moves to InOutNumberBox at once; the release then
    // arrives there and does nothing, as that box acts on the press. Enter in IssuingUnitBox moves
    // on the release, so no second event follows it into InOutDateBox. RemarksBox has no next box
    // and ends the chain, taking in the release of the Enter that came from ArchiveCodeBox.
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
        // Releases made by auto-repeat are ignored, so a key held down in one of the first seven
        // boxes moves on once, when it is really let go.
        const bool acts =
            link.next && pressed == link.on_press && !(!pressed && key->isAutoRepeat());
        // An empty document number keeps the focus in the first box; the other boxes may be left
        // empty.
        if (acts && (link.box != ui.DocNumberBox || !ui.DocNumberBox->text().isEmpty()))
            link.next->setFocus(Qt::OtherFocusReason);
        // Reached for both press and release, even when the focus stays, so the half of the
        // keystroke that does not act is swallowed too.
        return true;
    }
    // A line edit outside the chain keeps its normal handling of Enter.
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

// Until the geometry is restored there is no captured layout to apply, and saving would replace
// the remembered size with the form's own. Afterwards each resize scales the controls and saves
// the size, and also the position, since dragging the left or top edge changes both.
void RecordEditorWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    if (!m_geometry_restored)
        return;
    m_layout.apply(*this);
    const IniFile ini = m_ctx.settings();
    write_size(*this, ini, editor_window_geometry_keys());
    write_position(*this, ini, editor_window_geometry_keys());
}

// The same guard keeps moves before the restore from overwriting the remembered position. A move
// alone needs no new layout.
void RecordEditorWindow::moveEvent(QMoveEvent* event) {
    QDialog::moveEvent(event);
    if (m_geometry_restored)
        write_position(*this, m_ctx.settings(), editor_window_geometry_keys());
}

} // namespace korvane
