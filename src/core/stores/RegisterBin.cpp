#include "core/stores/RegisterBin.h"

#include "core/engine/RecordHistory.h"

namespace korvane {

namespace {

constexpr int kDefaultKeepDays = 30;

} // namespace

int bin_keep_days(const IniFile& settings) {
    const QString text =
        settings.read(QStringLiteral("回收站"), QStringLiteral("回收站.保留天数"), QString());
    bool number = false;
    const int days = text.trimmed().toInt(&number);
    return !number || days < 0 ? kDefaultKeepDays : days;
}

int history_keep_days(const IniFile& settings) {
    const QString text =
        settings.read(QStringLiteral("回收站"), QStringLiteral("修改记录.保留天数"), QString());
    bool number = false;
    const int days = text.trimmed().toInt(&number);
    return number && days > 0 ? days : 0;
}

Outcome keep_bin_and_history(RecordDatabase& db, const QDateTime& now, const IniFile& settings) {
    const Outcome bin = remove_expired_from_bin(db, now, bin_keep_days(settings));
    const Outcome history = RecordHistory(db).remove_old_history(now, history_keep_days(settings));
    return bin ? history : bin;
}

Outcome remove_expired_from_bin(RecordDatabase& db, const QDateTime& now, int keep_days,
                                int* removed) {
    return RecordHistory(db).remove_expired(now, keep_days, removed);
}

} // namespace korvane
