#include "stores/Lifecycle.h"

#include "platform/RecordDatabase.h"
#include "platform/Values.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

namespace korvane {

bool take_daily_snapshot(const QDateTime& now) {
    const QString day = date_text(now);
    if (!QFileInfo::exists(QStringLiteral("xdgj.zfq")) || day.isEmpty() || QFileInfo::exists(day))
        return false;

    // What an interrupted attempt left behind is no snapshot; it only takes room.
    const QString partial = QStringLiteral(".partial-");
    for (const QString& left : QDir::current().entryList({QStringLiteral("*") + partial + "*"},
                                                         QDir::Dirs | QDir::NoDotAndDotDot))
        QDir(left).removeRecursively();

    // Built under a temporary name in the same folder and renamed when complete. Copying
    // through the engine means a transaction that a crash left half-done is rolled back
    // first and never lands in the snapshot.
    QTemporaryDir building(QDir::current().filePath(day + partial + QStringLiteral("XXXXXX")));
    if (!building.isValid())
        return false;
    RecordDatabase source;
    const bool copied =
        source.open_database(QStringLiteral("xdgj.zfq")) &&
        source.copy_records_to(QDir(building.path()).filePath(QStringLiteral("xdgj.zfq")));
    source.close_all_databases();
    if (!copied || !QDir().rename(building.path(), day))
        return false;
    building.setAutoRemove(false);
    return true;
}

bool first_use() {
    return !QFileInfo::exists(QStringLiteral("daik.zfq"));
}

void closing_sequence(RecordDatabase& db) {
    db.purge_deleted();
    db.close_all_databases();
    QFile::remove(QStringLiteral("qd.zfq"));
    QFile::remove(QStringLiteral("qd.edt"));
}

} // namespace korvane
