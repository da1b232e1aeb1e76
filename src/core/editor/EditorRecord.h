#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>

namespace korvane {

// The texts of the editor's twelve boxes, dates as typed.
struct EditorFields {
    QString number;       // 文号
    QString title;        // 文名
    QString subject;      // 主题词
    QString issue_date;   // 发文时
    QString addressee;    // 主送
    QString copy_to;      // 抄送
    QString issuer;       // 发文人
    QString receipt_date; // 收发时
    QString receipt_no;   // 收发号
    QString custody;      // 保管
    QString archive_code; // 归档码
    QString remarks;      // bz
};

// The 20 register values, in field order, that add and modify write: texts as they stand,
// the two dates read with date_from_text, the body bytes and the five scans unchanged. The
// memo notes (11) and the reminder date (16) are left out, so a new record has them empty
// and a modified one keeps them.
QList<QVariant> editor_record_values(const EditorFields& fields, const QByteArray& body,
                                     const std::array<QByteArray, 5>& scans);

// The editor's word that an add stored the document: its number and its sequence number.
QString stored_line(const QString& number, int record_no);

// The bytes stored for a body text the user changed, as UTF-8: with Windows line ends when
// the body loaded into the editor had them, so that a body kept in that form stays in it.
QByteArray edited_body_bytes(QString text, const QByteArray& loaded);

// The stored body bytes as text. A trailing zero byte, which older registers may hold, is
// not part of the text.
QString body_text_from_bytes(QByteArray bytes);

} // namespace korvane
