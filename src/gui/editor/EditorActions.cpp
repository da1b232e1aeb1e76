#include "gui/editor/EditorActions.h"

#include "core/editor/EditorRecord.h"
#include "core/editor/FieldSearch.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "gui/editor/ConflictWindow.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/services/AppContext.h"
#include "gui/widgets/PictureBox.h"

#include "ui_RecordEditorWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>

namespace korvane {

namespace {

const QString kWarningTitle = QStringLiteral("警告：");
const QString kRestAssuredTitle = QStringLiteral("请放心：");
const QString kNoticeTitle = QStringLiteral("告知：");

// A failure's message with its reason on a line of its own, when there is one.
QString with_reason(const QString& text, const QString& reason) {
    return reason.isEmpty() ? text : text + QLatin1Char('\n') + reason;
}

} // namespace

// Keeps references only: the context, both windows and the form must outlive this object.
EditorActions::EditorActions(AppContext& ctx, MainWindow& main, RecordEditorWindow& window,
                             Ui::RecordEditorWindow& ui)
    : m_ctx(ctx)
    , m_main(main)
    , m_window(window)
    , m_ui(ui) {}

// Gives null when the window has no line edit of that name. The callers below use the result at
// once, so the names must match the form's.
QLineEdit* editor_box(QWidget& editor, const QString& name) {
    return editor.findChild<QLineEdit*>(name);
}

QLineEdit* editor_box(QWidget& editor, const EditorBox& box) {
    return editor_box(editor, QString::fromLatin1(box.box));
}

// Each box of editor_boxes() must exist in the window. A caption label may be missing; its field
// then gets no entry in the captions.
EditorForm EditorActions::form() const {
    EditorForm form;
    for (const EditorBox& box : editor_boxes()) {
        form.texts.insert(box.field, editor_box(m_window, box)->text());
        if (const auto* caption = m_window.findChild<QLabel*>(QString::fromLatin1(box.caption)))
            form.captions.insert(box.field, caption->text());
    }
    return form;
}

// What the body box and the scan boxes show. The raw text keeps no-break spaces (the box's
// plain text turns them into blanks); paragraph and line separators are its line breaks.
ShownAttachments EditorActions::shown_attachments() const {
    ShownAttachments shown;
    const QTextDocument* document = m_ui.EditorBodyBox->document();
    shown.body_changed = document->isModified();
    shown.body = document->toRawText();
    shown.body.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    shown.body.replace(QChar::LineSeparator, QLatin1Char('\n'));
    const PictureBox* boxes[] = {m_ui.ScanBox1, m_ui.ScanBox2, m_ui.ScanBox3, m_ui.ScanBox4,
                                 m_ui.ScanBox5};
    for (int slot = 1; slot <= 5; ++slot)
        shown.scans[slot - 1] = boxes[slot - 1]->picture();
    return shown;
}

void EditorActions::warn_unreadable_date(const QString& box, const QString& caption) {
    m_ctx.message_box().show(&m_window, unreadable_date_message(caption), MB_ICONWARNING,
                             kWarningTitle);
    editor_box(m_window, box)->setFocus(Qt::OtherFocusReason);
}

void EditorActions::empty_boxes(const QStringList& boxes) {
    for (const QString& box : boxes)
        editor_box(m_window, box)->setText(QString());
}

void EditorActions::add_document() {
    const AddOutcome outcome =
        add_from_editor(m_ctx.db, form(), attachments_to_store(shown_attachments(), m_loaded.body));
    // The word of the previous add stands until this one.
    m_ui.HintLabel->setText(outcome.hint);
    if (outcome.notice == AddOutcome::Error)
        m_ctx.message_box().show(&m_window, outcome.message, MB_ICONERROR, kErrorTitle);
    else if (outcome.notice == AddOutcome::Warning)
        m_ctx.message_box().show(&m_window, outcome.message, MB_ICONWARNING, kWarningTitle);
    if (!outcome.focus_box.isEmpty())
        editor_box(m_window, outcome.focus_box)->setFocus(Qt::OtherFocusReason);
    empty_boxes(outcome.boxes_to_empty);
    if (outcome.attachments_emptied) {
        m_ui.EditorBodyBox->clear();
        m_ui.EditorBodyBox->document()->setModified(false);
        for (PictureBox* scan :
             {m_ui.ScanBox1, m_ui.ScanBox2, m_ui.ScanBox3, m_ui.ScanBox4, m_ui.ScanBox5})
            scan->set_picture(QByteArray());
    }
}

EditorContent EditorActions::content() const {
    const StoredAttachments stored = attachments_to_store(shown_attachments(), m_loaded.body);
    return {form(), stored.body, stored.scans};
}

void EditorActions::show_content(const EditorContent& content) {
    for (const EditorBox& box : editor_boxes())
        editor_box(m_window, box)->setText(content.form.text(box.field));
    m_ui.EditorBodyBox->setPlainText(body_text_from_bytes(content.body));
    // From here on the document's modified flag tells whether the body differs from the
    // loaded one, whose bytes a modify then writes back as they were.
    m_ui.EditorBodyBox->document()->setModified(content.body != m_loaded.body);
    PictureBox* scan_boxes[] = {m_ui.ScanBox1, m_ui.ScanBox2, m_ui.ScanBox3, m_ui.ScanBox4,
                                m_ui.ScanBox5};
    for (size_t slot = 0; slot < content.scans.size(); ++slot)
        scan_boxes[slot]->set_picture(content.scans[slot]);
}

void EditorActions::show_loaded(const EditorDocument& document) {
    m_loaded = document;
    EditorContent shown{form(), document.body, document.scans};
    shown.form.texts = document.texts;
    show_content(shown);
}

void EditorActions::modify_document() {
    const EditorForm form = this->form();
    if (const EditorBox* date = first_unreadable_date(form)) {
        warn_unreadable_date(QString::fromLatin1(date->box), form.captions.value(date->field));
        return;
    }
    const EditorContent mine = content();
    const EditorWrite written = modify_editor_document(m_ctx.db, m_loaded.key, mine);
    switch (written.result) {
    case EditorWrite::Stored:
        m_ctx.message_box().show(&m_window, QStringLiteral("修改成功!"), MB_OK_STYLE,
                                 kRestAssuredTitle);
        m_window.close();
        break;
    case EditorWrite::Changed:
        resolve_conflict(mine, written.stored);
        return;
    case EditorWrite::Removed:
        // What the user typed stays in the boxes, to be copied or added anew.
        m_ctx.message_box().show(&m_window,
                                 written.message + QStringLiteral("，你的修改没有存入。"),
                                 MB_ICONWARNING, kWarningTitle);
        break;
    case EditorWrite::Failed:
        m_ctx.message_box().show(&m_window,
                                 with_reason(QStringLiteral("修改失败，请重试"), written.message),
                                 MB_OK_STYLE);
        m_ui.DocNumberBox->setFocus(Qt::OtherFocusReason);
        m_main.refresh_display_after_failure();
        return;
    }
    m_main.refresh_display();
}

void EditorActions::resolve_conflict(const EditorContent& mine, const EditorDocument& stored) {
    const QList<ConflictLine> lines = conflict_lines(m_loaded, mine, stored);
    bool keep_mine = lines.isEmpty(); // both sides came to the same: nothing to choose
    if (!keep_mine) {
        ConflictWindow window(lines, &m_window);
        m_ctx.run_modal(window);
        keep_mine = window.result() == QDialog::Accepted;
    }
    const EditorContent merged = merged_content(m_loaded, mine, stored);
    show_loaded(stored);
    if (keep_mine) {
        // The boxes show the stored version with the user's changes on it, which is what is
        // then written, over that version only.
        show_content(merged);
        modify_document();
        return;
    }
    m_ui.HintLabel->setText(QStringLiteral("你的修改没有存入；编辑框里是现在存着的版本"));
    m_main.refresh_display();
}

void EditorActions::delete_document() {
    if (!m_ctx.message_box().ask_yes(&m_window, QStringLiteral("真的要删?"), MB_YESNO_QUESTION,
                                     kWarningTitle)) {
        m_ctx.message_box().show(&m_window, QStringLiteral("没有删除"), MB_OK_STYLE,
                                 kRestAssuredTitle);
        m_window.close();
        m_main.refresh_display();
        return;
    }
    const EditorWrite written = delete_editor_document(m_ctx.db, m_loaded.key);
    switch (written.result) {
    case EditorWrite::Stored:
        m_ctx.message_box().show(&m_window, QStringLiteral("已删除!"), MB_ICONINFORMATION,
                                 kNoticeTitle);
        break;
    case EditorWrite::Removed:
        m_ctx.message_box().show(&m_window, written.message + QStringLiteral("，不必再删。"),
                                 MB_ICONINFORMATION, kNoticeTitle);
        break;
    case EditorWrite::Changed:
        // Only a version the user has seen is deleted: the new one is shown to decide on.
        show_loaded(written.stored);
        m_ctx.message_box().show(&m_window,
                                 QStringLiteral("该文件已被他人修改，没有删除。编辑框里是现在存着的"
                                                "版本，看过后如仍要删除，请再按确认删除。"),
                                 MB_ICONWARNING, kWarningTitle);
        m_main.refresh_display();
        return;
    case EditorWrite::Failed:
        m_ctx.message_box().show(
            &m_window, with_reason(QStringLiteral("删除失败，文件仍在登记簿中"), written.message),
            MB_ICONERROR, kErrorTitle);
        m_window.close();
        m_main.refresh_display_after_failure();
        return;
    }
    m_window.close();
    m_main.refresh_display();
}

void EditorActions::field_search() {
    const EditorForm form = this->form();
    SearchTerms terms;
    terms.number = form.text(reg::NUMBER);
    terms.title = form.text(reg::TITLE);
    if (const QString issued = form.text(reg::ISSUE_DATE); !issued.isEmpty()) {
        const QDateTime date = date_from_text(issued);
        if (!date.isValid()) {
            warn_unreadable_date(QStringLiteral("IssueDateBox"),
                                 form.captions.value(reg::ISSUE_DATE));
            return;
        }
        terms.issue_date = date;
    }
    terms.addressee = form.text(reg::ADDRESSEE);
    terms.issuer = form.text(reg::ISSUER);
    terms.subject = form.text(reg::SUBJECT);

    const SearchResult result = field_search_register(m_ctx.db, terms);
    if (!result.problem.isEmpty()) {
        m_ctx.message_box().show(
            &m_window, QStringLiteral("没能查找：登记簿没能读出。\n%1").arg(result.problem),
            MB_ICONWARNING, kWarningTitle);
        return;
    }
    m_main.show_search_result(result);
    if (result.found) {
        m_ui.HintLabel->setText(QStringLiteral("找到了!请返回主窗口查阅."));
        return;
    }
    m_ctx.message_box().show(&m_window, QStringLiteral("没找到"), MB_OK_STYLE,
                             QStringLiteral("报歉:"));
    empty_boxes(boxes_emptied_after_search_miss());
    m_ui.DocNumberBox->setFocus(Qt::OtherFocusReason);
}

} // namespace korvane
