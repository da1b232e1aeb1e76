#include "gui/editor/EditorActions.h"

#include "core/editor/EditorRecord.h"
#include "core/editor/FieldSearch.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/services/AppContext.h"

#include "ui_RecordEditorWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTextDocument>

namespace korvane {

namespace {

const QString kErrorTitle = QStringLiteral("错误：");
const QString kWarningTitle = QStringLiteral("警告：");
const QString kRestAssuredTitle = QStringLiteral("请放心：");
const QString kNoticeTitle = QStringLiteral("告知：");

} // namespace

EditorActions::EditorActions(AppContext& ctx, MainWindow& main, RecordEditorWindow& window,
                             Ui::RecordEditorWindow& ui)
    : m_ctx(ctx)
    , m_main(main)
    , m_window(window)
    , m_ui(ui) {}

QLineEdit* editor_box(QWidget& editor, const QString& name) {
    return editor.findChild<QLineEdit*>(name);
}

QLineEdit* editor_box(QWidget& editor, const EditorBox& box) {
    return editor_box(editor, QString::fromLatin1(box.box));
}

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
        add_from_editor(m_ctx.db, form(), attachments_to_store(shown_attachments(), m_loaded_body));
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

void EditorActions::modify_document() {
    const EditorForm form = this->form();
    if (const EditorBox* date = first_unreadable_date(form)) {
        warn_unreadable_date(QString::fromLatin1(date->box), form.captions.value(date->field));
        return;
    }
    const StoredAttachments attachments = attachments_to_store(shown_attachments(), m_loaded_body);
    const QList<QVariant> values = editor_record_values(form, attachments.body, attachments.scans);
    m_ctx.db.go_to_record(m_loaded_record);
    if (m_ctx.db.modify_record(values)) {
        m_ctx.message_box().show(&m_window, QStringLiteral("修改成功!"), MB_OK_STYLE,
                                 kRestAssuredTitle);
        m_window.close();
    } else {
        m_ctx.message_box().show(&m_window, QStringLiteral("修改失败，请重试"), MB_OK_STYLE);
        m_ui.DocNumberBox->setFocus(Qt::OtherFocusReason);
    }
    m_main.refresh_display();
}

void EditorActions::delete_document() {
    if (m_ctx.message_box().ask_yes(&m_window, QStringLiteral("真的要删?"), MB_YESNO_QUESTION,
                                    kWarningTitle)) {
        m_ctx.db.go_to_record(m_loaded_record);
        // The refresh below would purge the mark at once anyway; doing both in one write
        // waits for the disk once instead of twice.
        if (m_ctx.db.delete_and_purge())
            m_ctx.message_box().show(&m_window, QStringLiteral("已删除!"), MB_ICONINFORMATION,
                                     kNoticeTitle);
        else
            m_ctx.message_box().show(&m_window, QStringLiteral("删除失败，文件仍在登记簿中"),
                                     MB_ICONERROR, kErrorTitle);
    } else {
        m_ctx.message_box().show(&m_window, QStringLiteral("没有删除"), MB_OK_STYLE,
                                 kRestAssuredTitle);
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
