#include "core/main_window/DueReminders.h"

#include "core/engine/RecordDatabase.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"

namespace korvane {

namespace {

constexpr double kDaysAhead = 7;
constexpr double kDaysBack = 3;

} // namespace

bool reminder_due(const QDateTime& reminder, const QDateTime& now) {
    if (!reminder.isValid())
        return false;
    const double days = date_interval_days(reminder, now);
    return days - kDaysAhead <= kDateTolerance && days + kDaysBack > kDateTolerance;
}

// The opening words and the words before the record number are matched literally by
// reminder_record_no; change them in both places.
QString reminder_line(const QString& document_number, const QDateTime& reminder, int record_no) {
    return QStringLiteral("文号: ") + document_number + QStringLiteral("   请于") +
           value_text(reminder) + QStringLiteral("查找该文件备忘录  序号:") +
           value_text(qint64(record_no)) + QStringLiteral("\r\n");
}

int reminder_record_no(QString line) {
    static const QString number_prefix = QStringLiteral("查找该文件备忘录  序号:");
    while (line.endsWith(QLatin1Char('\n')) || line.endsWith(QLatin1Char('\r')))
        line.chop(1);
    if (!line.startsWith(QStringLiteral("文号: ")))
        return 0;
    // The document number may hold anything; the sequence number is what ends the line.
    const qsizetype at = line.lastIndexOf(number_prefix);
    if (at < 0)
        return 0;
    const QStringView digits = QStringView(line).mid(at + number_prefix.size());
    bool ok = false;
    const int record_no = digits.toInt(&ok);
    // An empty rest already fails toInt, so front() is not reached for it. toInt would accept a
    // leading plus sign, hence the separate test.
    if (!ok || record_no < 1 || digits.front() == QLatin1Char('+'))
        return 0;
    return record_no;
}

QString reminder_guide() {
    return QStringLiteral("双击一行提醒（或点中后按回车）即显示该文件；"
                          "要浏览全部文件，请选“程序运行 > 刷新显示”。");
}

void scan_due_reminders(
    RecordDatabase& db, const QDateTime& now,
    const std::function<void(const QString&, const RecordDatabase::RecordKey&)>& on_line) {
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        const QDateTime reminder = db.read_date(reg::REMINDER);
        if (reminder_due(reminder, now))
            on_line(reminder_line(db.read_text(reg::NUMBER), reminder, db.record_number()),
                    db.record_key());
    }
}

} // namespace korvane
