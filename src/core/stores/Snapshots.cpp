#include "core/stores/Snapshots.h"

#include "core/ocr/ScanTextCopy.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/pg/PgTransfer.h"
#include "core/engine/sqlite/RecordFile.h"
#include "core/platform/FileTransfer.h"
#include "core/platform/IniFile.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"
#include "core/stores/RegisterImport.h"
#include "core/stores/RegisterServer.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/Stores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace korvane {

namespace {

const QString kZfq = reg::zfq_file();
const QString kEdt = reg::edt_file();
const QString kBeforeRestore = QStringLiteral(" 恢复前 ");
// What a snapshot being written is called until it is complete; the daily snapshot clears
// such leftovers of a crash.
const QString kPartial = reg::kPartial;

// The day whose date_text is exactly `text`: other spellings date_from_text reads
// ("2026-12-13") are not a snapshot's name.
std::optional<QDate> day_of(const QString& text) {
    const QDateTime value = date_from_text(text);
    if (!value.isValid() || date_text(value) != text)
        return std::nullopt;
    return value.date();
}

bool holds_pair(const QString& folder) {
    const QDir dir(folder);
    return QFileInfo(dir.filePath(kZfq)).isFile() && QFileInfo(dir.filePath(kEdt)).isFile();
}

// The snapshot folders holding both files, with when each was taken.
QList<std::pair<QString, QDateTime>> snapshot_folders() {
    QList<std::pair<QString, QDateTime>> found;
    for (const QString& name : QDir::current().entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<QDateTime> taken = snapshot_taken(name);
        if (taken && holds_pair(name))
            found.append({name, *taken});
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.second != b.second ? a.second > b.second : a.first > b.first;
    });
    return found;
}

SnapshotInfo describe(const QString& name, const QDateTime& taken, bool every_page = false) {
    SnapshotInfo info;
    info.folder = name;
    info.taken = taken;
    info.before_restore = name.contains(kBeforeRestore);
    const QDir dir(name);
    info.bytes = QFileInfo(dir.filePath(kZfq)).size() + QFileInfo(dir.filePath(kEdt)).size();
    const RecordFile::Opened opened = RecordFile::open(dir.filePath(kZfq));
    if (!opened) {
        info.problem = opened.problem();
        return info;
    }
    const RecordFile* file = opened.file.get();
    // Whatever the restore (which goes through the floppy import) would refuse is refused here.
    if (!register_layout_problem(file->fields()).isEmpty()) {
        info.problem = QStringLiteral("快照“%1”中的文件不是登记簿").arg(name);
        return info;
    }
    // Restoring reads it whole anyway: a damaged page is found before anything is changed.
    if (every_page) {
        if (const Outcome checked = file->check_pages(); !checked) {
            info.problem =
                QStringLiteral("快照“%1”已损坏，不能恢复：%2").arg(name, checked.problem());
            return info;
        }
    }
    info.usable = true;
    info.documents = file->record_count();
    return info;
}

// Removes the snapshot's files (and journals of them) and then the folder if that left it
// empty: whatever else someone put there is not the program's to remove.
bool remove_snapshot(const QString& name) {
    QDir dir(name);
    const QStringList own = dir.entryList({kZfq + QLatin1Char('*'), kEdt + QLatin1Char('*')},
                                          QDir::Files | QDir::Hidden | QDir::System);
    bool removed = true;
    for (const QString& file : own)
        removed = dir.remove(file) && removed;
    QDir().rmdir(name);
    return removed;
}

// Copies the open register into a new snapshot folder of that name, made complete under a
// temporary name first so that no half-written copy ever carries a snapshot's name.
// A server's register is copied from one consistent read of it, as the engine copies it, with
// the progress told.
Outcome save_register_as(RecordDatabase& db, const QString& name, const RegisterServer* server,
                         const TransferProgress& progress) {
    QTemporaryDir building(QDir::current().filePath(name + kPartial + QStringLiteral("XXXXXX")));
    if (!building.isValid())
        return Outcome::failure(building.errorString());
    const QString copy = QDir(building.path()).filePath(kZfq);
    if (server) {
        if (const Outcome copied =
                copy_server_to_pair(*server->connection, kZfq.chopped(4), copy, true, progress);
            !copied)
            return copied;
    } else if (!db.copy_records_to(copy)) {
        return Outcome::failure(db.last_error());
    }
    // A server's register has no recognised text; a local one's goes along.
    if (const QString file = db.current_file(); !file.isEmpty()) {
        if (const Outcome carried = scan_text::carry_scan_text(file, copy); !carried)
            return carried;
    }
    if (!QDir().rename(building.path(), name))
        return Outcome::failure(QStringLiteral("无法建立文件夹“%1”").arg(name));
    building.setAutoRemove(false);
    sync_folder(QDir::currentPath());
    return {};
}

QString store_day_id(const QString& day) {
    return SNAPSHOT_STORE_NAME + QLatin1Char('/') + day;
}

// The days of the snapshot store as the listing shows them. Only each list's first lines are
// read, as a folder's files are only opened: a list cut short shows at once, while damage
// inside a list or a pack is found by the restore, which checks every hash before anything
// is replaced.
QList<SnapshotInfo> list_store_days() {
    QList<SnapshotInfo> list;
    const SnapshotStore store(QDir::currentPath());
    for (const QString& day : store.days()) {
        const std::optional<QDate> date = day_of(day);
        if (!date)
            continue;
        SnapshotInfo info;
        info.folder = store_day_id(day);
        info.in_store = true;
        info.taken = date->startOfDay();
        QString problem;
        if (const std::optional<SnapshotManifest> manifest = store.read_day_head(day, &problem)) {
            info.documents = manifest->documents;
            info.bytes = manifest->bytes();
            info.usable = true;
        } else {
            info.problem = QStringLiteral("快照 %1 不能恢复：%2").arg(day, problem);
        }
        list.append(info);
    }
    return list;
}

} // namespace

QString SnapshotInfo::label() const {
    if (!before_restore)
        return date_text(taken);
    return date_text(taken) + QLatin1Char(' ') + taken.time().toString(QStringLiteral("HH:mm:ss")) +
           QStringLiteral(" 恢复前");
}

std::optional<QDateTime> snapshot_taken(const QString& folder_name) {
    if (const std::optional<QDate> day = day_of(folder_name))
        return day->startOfDay();
    static const QRegularExpression before(QStringLiteral("^(.+) 恢复前 (\\d{6})(?:-\\d+)?$"));
    const QRegularExpressionMatch m = before.match(folder_name);
    if (!m.hasMatch())
        return std::nullopt;
    const std::optional<QDate> day = day_of(m.captured(1));
    const QTime time = QTime::fromString(m.captured(2), QStringLiteral("HHmmss"));
    if (!day || !time.isValid())
        return std::nullopt;
    return QDateTime(*day, time);
}

QString before_restore_folder_name(const QDateTime& now) {
    const QString name = date_text(now) + kBeforeRestore + now.toString(QStringLiteral("HHmmss"));
    // Two restores within one second must not write into one folder.
    QString free = name;
    for (int n = 2; QFileInfo::exists(free); ++n)
        free = name + QStringLiteral("-%1").arg(n);
    return free;
}

QList<SnapshotInfo> list_snapshots() {
    QList<SnapshotInfo> list;
    for (const auto& [name, taken] : snapshot_folders())
        list.append(describe(name, taken));
    list.append(list_store_days());
    std::stable_sort(list.begin(), list.end(), [](const SnapshotInfo& a, const SnapshotInfo& b) {
        return a.taken > b.taken;
    });
    return list;
}

QList<QDateTime> snapshots_to_keep(const QList<QDateTime>& taken, const QDate& today,
                                   int keep_days) {
    if (keep_days <= 0)
        return taken;
    // The first snapshot of each month, by year and month.
    QHash<int, QDateTime> first_of_month;
    for (const QDateTime& t : taken) {
        const int month = t.date().year() * 12 + t.date().month();
        auto it = first_of_month.find(month);
        if (it == first_of_month.end() || t < *it)
            first_of_month.insert(month, t);
    }
    QList<QDateTime> kept;
    for (const QDateTime& t : taken) {
        const bool recent = t.date().daysTo(today) < keep_days;
        const int month = t.date().year() * 12 + t.date().month();
        if (recent || first_of_month.value(month) == t)
            kept.append(t);
    }
    return kept;
}

int snapshot_keep_days(const IniFile& settings) {
    return std::max(0,
                    settings.read_int(QStringLiteral("快照"), QStringLiteral("快照.保留天数"), 0));
}

int prune_snapshots(const QDate& today, int keep_days) {
    if (keep_days <= 0)
        return 0;
    const auto folders = snapshot_folders();
    const SnapshotStore store(QDir::currentPath());
    QList<std::pair<QString, QDateTime>> store_days;
    for (const QString& day : store.days()) {
        if (const std::optional<QDate> date = day_of(day))
            store_days.append({day, date->startOfDay()});
    }
    QList<QDateTime> taken;
    for (const auto& folder : folders + store_days)
        taken.append(folder.second);
    const QList<QDateTime> kept = snapshots_to_keep(taken, today, keep_days);
    const QSet<QDateTime> keep(kept.cbegin(), kept.cend());
    int removed = 0;
    for (const auto& [name, when] : folders) {
        if (!keep.contains(when) && remove_snapshot(name))
            ++removed;
    }
    // A day's list goes first; then the pages no day holds any more.
    QStringList old_days;
    for (const auto& [day, when] : store_days) {
        if (!keep.contains(when))
            old_days.append(day);
    }
    removed += store.remove_days(old_days);
    if (removed > 0)
        sync_folder(QDir::currentPath());
    return removed;
}

namespace {

// Keeps the register as it is now in a snapshot folder of its own, then replaces it by the
// pair in `folder`; the snapshot goes again when the register stayed as it was.
RestoreOutcome replace_keeping_copy(RecordDatabase& db, const QString& folder, const QDateTime& now,
                                    const RegisterServer* server,
                                    const TransferProgress& progress) {
    RestoreOutcome outcome;
    if (db.current_alias() != reg::kAlias) {
        outcome.fail(QStringLiteral("登记簿没有打开，无法先保存当前资料"));
        return outcome;
    }
    // The copy is read first, then the records written: the progress told as one.
    const auto part = [&progress](int from, int to) -> TransferProgress {
        if (!progress)
            return {};
        return [&progress, from, to](int percent) { progress(from + percent * (to - from) / 100); };
    };
    const QString kept = before_restore_folder_name(now);
    if (const Outcome saved = save_register_as(db, kept, server, part(0, 30)); !saved) {
        outcome.fail(
            QStringLiteral("无法先保存当前资料，什么也没有改动。\n%1").arg(saved.problem()));
        return outcome;
    }
    // The import reads the pair into the working folder, checks it through the engine,
    // writes the incoming pair from it and swaps it in; the pair's own files are only read.
    const RegisterImported imported =
        import_register(db, folder, server, part(30, 100),
                        QStringLiteral("恢复快照：%1").arg(QFileInfo(folder).fileName()));
    if (!imported && !imported.replaced) {
        // The register is as it was, so the copy just made of it is nothing new.
        QDir(kept).removeRecursively();
        sync_folder(QDir::currentPath());
        outcome.fail(imported.problem());
        return outcome;
    }
    outcome.kept_folder = kept;
    if (!imported) {
        outcome.fail(imported.problem());
        return outcome;
    }
    outcome.documents = db.record_count();
    return outcome;
}

} // namespace

RestoreOutcome keep_register_before(RecordDatabase& db, const QDateTime& now,
                                    const RegisterServer* server,
                                    const TransferProgress& progress) {
    RestoreOutcome outcome;
    if (db.current_alias() != QString(reg::kAlias)) {
        outcome.fail(QStringLiteral("登记簿没有打开，无法先保存当前资料"));
        return outcome;
    }
    const QString kept = before_restore_folder_name(now);
    if (const Outcome saved = save_register_as(db, kept, server, progress); !saved) {
        outcome.fail(saved.problem());
        return outcome;
    }
    outcome.kept_folder = kept;
    outcome.documents = db.record_count();
    return outcome;
}

void drop_kept_register(const QString& folder) {
    if (folder.isEmpty() || !snapshot_taken(folder))
        return;
    QDir(folder).removeRecursively();
    sync_folder(QDir::currentPath());
}

Outcome rebuild_snapshot_day(const QString& day, const QString& folder) {
    const SnapshotStore store(QDir::currentPath());
    QString problem;
    const std::optional<SnapshotManifest> manifest = store.read_day(day, &problem);
    if (!manifest)
        return Outcome::failure(QStringLiteral("快照 %1 不能恢复：%2").arg(day, problem));
    const QDir target(folder);
    const QString zfq = target.filePath(kZfq);
    const QString edt = target.filePath(kEdt);
    if (const Outcome rebuilt = store.rebuild_day(day, zfq, edt); !rebuilt)
        return rebuilt;
    if (const Outcome checked = check_rebuilt_pair(zfq, *manifest); !checked) {
        QFile::remove(zfq);
        QFile::remove(edt);
        return checked;
    }
    return {};
}

RestoreOutcome import_floppy(RecordDatabase& db, const QString& floppy_folder, const QDateTime& now,
                             const RegisterServer* server, const TransferProgress& progress) {
    if (server)
        return replace_keeping_copy(db, floppy_folder, now, server, progress);
    RestoreOutcome outcome;
    if (const RegisterImported imported = import_register(db, floppy_folder); !imported)
        outcome.fail(imported.problem());
    else
        outcome.documents = db.record_count();
    return outcome;
}

RestoreOutcome restore_snapshot(RecordDatabase& db, const QString& folder, const QDateTime& now,
                                const RegisterServer* server, const TransferProgress& progress) {
    RestoreOutcome outcome;
    if (folder.startsWith(SNAPSHOT_STORE_NAME + QLatin1Char('/'))) {
        // A day of the store is rebuilt as a pair of its own beside the register, checked
        // whole, and only then restored the way a folder is; the rebuilt pair goes again.
        const QString day = folder.mid(SNAPSHOT_STORE_NAME.size() + 1);
        QTemporaryDir building(QDir::current().filePath(day + kPartial + QStringLiteral("XXXXXX")));
        if (!building.isValid()) {
            outcome.fail(building.errorString());
            return outcome;
        }
        if (const Outcome rebuilt = rebuild_snapshot_day(day, building.path()); !rebuilt) {
            outcome.fail(rebuilt.problem());
            return outcome;
        }
        return replace_keeping_copy(db, building.path(), now, server, progress);
    }
    const QString name = QFileInfo(folder).fileName();
    const std::optional<QDateTime> taken = snapshot_taken(name);
    if (!taken || !holds_pair(folder)) {
        outcome.fail(QStringLiteral("“%1”不是快照文件夹").arg(name));
        return outcome;
    }
    const SnapshotInfo info = describe(folder, *taken, true);
    if (!info.usable) {
        outcome.fail(info.problem);
        return outcome;
    }
    // The present register is kept first, whole, so that whatever follows can be undone.
    return replace_keeping_copy(db, folder, now, server, progress);
}

} // namespace korvane
