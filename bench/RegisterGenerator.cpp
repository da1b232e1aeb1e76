#include "RegisterGenerator.h"

#include "RecordContent.h"

#include "core/engine/RecordDatabase.h"
#include "core/stores/Stores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>

namespace korvane::bench {

namespace {

// Bump when the generated documents change, so that cached registers are made again.
constexpr int GENERATOR_VERSION = 1;
// Records written per staging pair before it is appended to the register in one write.
constexpr int CHUNK_RECORDS = 2000;
constexpr int MEGABYTE = 1024 * 1024;

const QString kMarker = QStringLiteral("complete");
const QString kRegisterFile = QStringLiteral("xdgj.zfq");
// Serves both as the staging file's base name and as the alias by which the opened pair is
// addressed, so the two must stay equal.
const QString kChunkAlias = QStringLiteral("gen");

// A missing or unreadable marker gives an empty string, which equals no marker text, so the
// register is made again.
QString read_marker(const QString& folder) {
    QFile file(QDir(folder).filePath(kMarker));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

bool write_marker(const QString& folder, const QString& text) {
    QFile file(QDir(folder).filePath(kMarker));
    return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
}

QString plan_name(ScanPlan plan) {
    switch (plan) {
    case ScanPlan::Ordinary:
        return QStringLiteral("ordinary");
    case ScanPlan::None:
        return QStringLiteral("none");
    case ScanPlan::MegabyteEveryTenth:
        return QStringLiteral("megabyte-every-tenth");
    }
    return {};
}

// For 5000 records this gives "korvane-bench 1 records=5000 scans=ordinary"; any difference in the
// text makes the register out of date.
QString register_marker(int records, ScanPlan plan) {
    return QStringLiteral("korvane-bench %1 records=%2 scans=%3")
        .arg(GENERATOR_VERSION)
        .arg(records)
        .arg(plan_name(plan));
}

// Staging pairs are written record by record, one durable write each: in memory (/dev/shm)
// that costs nothing, and the register itself then takes them in one append each.
std::unique_ptr<QTemporaryDir> staging_folder(const QString& fallback) {
    const QString shm = QStringLiteral("/dev/shm");
    const QString base = QFileInfo(shm).isWritable() ? shm : fallback;
    auto dir = std::make_unique<QTemporaryDir>(base + QStringLiteral("/korvane-bench-XXXXXX"));
    return dir->isValid() ? std::move(dir) : nullptr;
}

// The part folder is renamed into place only once complete.
bool start_part(const QString& folder, QString& part, QString* error) {
    part = folder + QStringLiteral(".part");
    QDir(part).removeRecursively();
    // The rename in finish_part() fails when the target exists, so the outdated folder goes first.
    // From here until the end there is no register under that name.
    QDir(folder).removeRecursively();
    if (QDir().mkpath(part))
        return true;
    if (error)
        *error = QStringLiteral("cannot create %1").arg(part);
    return false;
}

bool finish_part(const QString& part, const QString& folder, const QString& marker) {
    // The marker is written before the rename, and a failed write prevents it, so the final name
    // does not appear without a marker.
    return write_marker(part, marker) && QDir().rename(part, folder);
}

void add_scans(const RecordContent& content, int record_no, ScanPlan plan,
               QList<QVariant>& values) {
    if (plan == ScanPlan::MegabyteEveryTenth) {
        // Records 10, 20, 30 and so on get one scan in the first slot; the rest stay without.
        if (record_no % 10 == 0)
            values[reg::SCAN1 - 1] = content.scan_bytes(record_no, 1, MEGABYTE);
        return;
    }
    if (plan != ScanPlan::Ordinary)
        return;
    const int count = content.scan_count(record_no);
    for (int slot = 1; slot <= count; ++slot)
        values[reg::scan_field(slot) - 1] =
            content.scan_bytes(record_no, slot, content.scan_size(record_no, slot));
}

bool fail(QString* error, const QString& what, const RecordDatabase& db) {
    if (error)
        *error = what + QStringLiteral(": ") + db.last_error();
    return false;
}

} // namespace

bool ensure_register(const QString& folder, int records, ScanPlan plan, QString* error) {
    const QString marker = register_marker(records, plan);
    if (read_marker(folder) == marker)
        return true;
    QString part;
    if (!start_part(folder, part, error))
        return false;
    const auto staging = staging_folder(part);
    if (!staging) {
        if (error)
            *error = QStringLiteral("cannot create a staging folder");
        return false;
    }
    std::fprintf(stderr, "generating %d records (%s scans) in %s\n", records,
                 qPrintable(plan_name(plan)), qPrintable(folder));

    RecordDatabase db;
    const QString target = QDir(part).filePath(kRegisterFile);
    const QString chunk = QDir(staging->path()).filePath(kChunkAlias + QStringLiteral(".zfq"));
    if (!db.create_database(target, register_layout()) || !db.open_database(target))
        return fail(error, QStringLiteral("creating the register"), db);
    // Kept because add_record() has to go to the staging pair opened later, while
    // append_records_from() needs the register current again.
    const QString alias = db.current_alias();
    const RecordContent content;
    for (int first = 1; first <= records; first += CHUNK_RECORDS) {
        // The last chunk may be short: 4500 records go as 1 to 2000, 2001 to 4000 and 4001 to
        // 4500.
        const int last = std::min(records, first + CHUNK_RECORDS - 1);
        if (!db.create_database(chunk, register_layout()) || !db.open_database(chunk))
            return fail(error, QStringLiteral("creating a staging pair"), db);
        for (int no = first; no <= last; ++no) {
            QList<QVariant> values = content.record(no);
            add_scans(content, no, plan, values);
            if (!db.add_record(values))
                return fail(error, QStringLiteral("adding record %1").arg(no), db);
        }
        db.set_current_database(alias);
        if (!db.append_records_from(kChunkAlias))
            return fail(error, QStringLiteral("appending records %1 to %2").arg(first).arg(last),
                        db);
        // The next round creates and opens a pair under the same path and alias, so this one has
        // to be closed first.
        db.close_database(kChunkAlias);
        std::fprintf(stderr, "  %d of %d\n", last, records);
    }
    // Closed before finish_part(), so the files are no longer in use when the folder is marked and
    // moved.
    db.close_all_databases();
    if (!finish_part(part, folder, marker)) {
        if (error)
            *error = QStringLiteral("cannot finish %1").arg(folder);
        return false;
    }
    return true;
}

bool ensure_old_register(const QString& folder, const QString& source_folder, QString* error) {
    constexpr int OLD_FIELD_COUNT = 14;
    const QString marker =
        QStringLiteral("old-layout %1 of: %2").arg(OLD_FIELD_COUNT).arg(read_marker(source_folder));
    if (read_marker(folder) == marker)
        return true;
    QString part;
    if (!start_part(folder, part, error))
        return false;
    std::fprintf(stderr, "writing the %d-field register in %s\n", OLD_FIELD_COUNT,
                 qPrintable(folder));
    // Written under another name first: the source is open under the register's alias.
    const QString staged = QDir(part).filePath(QStringLiteral("old.zfq"));
    RecordDatabase db;
    // The steps stop at the first failure. The staged pair is opened last, after the source, so
    // that it is the current one and receives the records from "xdgj".
    if (!db.create_database(staged, register_layout().mid(0, OLD_FIELD_COUNT)) ||
        !db.open_database(QDir(source_folder).filePath(kRegisterFile)) ||
        !db.open_database(staged) || !db.append_records_from(QStringLiteral("xdgj")))
        return fail(error, QStringLiteral("writing the old layout"), db);
    db.close_all_databases();
    const QDir dir(part);
    // Both halves of the pair must change name, and only after the databases are closed; the
    // marker comes last.
    if (!QFile::rename(dir.filePath(QStringLiteral("old.zfq")), dir.filePath(kRegisterFile)) ||
        !QFile::rename(dir.filePath(QStringLiteral("old.edt")),
                       dir.filePath(QStringLiteral("xdgj.edt"))) ||
        !finish_part(part, folder, marker)) {
        if (error)
            *error = QStringLiteral("cannot finish %1").arg(folder);
        return false;
    }
    return true;
}

} // namespace korvane::bench
