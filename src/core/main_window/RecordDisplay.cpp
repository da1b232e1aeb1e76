#include "core/main_window/RecordDisplay.h"

#include "core/engine/RecordDatabase.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"

namespace korvane {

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

DisplayStep display_step(bool record_selected, const QString& title) {
    if (!record_selected)
        return DisplayStep::ClearView;
    return title.isEmpty() ? DisplayStep::KeepPrevious : DisplayStep::ShowRecord;
}

SequenceLine sequence_line(int shown_record_no) {
    if (shown_record_no < 1)
        return {false, QString(), QStringLiteral("按序号找")};
    return {true, QString::number(shown_record_no), QStringLiteral("号  按序号找")};
}

QString info_box_text(const QStringList& values) {
    return QStringLiteral("\r\n") + values.join(QStringLiteral("\r\n\r\n\r\n"));
}

QList<int> info_box_value_lines(const QStringList& values) {
    QList<int> lines;
    int line = 1; // after the empty first line
    for (const QString& value : values) {
        lines.append(line);
        // A value's own line breaks ("\r\n", a lone "\r" or "\n") give it more lines.
        QString breaks = value;
        breaks.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        line += int(breaks.count(QLatin1Char('\n')) + breaks.count(QLatin1Char('\r'))) + 1 + 2;
    }
    return lines;
}

bool has_more_scans(RecordDatabase& db) {
    for (int slot = 2; slot <= 5; ++slot) {
        if (db.stored_size(reg::scan_field(slot)) > 0)
            return true;
    }
    return false;
}

} // namespace korvane
