#include "core/editor/EditorRecord.h"

#include "core/engine/ProgramState.h"
#include "core/engine/RecordDatabase.h"
#include "core/engine/RegisterRecord.h"
#include "core/platform/Values.h"

namespace korvane {

QList<QVariant> editor_record_values(const EditorForm& form, const QByteArray& body,
                                     const std::array<QByteArray, 5>& scans) {
    // Starts as invalid variants; a field that no box, body or scan fills stays invalid, which
    // marks it as left out.
    QList<QVariant> values(reg::FIELD_COUNT);
    for (const EditorBox& box : editor_boxes()) {
        const QString text = form.text(box.field);
        values[box.field - 1] =
            box.kind == EditorBox::Date ? QVariant(date_from_text(text)) : QVariant(text);
    }
    values[reg::BODY - 1] = body;
    for (int slot = 1; slot <= 5; ++slot)
        values[reg::scan_field(slot) - 1] = scans[slot - 1];
    return values;
}

OpeningAttachments attachments_on_opening(RecordDatabase& db, int mode) {
    OpeningAttachments opening;
    if (mode != MODIFY_MODE && mode != DELETE_MODE)
        return opening;
    opening.loaded_body = db.read_bytes(reg::BODY);
    opening.shown.body = body_text_from_bytes(opening.loaded_body);
    for (int slot = 1; slot <= 5; ++slot)
        opening.shown.scans[slot - 1] = read_scan(db, slot);
    return opening;
}

StoredAttachments attachments_to_store(const ShownAttachments& shown,
                                       const QByteArray& loaded_body) {
    StoredAttachments stored;
    stored.body = shown.body_changed ? edited_body_bytes(shown.body, loaded_body) : loaded_body;
    stored.scans = shown.scans;
    return stored;
}

AddOutcome add_from_editor(RecordDatabase& db, const EditorForm& form,
                           const StoredAttachments& attachments) {
    AddOutcome outcome;
    const QString number = form.text(reg::NUMBER);
    if (number.isEmpty() || form.text(reg::TITLE).isEmpty()) {
        outcome.notice = AddOutcome::Error;
        outcome.message = QStringLiteral("不能没有文号和文件名!");
    } else if (const EditorBox* date = first_unreadable_date(form)) {
        outcome.notice = AddOutcome::Warning;
        outcome.message = unreadable_date_message(form.captions.value(date->field));
        outcome.focus_box = QString::fromLatin1(date->box);
        return outcome;
    } else if (!db.add_record(editor_record_values(form, attachments.body, attachments.scans))) {
        outcome.notice = AddOutcome::Error;
        outcome.message = QStringLiteral("文件没能存入登记簿，请重试");
        if (!db.last_error().isEmpty())
            outcome.message += QStringLiteral("\n") + db.last_error();
        return outcome;
    } else {
        outcome.stored = true;
        // Emptied boxes alone do not tell the user that the document was stored; a line
        // that stops nothing does, and names it.
        outcome.hint = stored_line(number, db.record_number());
    }
    outcome.focus_box = QStringLiteral("DocNumberBox");
    outcome.boxes_to_empty = boxes_emptied_after_add();
    // The boxes an add empties go with the body and the scans they showed: after an add the
    // editor shows nothing that the next add would not store.
    outcome.attachments_emptied = true;
    return outcome;
}

QByteArray edited_body_bytes(QString text, const QByteArray& loaded) {
    if (loaded.contains("\r\n")) {
        // Existing pairs are collapsed first, or the next step would double their carriage
        // returns: "a\r\nb\nc" becomes "a\nb\nc", then "a\r\nb\r\nc".
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    }
    return text.toUtf8();
}

QString body_text_from_bytes(QByteArray bytes) {
    // One zero byte at most is dropped; a second would stay in the text.
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

QString stored_line(const QString& number, int record_no) {
    return QStringLiteral("已存入：文号 ") + number + QStringLiteral("（第 ") +
           QString::number(record_no) + QStringLiteral(" 份）");
}

} // namespace korvane
