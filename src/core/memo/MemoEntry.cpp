#include "core/memo/MemoEntry.h"

#include "core/engine/RecordDatabase.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"

namespace korvane {

QString memo_refusal(RecordDatabase& db) {
    if (db.record_count() == 0 || db.at_end() || db.is_deleted())
        return QStringLiteral("请先在主窗口选定一份文件");
    return QString();
}

ReminderShown reminder_shown(const QDateTime& reminder) {
    if (!reminder.isValid())
        return {QStringLiteral("没有设提醒日期"), QString()};
    return {QStringLiteral("提醒日期"), reminder.date().toString(QStringLiteral("yyyyMMdd"))};
}

QString memo_shown_text(QString stored) {
    stored.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return stored;
}

QStringList memo_entry(const QString& memo, const QDateTime& now) {
    QString lines = memo;
    // Pairs are reduced first, or the next step would turn "\r\n" into "\r\r\n".
    lines.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    lines.replace(QLatin1Char('\n'), QLatin1String("\r\n"));
    return {lines, QStringLiteral("   "), date_text(now), QStringLiteral("\r\n")};
}

Outcome save_memo(RecordDatabase& db, const QString& memo, const QString& reminder,
                  const QDateTime& now) {
    // A reminder of blanks alone counts as none typed; with an empty memo too, nothing is written
    // and the save succeeds.
    const bool has_reminder = !reminder.trimmed().isEmpty();
    if (has_reminder && !date_text_readable(reminder))
        return Outcome::failure(
            QStringLiteral("无法识别提醒日期“%1”，请按20020101格式输入。").arg(reminder));
    // The reminder first: setting it again is harmless, so when the memo then fails to be
    // stored, saving again stores each once.
    if (has_reminder) {
        // Field numbers count from 1, so the list ends exactly at the reminder's field, and the
        // slots before it stay invalid variants.
        QList<QVariant> values(reg::REMINDER);
        values[reg::REMINDER - 1] = date_from_text(reminder);
        if (!db.modify_record(values))
            return Outcome::failure(QStringLiteral("提醒日期没有存入：%1").arg(db.last_error()));
    }
    if (!memo.isEmpty() && !db.append_to_field(reg::MEMO, memo_entry(memo, now)))
        return Outcome::failure(QStringLiteral("备忘录没有存入：%1").arg(db.last_error()));
    return {};
}

} // namespace korvane
