#include "core/engine/RegisterRecord.h"

#include "core/engine/RecordDatabase.h"
#include "core/platform/Values.h"

namespace korvane {

QByteArray read_scan(RecordDatabase& db, int slot) {
    const int field_no = reg::scan_field(slot);
    return db.stored_size(field_no) > 0 ? db.read_bytes(field_no) : QByteArray();
}

const std::array<DisplayedField, 11>& displayed_fields() {
    static const std::array<DisplayedField, 11> fields{{
        {reg::TITLE, QStringLiteral("文件名称     ")},
        {reg::SUBJECT, QStringLiteral("文件主题     ")},
        {reg::ISSUE_DATE, QStringLiteral("发文时间     ")},
        {reg::ADDRESSEE, QStringLiteral("主送单位     ")},
        {reg::COPY_TO, QStringLiteral("抄送单位     ")},
        {reg::ISSUER, QStringLiteral("发文单位     ")},
        {reg::RECEIPT_DATE, QStringLiteral("收发时间     ")},
        {reg::RECEIPT_NO, QStringLiteral("收发编号     ")},
        {reg::CUSTODY, QStringLiteral("文件保管     ")},
        {reg::ARCHIVE_CODE, QStringLiteral("归档编码     ")},
        {reg::REMARKS, QStringLiteral("其他备注     ")},
    }};
    return fields;
}

RecordDisplay read_record_display(RecordDatabase& db) {
    RecordDisplay display;
    for (const DisplayedField& field : displayed_fields()) {
        const bool is_date =
            field.field_no == reg::ISSUE_DATE || field.field_no == reg::RECEIPT_DATE;
        display.values.append(is_date ? value_text(db.read_date(field.field_no))
                                      : db.read_text(field.field_no));
    }
    display.body = db.read_bytes(reg::BODY);
    display.scan = read_scan(db, 1);
    display.more_scans = has_more_scans(db);
    return display;
}

bool has_more_scans(RecordDatabase& db) {
    for (int slot = 2; slot <= 5; ++slot) {
        if (db.stored_size(reg::scan_field(slot)) > 0)
            return true;
    }
    return false;
}

} // namespace korvane
