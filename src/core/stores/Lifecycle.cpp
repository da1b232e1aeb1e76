#include "core/stores/Lifecycle.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/pg/PgLayout.h"
#include "core/stores/RegisterServer.h"
#include "core/stores/SnapshotCopy.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvane {

bool take_daily_snapshot(const QDateTime& now, bool into_store) {
    SnapshotOptions options;
    options.folder = QDir::currentPath();
    options.now = now;
    options.into_store = into_store;
    return make_daily_snapshot(options).made();
}

bool first_use(const RegisterServer* server) {
    if (server) {
        // A failed read of the server gives false, so an error is not mistaken for a first use.
        const ServerFields stored = server_fields(*server->connection, QStringLiteral("daik"));
        return stored.ok() && stored.fields.isEmpty();
    }
    return !QFileInfo::exists(QStringLiteral("daik.zfq"));
}

void closing_sequence(RecordDatabase& db) {
    // The purge works on the current database, so it must come before the close.
    db.purge_deleted();
    db.close_all_databases();
    QFile::remove(QStringLiteral("qd.zfq"));
    QFile::remove(QStringLiteral("qd.edt"));
}

} // namespace korvane
