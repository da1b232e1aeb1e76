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

Outcome remove_expired_from_bin(RecordDatabase& db, const QDateTime& now, int keep_days,
                                int* removed) {
    return RecordHistory(db).remove_expired(now, keep_days, removed);
}

} // namespace korvane
