#include "core/engine/RecordHistory.h"

namespace korvane {

namespace {

QString not_yet() {
    return QStringLiteral("回收站和修改记录尚未完成");
}

template <typename T> T failed() {
    T answer;
    answer.fail(not_yet());
    return answer;
}

} // namespace

bool RecordHistory::available() const {
    return false;
}

BinListing RecordHistory::bin_entries() {
    return failed<BinListing>();
}

BinRestore RecordHistory::restore(qint64, bool) {
    return failed<BinRestore>();
}

Outcome RecordHistory::remove_for_good(qint64) {
    return failed<Outcome>();
}

Outcome RecordHistory::empty_bin() {
    return failed<Outcome>();
}

Outcome RecordHistory::remove_expired(const QDateTime&, int, int* removed) {
    if (removed)
        *removed = 0;
    return failed<Outcome>();
}

HistoryListing RecordHistory::document_history(const RecordDatabase::RecordKey&) {
    return failed<HistoryListing>();
}

HistoryListing RecordHistory::recent_history(const HistoryFilter&) {
    return failed<HistoryListing>();
}

VersionValues RecordHistory::version_values(const RecordDatabase::RecordKey&, qint64) {
    return failed<VersionValues>();
}

Outcome RecordHistory::put_back_version(const RecordDatabase::RecordKey&, qint64) {
    return failed<Outcome>();
}

} // namespace korvane
