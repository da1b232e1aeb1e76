#include "core/editor/EditorBoxes.h"

#include "core/platform/Register.h"
#include "core/platform/Values.h"

#include <array>

namespace korvane {

namespace {

constexpr std::array<EditorBox, 12> kBoxes = {{
    {"DocNumberBox", "DocNumberCaption", reg::NUMBER, EditorBox::Text, false, false},
    {"DocNameBox", "DocNameCaption", reg::TITLE, EditorBox::Text, false, false},
    {"SubjectBox", "SubjectCaption", reg::SUBJECT, EditorBox::Text, false, false},
    {"IssueDateBox", "IssueDateCaption", reg::ISSUE_DATE, EditorBox::Date, false, false},
    {"MainRecipientBox", "MainRecipientCaption", reg::ADDRESSEE, EditorBox::Text, false, false},
    {"CopyToBox", "CopyToCaption", reg::COPY_TO, EditorBox::Text, false, false},
    {"IssuingUnitBox", "IssuingUnitCaption", reg::ISSUER, EditorBox::Text, false, false},
    {"InOutDateBox", "InOutDateCaption", reg::RECEIPT_DATE, EditorBox::Date, true, true},
    {"InOutNumberBox", "InOutNumberCaption", reg::RECEIPT_NO, EditorBox::Text, false, false},
    {"CustodyBox", "CustodyCaption", reg::CUSTODY, EditorBox::Text, true, false},
    {"ArchiveCodeBox", "ArchiveCodeCaption", reg::ARCHIVE_CODE, EditorBox::Text, false, true},
    {"RemarksBox", "RemarksCaption", reg::REMARKS, EditorBox::Text, false, false},
}};

// The member pointer picks which flag is read, so both lists share this loop. With kept_after_add,
// InOutDateBox and CustodyBox are skipped and the other ten names come back in table order.
QStringList boxes_emptied(bool EditorBox::*kept) {
    QStringList names;
    for (const EditorBox& box : kBoxes)
        if (!(box.*kept))
            names.append(QString::fromLatin1(box.box));
    return names;
}

} // namespace

std::span<const EditorBox> editor_boxes() {
    return kBoxes;
}

int box_byte_limit(const EditorBox& box) {
    static const FieldList layout = register_layout();
    // Field numbers count from 1, the layout from 0.
    return layout[box.field - 1].max_length;
}

QString box_room_hint(const QString& caption, const QString& text, int limit) {
    // Below this much room the box says how much is left: a few Chinese characters more.
    constexpr int kFewBytes = 10;
    const int room = limit - int(codepage_length(text));
    const QString name = QStringLiteral("“") + caption.trimmed() + QStringLiteral("”");
    if (room <= 0)
        return name + QStringLiteral("已写满：最多") + QString::number(limit) +
               QStringLiteral("个字节（一个汉字占两个），再打的字不会录入");
    if (room <= kFewBytes)
        return name + QStringLiteral("还能写") + QString::number(room) +
               QStringLiteral("个字节（一个汉字占两个）");
    return QString();
}

QStringList boxes_emptied_after_add() {
    return boxes_emptied(&EditorBox::kept_after_add);
}

QStringList boxes_emptied_after_search_miss() {
    return boxes_emptied(&EditorBox::kept_after_search_miss);
}

const EditorBox* first_unreadable_date(const EditorForm& form) {
    // If both dates are unreadable, the earlier row, IssueDateBox, is returned.
    for (const EditorBox& box : kBoxes)
        if (box.kind == EditorBox::Date && !date_text_readable(form.text(box.field)))
            return &box;
    return nullptr;
}

QString unreadable_date_message(const QString& caption) {
    return QStringLiteral("“") + caption +
           QStringLiteral("”中的日期无法识别，请按20020101格式输入");
}

} // namespace korvane
