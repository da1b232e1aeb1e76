#include "core/tools/ChangeTexts.h"

#include "core/engine/RegisterRecord.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"

#include <algorithm>

namespace korvane {

namespace {

// The digest as hex text: kept as text by the engines, or as raw bytes.
QString digest_hex(const QByteArray& digest) {
    const bool already_hex = std::all_of(digest.begin(), digest.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
    return QString::fromLatin1(already_hex ? digest.toLower() : digest.toHex());
}

// A body's or scan's size and the start of its digest, enough to tell two versions apart.
QString large_text(qint64 size, const QByteArray& digest) {
    if (size == 0)
        return QStringLiteral("（空）");
    // An added document's bodies and scans are recorded by their size alone.
    if (digest.isEmpty())
        return QStringLiteral("%1字节").arg(size);
    return QStringLiteral("%1字节，摘要 %2").arg(size).arg(digest_hex(digest).left(16));
}

QString short_text(const QVariant& value) {
    return value_text(value);
}

// The items that the record view does not show, by the names the windows give them.
QString other_item_caption(int field_no) {
    switch (field_no) {
    case reg::NUMBER:
        return QStringLiteral("文件文号");
    case reg::BODY:
        return QStringLiteral("正文");
    case reg::MEMO:
        return QStringLiteral("备忘录");
    case reg::REMINDER:
        return QStringLiteral("提醒日期");
    }
    for (int slot = 1; slot <= 5; ++slot)
        if (field_no == reg::scan_field(slot))
            return QStringLiteral("影印%1").arg(slot);
    return QString();
}

} // namespace

QString document_name(const QString& number, const QString& title) {
    if (number.isEmpty())
        return QStringLiteral("“%1”").arg(title);
    if (title.isEmpty())
        return QStringLiteral("“%1”").arg(number);
    return QStringLiteral("“%1 %2”").arg(number, title);
}

QString change_kind_text(ChangeKind kind) {
    switch (kind) {
    case ChangeKind::Added:
        return QStringLiteral("录入");
    case ChangeKind::Modified:
        return QStringLiteral("修改");
    case ChangeKind::Deleted:
        return QStringLiteral("删除（放入回收站）");
    case ChangeKind::RestoredFromBin:
        return QStringLiteral("从回收站恢复");
    case ChangeKind::RemovedForGood:
        return QStringLiteral("彻底删除");
    case ChangeKind::Replaced:
        return QStringLiteral("整个登记簿被替换");
    case ChangeKind::VersionPutBack:
        return QStringLiteral("恢复旧版本");
    }
    return QString();
}

QString computer_text(const ChangeActor& actor) {
    if (actor.role.isEmpty())
        return actor.computer;
    return QStringLiteral("%1（数据库用户 %2）").arg(actor.computer, actor.role);
}

QString actor_text(const ChangeActor& actor) {
    if (actor.computer.isEmpty())
        return actor.user;
    return QStringLiteral("%1（%2）").arg(actor.user, computer_text(actor));
}

QString item_caption(int field_no, const QString& field_name) {
    for (const DisplayedField& shown : displayed_fields())
        if (shown.field_no == field_no)
            return shown.prefix.trimmed();
    const QString other = other_item_caption(field_no);
    return other.isEmpty() ? field_name : other;
}

ChangeCells change_cells(const FieldChange& change) {
    if (change.large)
        return {item_caption(change.field_no, change.field_name),
                large_text(change.old_size, change.old_digest),
                large_text(change.new_size, change.new_digest)};
    return {item_caption(change.field_no, change.field_name), short_text(change.old_value),
            short_text(change.new_value)};
}

QList<ChangeCells> entry_cells(const HistoryEntry& entry) {
    QList<ChangeCells> cells;
    for (const FieldChange& change : entry.changes)
        cells.append(change_cells(change));
    if (!cells.isEmpty())
        return cells;
    switch (entry.kind) {
    case ChangeKind::Deleted:
        cells.append({QStringLiteral("整份文件"), QStringLiteral("在登记簿中"),
                      QStringLiteral("在回收站中")});
        break;
    case ChangeKind::RestoredFromBin:
        cells.append({QStringLiteral("整份文件"), QStringLiteral("在回收站中"),
                      QStringLiteral("回到登记簿")});
        break;
    case ChangeKind::RemovedForGood:
        cells.append({QStringLiteral("整份文件"), QStringLiteral("在回收站中"),
                      QStringLiteral("彻底删除，连同正文和影印")});
        break;
    case ChangeKind::Replaced:
        cells.append({QStringLiteral("整个登记簿"), QString(),
                      entry.note.isEmpty() ? QStringLiteral("被替换") : entry.note});
        break;
    case ChangeKind::Added:
    case ChangeKind::Modified:
    case ChangeKind::VersionPutBack:
        cells.append({QStringLiteral("（没有改动的项目）"), QString(), QString()});
        break;
    }
    return cells;
}

bool version_can_be_put_back(const HistoryEntry& entry) {
    return entry.record_id >= 0 &&
           (entry.kind == ChangeKind::Added || entry.kind == ChangeKind::Modified ||
            entry.kind == ChangeKind::VersionPutBack);
}

QString put_back_question(const HistoryEntry& entry) {
    return QStringLiteral("把这份文件的文号、标题、日期等项目恢复成 %1 这次%2之后的样子吗?\n"
                          "正文、影印和备忘录不变；这次恢复也会记入修改记录。")
        .arg(value_text(entry.when), change_kind_text(entry.kind));
}

QString restored_note(const BinEntry& entry, const BinRestore& restored) {
    return QStringLiteral("%1已恢复，连同正文、影印和备忘录，现在是登记簿的第%2份文件"
                          "（排在最后）。")
        .arg(document_name(entry.number, entry.title))
        .arg(restored.record_no);
}

QString number_exists_question(const BinEntry& entry, const BinRestore& refused) {
    return QStringLiteral(
               "登记簿的第%1份文件的文号也是“%2”。\n仍要恢复%3吗? 恢复后有两份同一文号的文件。")
        .arg(refused.existing_number)
        .arg(entry.number, document_name(entry.number, entry.title));
}

QString remove_for_good_question(const BinEntry& entry) {
    return QStringLiteral("%1将被彻底删除，连同它的正文和影印，以后不能再恢复。真的要删?")
        .arg(document_name(entry.number, entry.title));
}

} // namespace korvane
