#include "SnapshotStorePaths.h"

#include "HotPaths.h"
#include "Workspace.h"

#include "core/engine/RecordDatabase.h"
#include "core/platform/FileTransfer.h"
#include "core/platform/Values.h"
#include "core/stores/SnapshotCopy.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/StoreSnapshot.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace korvane::bench {

namespace {

constexpr int kAdds = 50;
constexpr int kModifies = 20;
constexpr int kWorkingDays = 30;
const QDateTime kFirstDay(QDate(2026, 1, 5), QTime(8, 30));

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

QString line(const char* name, double ratio, double goal) {
    ratio = std::round(ratio * 100) / 100;
    return QStringLiteral("BENCH %1 ratio=%2 goal=%3 %4")
        .arg(QLatin1String(name))
        .arg(ratio, 0, 'f', 2)
        .arg(goal, 0, 'f', 2)
        .arg(ratio <= goal ? QStringLiteral("ok") : QStringLiteral("SLOW"));
}

// One working day: 50 documents added and 20 modified, as the editor stores them.
bool work_a_day(int day, int& next_record) {
    RecordDatabase db;
    if (!db.open_database(QStringLiteral("xdgj.zfq")))
        return false;
    for (int n = 0; n < kAdds; ++n) {
        if (!db.add_record(editor_values(++next_record)))
            return false;
    }
    const int count = db.record_count();
    for (int n = 0; n < kModifies; ++n) {
        const int record_no = 1 + int((qint64(day) * 7919 + qint64(n) * 1553) % count);
        db.go_to_record(record_no);
        if (!db.modify_record(editor_values(record_no + day)))
            return false;
    }
    return true;
}

// The pages of each file whose hash differs from the day before (or that are new).
std::vector<std::pair<int, std::vector<int>>> changed_pages(const SnapshotManifest& before,
                                                            const SnapshotManifest& after) {
    std::vector<std::pair<int, std::vector<int>>> files;
    for (const auto& [old_list, new_list] :
         {std::pair{&before.zfq, &after.zfq}, std::pair{&before.edt, &after.edt}}) {
        std::vector<int> pages;
        for (int page = 0; page < new_list->page_count(); ++page) {
            if (page >= old_list->page_count() || old_list->hash(page) != new_list->hash(page))
                pages.push_back(page);
        }
        files.emplace_back(new_list->page_size, std::move(pages));
    }
    return files;
}

// What a copy of exactly the changed pages costs: each read from the register and written
// to a file of its own, forced onto the disk.
double copy_changed_pages(const std::vector<std::pair<int, std::vector<int>>>& files) {
    return seconds_of([&] {
        const int out = ::open("changed-pages", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QByteArray page;
        const char* names[] = {"xdgj.zfq", "xdgj.edt"};
        for (size_t f = 0; f < files.size(); ++f) {
            const int in = ::open(names[f], O_RDONLY | O_CLOEXEC);
            page.resize(files[f].first);
            for (const int number : files[f].second) {
                if (::pread(in, page.data(), size_t(page.size()), off_t(number) * page.size()) >
                        0 &&
                    ::write(out, page.constData(), size_t(page.size())) < 0)
                    break;
            }
            ::close(in);
        }
        ::fsync(out);
        ::close(out);
    });
}

// The least a snapshot costs that keeps no record of the writes between days: every page of
// the pair read (to find the changed ones) and the changed pages copied.
double read_all_copy_changed(const std::vector<std::pair<int, std::vector<int>>>& files) {
    return seconds_of([&] {
        const int out = ::open("changed-pages", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        QByteArray piece(8 << 20, Qt::Uninitialized);
        const char* names[] = {"xdgj.zfq", "xdgj.edt"};
        for (size_t f = 0; f < files.size(); ++f) {
            const int in = ::open(names[f], O_RDONLY | O_CLOEXEC);
            const qint64 page = files[f].first;
            size_t next = 0;
            qint64 at = 0;
            for (ssize_t n = 0;
                 (n = ::pread(in, piece.data(), size_t(piece.size()), off_t(at))) > 0; at += n) {
                for (; next < files[f].second.size() && files[f].second[next] * page < at + n;
                     ++next) {
                    if (::write(out, piece.constData() + (files[f].second[next] * page - at),
                                size_t(page)) < 0)
                        break;
                }
            }
            ::close(in);
        }
        ::fsync(out);
        ::close(out);
    });
}

qint64 bytes_of(const std::vector<std::pair<int, std::vector<int>>>& files) {
    qint64 bytes = 0;
    for (const auto& [page_size, pages] : files)
        bytes += qint64(page_size) * qint64(pages.size());
    return bytes;
}

// Drops the files' pages from the cache (they are written out first), so that what is timed
// next reads them from the disk. A restore reads the store, which nothing else reads, while the
// benchmark's working days keep the register's own pages in the cache: timed as they lie, a
// rebuild read the disk and the plain copy the cache, and the line measured the cache.
void read_next_from_disk(const QStringList& paths) {
    ::sync();
    for (const QString& path : paths) {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

QStringList files_in(const QString& folder) {
    QStringList paths;
    for (const QFileInfo& file : QDir(folder).entryInfoList(QDir::Files))
        paths.append(file.filePath());
    return paths;
}

qint64 register_bytes() {
    return QFileInfo(QStringLiteral("xdgj.zfq")).size() +
           QFileInfo(QStringLiteral("xdgj.edt")).size();
}

} // namespace

QStringList measure_snapshot_store(Workspace& w, int repetitions) {
    QStringList lines;
    const QString previous = QDir::currentPath();
    const QString folder = QDir(w.options().data).filePath(QStringLiteral("snapshot-store"));
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder) || !QDir::setCurrent(folder)) {
        std::printf("snapshot store: cannot make %s\n", qPrintable(folder));
        return lines;
    }
    for (const char* name : {"xdgj.zfq", "xdgj.edt"}) {
        if (!copy_file_synced(w.work_file(QString::fromLatin1(name)), QString::fromLatin1(name))) {
            std::printf("snapshot store: cannot copy the register\n");
            QDir::setCurrent(previous);
            return lines;
        }
    }
    const SnapshotStore store(folder);
    SnapshotOptions options;
    options.folder = folder;
    options.into_store = true;
    auto take = [&](int day) {
        options.now = kFirstDay.addDays(day);
        return make_daily_snapshot(options);
    };
    bool ok = take(0).made();
    int next_record = w.options().records;
    qint64 full_copies = register_bytes();
    std::vector<double> bytes_ratio, bytes_goal, time_program, time_changed, time_read_all,
        time_check, restore_program, restore_plain;
    double restore_check = -1;
    for (int day = 1; ok && day < kWorkingDays; ++day) {
        ok = work_a_day(day, next_record);
        if (!ok)
            break;
        full_copies += register_bytes();
        settle_disk();
        const qint64 before = store.bytes_on_disk();
        SnapshotResult taken;
        const double seconds = seconds_of([&] { taken = take(day); });
        ok = taken.made();
        // The check of a share of the store that the program runs after the day, on the same
        // thread; nobody waits for it, so it is reported beside the day, not in it.
        const double checking = seconds_of([&] { check_store_share(options); });
        if (!ok || day > repetitions)
            continue;
        const std::vector<std::pair<int, std::vector<int>>> changed =
            changed_pages(*store.read_day(date_text(kFirstDay.addDays(day - 1))),
                          *store.read_day(date_text(kFirstDay.addDays(day))));
        const qint64 changed_bytes = std::max<qint64>(bytes_of(changed), 1);
        const qint64 growth = store.bytes_on_disk() - before;
        bytes_ratio.push_back(double(growth) / double(changed_bytes));
        bytes_goal.push_back(2.0 + 0.01 * double(register_bytes()) / double(changed_bytes));
        time_program.push_back(seconds);
        time_check.push_back(checking);
        settle_disk();
        time_changed.push_back(copy_changed_pages(changed));
        settle_disk();
        time_read_all.push_back(read_all_copy_changed(changed));
        std::printf("snapshot day %d: %lld bytes of changed pages (%zu + %zu pages), store grew "
                    "%lld bytes, %.3f s\n",
                    day, changed_bytes, changed[0].second.size(), changed[1].second.size(), growth,
                    seconds);

        // The day rebuilt from the store against a plain copy of the pair, both read from the
        // disk and forced onto it. The disk writes at a speed that depends on what was written and
        // removed just before, so each is measured twice, in the order program, baseline, baseline,
        // program.
        const auto rebuild = [&] {
            QDir().mkdir(QStringLiteral("rebuilt"));
            read_next_from_disk(files_in(store.packs_folder()) + files_in(store.days_folder()));
            restore_program.push_back(seconds_of([&] {
                ok = ok && store
                               .rebuild_day(date_text(kFirstDay.addDays(day)),
                                            QStringLiteral("rebuilt/xdgj.zfq"),
                                            QStringLiteral("rebuilt/xdgj.edt"))
                               .ok();
            }));
            // What the checks of a rebuilt pair cost before a restore may use it (the
            // integrity check of both files above all), once: reported beside the line.
            if (restore_check < 0) {
                const std::optional<SnapshotManifest> listed =
                    store.read_day(date_text(kFirstDay.addDays(day)));
                restore_check = seconds_of([&] {
                    ok = ok && listed &&
                         check_rebuilt_pair(QStringLiteral("rebuilt/xdgj.zfq"), *listed).ok();
                });
            }
            QDir(QStringLiteral("rebuilt")).removeRecursively();
        };
        const auto copy_pair = [&] {
            QDir().mkdir(QStringLiteral("plain"));
            read_next_from_disk({QStringLiteral("xdgj.zfq"), QStringLiteral("xdgj.edt")});
            restore_plain.push_back(seconds_of([&] {
                ok = ok &&
                     copy_file_synced(QStringLiteral("xdgj.zfq"),
                                      QStringLiteral("plain/xdgj.zfq")) &&
                     copy_file_synced(QStringLiteral("xdgj.edt"), QStringLiteral("plain/xdgj.edt"));
            }));
            QDir(QStringLiteral("plain")).removeRecursively();
        };
        rebuild();
        copy_pair();
        copy_pair();
        rebuild();
    }
    if (ok && !bytes_ratio.empty()) {
        lines.append(line("snapshot_day_bytes", median(bytes_ratio), median(bytes_goal)));
        lines.append(line("snapshot_day_time", median(time_program) / median(time_changed), 3.0));
        lines.append(
            line("snapshot_restore", median(restore_program) / median(restore_plain), 1.5));
        const double stored = double(store.bytes_on_disk());
        std::printf("snapshot_30_days: the store holds %.1f MB after %d working days, %.1f MB as "
                    "%d full copies (%.3f of them)\n",
                    stored / 1048576.0, kWorkingDays, double(full_copies) / 1048576.0, kWorkingDays,
                    stored / double(full_copies));
        std::printf("snapshot_day_time: %.3f s for the day, %.4f s to copy its changed pages, "
                    "%.3f s to read the pair whole and copy them (%.2f of that)\n",
                    median(time_program), median(time_changed), median(time_read_all),
                    median(time_program) / median(time_read_all));
        std::printf("snapshot_store_check: %.3f s to check the day's share of the store after "
                    "the day\n",
                    median(time_check));
        std::printf("snapshot_restore: %.3f s to rebuild a day, %.3f s to copy the pair; the "
                    "checks of the rebuilt pair take %.3f s more\n",
                    median(restore_program), median(restore_plain), restore_check);
    } else {
        std::printf("snapshot store: a step failed\n");
    }
    QDir::setCurrent(previous);
    QDir(folder).removeRecursively();
    return lines;
}

} // namespace korvane::bench
