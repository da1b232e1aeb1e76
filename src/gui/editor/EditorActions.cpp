#include "gui/editor/EditorActions.h"

#include "core/editor/EditorRecord.h"
#include "core/editor/FieldSearch.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/InfoBox.h"
#include "gui/main_window/MainWindow.h"
#include "gui/services/AppContext.h"

#include "ui_RecordEditorWindow.h"

#include <QComboBox>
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

EditorFields EditorActions::box_texts() const {
    EditorFields fields;
    fields.number = m_ui.DocNumberBox->text();
    fields.title = m_ui.DocNameBox->text();
    fields.subject = m_ui.SubjectBox->text();
    fields.issue_date = m_ui.IssueDateBox->text();
    fields.addressee = m_ui.MainRecipientBox->text();
    fields.copy_to = m_ui.CopyToBox->text();
    fields.issuer = m_ui.IssuingUnitBox->text();
    fields.receipt_date = m_ui.InOutDateBox->text();
    fields.receipt_no = m_ui.InOutNumberBox->text();
    fields.custody = m_ui.CustodyBox->text();
    fields.archive_code = m_ui.ArchiveCodeBox->text();
    fields.remarks = m_ui.RemarksBox->text();
    return fields;
}

// The body as the box shows it would lose what the box cannot show: the stored line ends,
// no-break spaces (the box's plain text turns them into blanks) and bytes that are no UTF-8.
// So the loaded bytes are written back as they were unless the user changed the body.
QByteArray EditorActions::body_to_store() const {
    const QTextDocument* document = m_ui.EditorBodyBox->document();
    if (!document->isModified())
        return m_loaded_body;
    // The raw text keeps no-break spaces; paragraph and line separators are its line breaks.
    QString text = document->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    text.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return edited_body_bytes(text, m_loaded_body);
}

bool EditorActions::date_box_readable(QLineEdit* box, const QString& caption, bool date_required) {
    const QString text = box->text();
    const bool readable = date_required ? date_from_text(text).isValid() : date_text_readable(text);
    if (readable)
        return true;
    m_ctx.message_box().show(&m_window,
                             QStringLiteral("“") + caption +
                                 QStringLiteral("”中的日期无法识别，请按20020101格式输入"),
                             MB_ICONWARNING, kWarningTitle);
    box->setFocus(Qt::OtherFocusReason);
    return false;
}

// A date the program cannot read would be stored as no date; the user is asked to correct
// it instead, and nothing is stored.
bool EditorActions::dates_readable() {
    return date_box_readable(m_ui.IssueDateBox, m_ui.IssueDateCaption->text(), false) &&
           date_box_readable(m_ui.InOutDateBox, m_ui.InOutDateCaption->text(), false);
}

void EditorActions::empty_boxes(std::initializer_list<QLineEdit*> boxes) {
    for (QLineEdit* box : boxes)
        box->setText(QString());
}

void EditorActions::add_document() {
    ProgramState& state = m_ctx.state;
    // The word of the previous add stands until this one.
    m_ui.HintLabel->setText(QString());
    if (!m_ui.DocNumberBox->text().isEmpty() && !m_ui.DocNameBox->text().isEmpty()) {
        if (!dates_readable())
            return;
        const QList<QVariant> values =
            editor_record_values(box_texts(), state.pending_body.toUtf8(), state.pending_scans);
        if (!m_ctx.db.add_record(values)) {
            // Nothing is emptied, so the user can try again without typing it all anew.
            QString text = QStringLiteral("文件没能存入登记簿，请重试");
            if (!m_ctx.db.last_error().isEmpty())
                text += QStringLiteral("\n") + m_ctx.db.last_error();
            m_ctx.message_box().show(&m_window, text, MB_ICONERROR, kErrorTitle);
            return;
        }
        // Emptied boxes alone do not tell the user that the document was stored; a line that
        // stops nothing does, and names it.
        m_ui.HintLabel->setText(stored_line(m_ui.DocNumberBox->text(), m_ctx.db.record_number()));
    } else {
        m_ctx.message_box().show(&m_window, QStringLiteral("不能没有文号和文件名!"), MB_ICONERROR,
                                 kErrorTitle);
    }
    m_ui.DocNumberBox->setFocus(Qt::OtherFocusReason);
    // The received/sent date and the custody stay: consecutive documents often share them.
    empty_boxes({m_ui.DocNumberBox, m_ui.DocNameBox, m_ui.IssueDateBox, m_ui.MainRecipientBox,
                 m_ui.CopyToBox, m_ui.IssuingUnitBox, m_ui.InOutNumberBox, m_ui.RemarksBox,
                 m_ui.SubjectBox, m_ui.ArchiveCodeBox});
    state.pending_body.clear();
    for (QByteArray& scan : state.pending_scans)
        scan.clear();
}

void EditorActions::modify_document() {
    if (!dates_readable())
        return;
    const std::array<QByteArray, 5> scans = {m_ui.ScanBox1->picture(), m_ui.ScanBox2->picture(),
                                             m_ui.ScanBox3->picture(), m_ui.ScanBox4->picture(),
                                             m_ui.ScanBox5->picture()};
    const QList<QVariant> values = editor_record_values(box_texts(), body_to_store(), scans);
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
    SearchTerms terms;
    terms.number = m_ui.DocNumberBox->text();
    terms.title = m_ui.DocNameBox->text();
    if (!m_ui.IssueDateBox->text().isEmpty()) {
        if (!date_box_readable(m_ui.IssueDateBox, m_ui.IssueDateCaption->text(), true))
            return;
        terms.issue_date = date_from_text(m_ui.IssueDateBox->text());
    }
    terms.addressee = m_ui.MainRecipientBox->text();
    terms.issuer = m_ui.IssuingUnitBox->text();
    terms.subject = m_ui.SubjectBox->text();

    const SearchResult result = field_search_register(m_ctx.db, terms);
    InfoBox* info = m_main.info_box();
    if (result.any_term) {
        info->set_text(QString());
        info->append_text(result.hits);
    }
    if (result.found) {
        m_main.hide_record_group();
        m_main.sequence_list()->show();
        m_main.sequence_prefix_label()->show();
        m_main.sequence_list_label()->show();
        m_ui.HintLabel->setText(QStringLiteral("找到了!请返回主窗口查阅."));
        info->set_vertical_scroll_bar(true);
        return;
    }
    m_ctx.message_box().show(&m_window, QStringLiteral("没找到"), MB_OK_STYLE,
                             QStringLiteral("报歉:"));
    empty_boxes({m_ui.DocNumberBox, m_ui.DocNameBox, m_ui.IssueDateBox, m_ui.MainRecipientBox,
                 m_ui.CopyToBox, m_ui.IssuingUnitBox, m_ui.SubjectBox, m_ui.InOutNumberBox,
                 m_ui.CustodyBox, m_ui.RemarksBox});
    m_ui.DocNumberBox->setFocus(Qt::OtherFocusReason);
}

} // namespace korvane
