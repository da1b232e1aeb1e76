#include "core/ocr/ScanTextView.h"

#include "core/engine/sqlite/SqlPair.h"
#include "core/ocr/ScanTextStore.h"
#include "core/ocr/ServerScanText.h"

#include <sqlite3.h>

namespace korvane {

namespace {

QString text_to_show(const QList<scan_text::Row>& rows, int slot) {
    for (const scan_text::Row& row : rows) {
        if (row.slot != slot)
            continue;
        if (row.status == scan_text::Failed)
            return QStringLiteral("（此影印文件无法识别：%1）").arg(row.note);
        const QString text =
            row.text.isEmpty() ? QStringLiteral("（此影印文件中没有识别出文字）") : row.text;
        // What was left out of a document of several pages is said before its text.
        return row.note.isEmpty() ? text : QStringLiteral("（注：%1）\n\n").arg(row.note) + text;
    }
    return QStringLiteral("（此影印文件的文字尚未识别）");
}

} // namespace

QString recognised_text_to_show(const QString& register_file, qint64 record_id, int slot) {
    if (record_id < 0)
        return {};
    const PairPaths paths = pair_paths(register_file);
    SqlConnection connection;
    if (!connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READONLY) ||
        !attach_database(connection, paths.edt, "edt", true))
        return {};
    sqlite3_busy_timeout(connection.handle(), 1000);
    return text_to_show(scan_text::rows_of(connection, record_id), slot);
}

QString recognised_text_to_show(PgConnection& server, const QString& alias, qint64 record_id,
                                int slot) {
    if (record_id < 0)
        return {};
    const scan_text::server::Rows read = scan_text::server::rows_of(server, alias, record_id);
    if (!read)
        return QStringLiteral("（登记簿服务器上此影印文件的文字读不出来：%1）").arg(read.problem());
    return text_to_show(read.rows, slot);
}

} // namespace korvane
