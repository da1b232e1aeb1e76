#include "core/editor/EditorDocument.h"

#include "core/editor/EditorRecord.h"
#include "core/engine/ProgramState.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"

namespace korvane {

namespace {

constexpr int kShownBodyCharacters = 40;

// Two texts of a box mean the same value: dates as the dates they read as, so that
// "20020101" typed over "2002年01月01日" is no change.
bool same_value(const EditorBox& box, const QString& a, const QString& b) {
    if (box.kind == EditorBox::Date)
        return date_from_text(a) == date_from_text(b);
    return a == b;
}

QString body_shown(const QByteArray& body) {
    const QString text = body_text_from_bytes(body).simplified();
    if (text.isEmpty())
        return QStringLiteral("（无）");
    const QString start = text.size() > kShownBodyCharacters
                              ? text.left(kShownBodyCharacters) + QStringLiteral("…")
                              : text;
    return QStringLiteral("%1（%2 字节）").arg(start).arg(body.size());
}

QString scan_shown(const QByteArray& scan) {
    if (scan.isEmpty())
        return QStringLiteral("（无）");
    return QStringLiteral("有影印件（%1 KB）").arg((scan.size() + 1023) / 1024);
}

EditorContent content_of(const EditorDocument& document) {
    EditorContent content;
    for (const EditorBox& box : editor_boxes())
        content.form.texts.insert(box.field, document.texts.value(box.field));
    content.body = document.body;
    content.scans = document.scans;
    return content;
}

EditorWrite refused_write(RecordDatabase& db, const RecordDatabase::RecordKey& seen) {
    EditorWrite write;
    switch (db.refused()) {
    case RecordDatabase::Refusal::Changed:
        write.stored = read_stored_version(db, seen);
        if (write.stored.ok()) {
            write.result = EditorWrite::Changed;
            write.message = db.last_error();
        } else {
            write.message = write.stored.problem();
        }
        break;
    case RecordDatabase::Refusal::Removed:
        write.result = EditorWrite::Removed;
        write.message = QStringLiteral("该文件已被他人删除，登记簿中已经没有它了");
        break;
    case RecordDatabase::Refusal::None:
        write.message = db.last_error();
        break;
    }
    return write;
}

} // namespace

EditorDocument read_editor_document(RecordDatabase& db) {
    EditorDocument document;
    const quint64 failures = db.read_failures();
    document.key = db.record_key();
    if (!document.key.valid()) {
        document.fail(db.read_failures() != failures ? db.last_error()
                                                     : QStringLiteral("请先在主窗口选定一份文件"));
        return document;
    }
    for (const EditorBox& box : editor_boxes())
        document.texts.insert(box.field, box.kind == EditorBox::Date
                                             ? value_text(db.read_date(box.field))
                                             : db.read_text(box.field));
    const OpeningAttachments attachments = attachments_on_opening(db, MODIFY_MODE);
    document.body = attachments.loaded_body;
    document.scans = attachments.shown.scans;
    if (db.read_failures() != failures)
        document.fail(QStringLiteral("这份文件没能读出，请稍后再试：%1").arg(db.last_error()));
    return document;
}

EditorDocument read_stored_version(RecordDatabase& db, const RecordDatabase::RecordKey& key) {
    EditorDocument document;
    if (!db.refresh() || !db.go_to_key(key)) {
        document.fail(db.last_error());
        return document;
    }
    return read_editor_document(db);
}

EditorWrite modify_editor_document(RecordDatabase& db, const RecordDatabase::RecordKey& seen,
                                   const EditorContent& content) {
    if (db.modify_record(seen, editor_record_values(content.form, content.body, content.scans)))
        return {EditorWrite::Stored, {}, {}};
    return refused_write(db, seen);
}

EditorWrite delete_editor_document(RecordDatabase& db, const RecordDatabase::RecordKey& seen) {
    if (db.delete_and_purge(seen))
        return {EditorWrite::Stored, {}, {}};
    return refused_write(db, seen);
}

QList<ConflictLine> conflict_lines(const EditorDocument& loaded, const EditorContent& mine,
                                   const EditorDocument& stored) {
    QList<ConflictLine> lines;
    for (const EditorBox& box : editor_boxes()) {
        const QString my_text = mine.form.text(box.field);
        const QString their_text = stored.texts.value(box.field);
        if (same_value(box, my_text, their_text))
            continue;
        lines.append({box.field, mine.form.captions.value(box.field), my_text, their_text,
                      !same_value(box, my_text, loaded.texts.value(box.field))});
    }
    if (mine.body != stored.body)
        lines.append({reg::BODY, QStringLiteral("正文"), body_shown(mine.body),
                      body_shown(stored.body), mine.body != loaded.body});
    for (int slot = 1; slot <= 5; ++slot) {
        const size_t i = size_t(slot - 1);
        if (mine.scans[i] != stored.scans[i])
            lines.append({reg::scan_field(slot), QStringLiteral("影印文件%1").arg(slot),
                          scan_shown(mine.scans[i]), scan_shown(stored.scans[i]),
                          mine.scans[i] != loaded.scans[i]});
    }
    return lines;
}

EditorContent merged_content(const EditorDocument& loaded, const EditorContent& mine,
                             const EditorDocument& stored) {
    EditorContent merged = content_of(stored);
    merged.form.captions = mine.form.captions;
    for (const EditorBox& box : editor_boxes()) {
        const QString my_text = mine.form.text(box.field);
        if (!same_value(box, my_text, loaded.texts.value(box.field)))
            merged.form.texts.insert(box.field, my_text);
    }
    if (mine.body != loaded.body)
        merged.body = mine.body;
    for (size_t i = 0; i < mine.scans.size(); ++i)
        if (mine.scans[i] != loaded.scans[i])
            merged.scans[i] = mine.scans[i];
    return merged;
}

} // namespace korvane
