#include "core/editor/EditorRecord.h"

#include "core/platform/Values.h"
#include "core/stores/Stores.h"

namespace korvane {

QList<QVariant> editor_record_values(const EditorFields& fields, const QByteArray& body,
                                     const std::array<QByteArray, 5>& scans) {
    QList<QVariant> values(reg::FIELD_COUNT);
    auto set = [&values](int field, const QVariant& value) { values[field - 1] = value; };
    set(reg::TITLE, fields.title);
    set(reg::NUMBER, fields.number);
    set(reg::ADDRESSEE, fields.addressee);
    set(reg::SUBJECT, fields.subject);
    set(reg::ISSUER, fields.issuer);
    set(reg::ISSUE_DATE, date_from_text(fields.issue_date));
    set(reg::CUSTODY, fields.custody);
    set(reg::COPY_TO, fields.copy_to);
    set(reg::BODY, body);
    set(reg::RECEIPT_NO, fields.receipt_no);
    set(reg::RECEIPT_DATE, date_from_text(fields.receipt_date));
    set(reg::ARCHIVE_CODE, fields.archive_code);
    set(reg::REMARKS, fields.remarks);
    for (int slot = 1; slot <= 5; ++slot)
        set(reg::scan_field(slot), scans[slot - 1]);
    return values;
}

QByteArray edited_body_bytes(QString text, const QByteArray& loaded) {
    if (loaded.contains("\r\n")) {
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    }
    return text.toUtf8();
}

QString body_text_from_bytes(QByteArray bytes) {
    if (bytes.endsWith('\0'))
        bytes.chop(1);
    return QString::fromUtf8(bytes);
}

QString stored_line(const QString& number, int record_no) {
    return QStringLiteral("已存入：文号 ") + number + QStringLiteral("（第 ") +
           QString::number(record_no) + QStringLiteral(" 份）");
}

} // namespace korvane
