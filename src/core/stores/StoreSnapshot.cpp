#include "core/stores/StoreSnapshot.h"

#include "core/engine/sqlite/SqlStatement.h"
#include "core/engine/sqlite/WriteLog.h"
#include "core/platform/FileTransfer.h"
#include "core/platform/InstanceLock.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"
#include "core/stores/SnapshotDayWriter.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/Snapshots.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace korvane {

namespace {

constexpr int kBusyPauseMs = 10;

QString megabytes(qint64 bytes) {
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'f', 1) + QStringLiteral(" MB");
}

bool stopped(const SnapshotOptions& options) {
    return options.stop && options.stop->load();
}

bool busy(SqlConnection& connection) {
    const int code = sqlite3_errcode(connection.handle()) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// Takes the read locks of both files until COMMIT; tries again while saves keep them.
bool begin_reading(SqlConnection& source, const SnapshotOptions& options) {
    for (;;) {
        qint64 ignored = 0;
        if (source.exec("BEGIN") && single_int(source, "SELECT count(*) FROM main.pair", ignored) &&
            single_int(source, "SELECT count(*) FROM edt.pair", ignored))
            return true;
        const bool retry = busy(source);
        source.exec("ROLLBACK");
        if (!retry || stopped(options))
            return false;
        sqlite3_sleep(kBusyPauseMs);
    }
}

// Commits of other connections to each file, as SQLite numbers them for this one.
bool data_versions(SqlConnection& source, std::pair<qint64, qint64>& versions) {
    return single_int(source, "PRAGMA main.data_version", versions.first) &&
           single_int(source, "PRAGMA edt.data_version", versions.second);
}

// One file of the register, read through the file object SQLite itself reads it with.
struct LiveFile {
    const char* schema = "main";
    QString path;
    sqlite3_file* file = nullptr;
    int page_size = 0;
    int pages = 0;
};

// The state of one file of the pair as the day's list records it.
DatabaseFileState recorded_state(const SnapshotManifest& m, bool zfq) {
    DatabaseFileState state;
    state.counter = zfq ? m.zfq_counter : m.edt_counter;
    state.size = zfq ? m.zfq_size : m.edt_size;
    state.inode = zfq ? m.zfq_inode : m.edt_inode;
    state.modified_ns = zfq ? m.zfq_modified_ns : m.edt_modified_ns;
    if (state.inode == 0)
        state.size = -1; // a list from before the write logs: not known
    return state;
}

bool read_pages(const LiveFile& live, int first, int count, QByteArray& into) {
    into.resize(qsizetype(count) * live.page_size);
    return live.file->pMethods->xRead(live.file, into.data(), int(into.size()),
                                      sqlite3_int64(first) * live.page_size) == SQLITE_OK;
}

// Unknown: the write logs cannot tell what changed since the newest day.
enum class Round { Done, Changed, Failed, Stopped, Unknown };

class StoreReader {
public:
    StoreReader(SqlConnection& source, const SnapshotOptions& options)
        : m_source(source)
        , m_options(options) {}

    // What the register holds now, under one read lock: page sizes and counts, pair
    // identity, documents and the header counters; leaves the read lock held.
    bool look(SnapshotManifest& manifest, LiveFile& zfq, LiveFile& edt) {
        zfq.schema = "main";
        edt.schema = "edt";
        zfq.path = QDir(m_options.folder).filePath(reg::zfq_file());
        edt.path = QDir(m_options.folder).filePath(reg::edt_file());
        if (!begin_reading(m_source, m_options) || !data_versions(m_source, m_before))
            return false;
        for (LiveFile* live : {&zfq, &edt}) {
            qint64 page_size = 0, pages = 0;
            if (!single_int(m_source, QByteArray("PRAGMA ") + live->schema + ".page_size",
                            page_size) ||
                !single_int(m_source, QByteArray("PRAGMA ") + live->schema + ".page_count",
                            pages) ||
                sqlite3_file_control(m_source.handle(), live->schema, SQLITE_FCNTL_FILE_POINTER,
                                     &live->file) != SQLITE_OK ||
                !live->file || !live->file->pMethods)
                return false;
            live->page_size = int(page_size);
            live->pages = int(pages);
        }
        SqlStatement pair(m_source.handle(), "SELECT id FROM main.pair");
        qint64 documents = 0;
        if (!pair.ok() || !pair.next_row() ||
            !single_int(m_source, "SELECT count(*) FROM main.records", documents))
            return false;
        manifest.pair_id = pair.column_bytes(0);
        manifest.documents = int(documents);
        QByteArray head;
        for (LiveFile* live : {&zfq, &edt}) {
            if (!read_pages(*live, 0, 1, head))
                return false;
            const quint32 counter = qFromBigEndian<quint32>(head.constData() + 24);
            const qint64 size = qint64(live->page_size) * live->pages;
            (live == &zfq ? manifest.zfq_counter : manifest.edt_counter) = counter;
            (live == &zfq ? manifest.zfq_size : manifest.edt_size) = size;
            // The path names the file SQLite has open unless it was replaced meanwhile; then
            // the inode differs from every log entry and nothing is taken from the log.
            const DatabaseFileState state = database_file_state(live->path, counter);
            const bool whole = state.size == size;
            (live == &zfq ? manifest.zfq_inode : manifest.edt_inode) = whole ? state.inode : 0;
            (live == &zfq ? manifest.zfq_modified_ns : manifest.edt_modified_ns) =
                whole ? state.modified_ns : 0;
        }
        return true;
    }

    // Under the read lock of both files: the write logs start again from the day's state.
    void restart_logs(const SnapshotManifest& manifest) {
        if (!begin_reading(m_source, m_options))
            return;
        restart_write_log(QDir(m_options.folder).filePath(reg::zfq_file()),
                          recorded_state(manifest, true));
        restart_write_log(QDir(m_options.folder).filePath(reg::edt_file()),
                          recorded_state(manifest, false));
        m_source.exec("COMMIT");
    }

    // One round that reads only the pages the write logs name since the newest day (and the
    // pages that day holds but the store no longer has sound); every other page's hash is the
    // newest day's. Unknown when the logs cannot say.
    // `pages`: the store's index, or none when the newest day's pages are known to be held.
    // The newest day's list may have pieces unread (ListPiece): only those that hold a page
    // read again are read, from `store`.
    Round read_written(bool holding, const SnapshotStore& store, const SnapshotManifest& newest,
                       const PageIndex* pages, SnapshotManifest& manifest, DayWriter& writer) {
        LiveFile zfq, edt;
        if (!look(manifest, zfq, edt)) {
            const bool retry = busy(m_source) && !stopped(m_options);
            m_source.exec("ROLLBACK");
            return retry ? Round::Changed : fail(m_source.error());
        }
        struct Plan {
            LiveFile* live;
            SnapshotFileList* list;
            std::vector<int> pages;
        };
        Plan plans[] = {{&zfq, &manifest.zfq, {}}, {&edt, &manifest.edt, {}}};
        qint64 total = 0;
        for (Plan& plan : plans) {
            const bool is_zfq = plan.live == &zfq;
            const SnapshotFileList& old = is_zfq ? newest.zfq : newest.edt;
            const int size = plan.live->page_size;
            const std::optional<QList<WrittenRange>> written = written_since(
                plan.live->path, recorded_state(newest, is_zfq), recorded_state(manifest, is_zfq));
            if (!written || old.page_size != size || size <= 0)
                return end(true, Round::Unknown);
            std::vector<char> read(size_t(plan.live->pages), 0);
            read[0] = 1; // the header, whatever the log says
            for (const WrittenRange& range : *written) {
                const qint64 last = std::min<qint64>((range.end - 1) / size, plan.live->pages - 1);
                for (qint64 page = range.start / size; page <= last; ++page)
                    read[size_t(page)] = 1;
            }
            const int kept = std::min(old.page_count(), plan.live->pages);
            for (int page = kept; page < plan.live->pages; ++page)
                read[size_t(page)] = 1;
            // A page whose stored copy is gone or was found damaged is read again.
            for (int page = 0; pages && page < kept; ++page) {
                if (!read[size_t(page)] &&
                    !pages->contains(QByteArray::fromRawData(old.hashes.constData() +
                                                                 qsizetype(page) * PAGE_HASH_BYTES,
                                                             PAGE_HASH_BYTES)))
                    read[size_t(page)] = 1;
            }
            plan.list->page_size = size;
            plan.list->hashes = old.hashes.left(qsizetype(kept) * PAGE_HASH_BYTES);
            plan.list->hashes.resize(qsizetype(plan.live->pages) * PAGE_HASH_BYTES, '\0');
            take_over_pieces(store, old, read, pages, *plan.list);
            for (int page = 0; page < plan.live->pages; ++page) {
                if (read[size_t(page)])
                    plan.pages.push_back(page);
            }
            total += qint64(plan.pages.size());
        }
        // Most of the register changed (a VACUUM, an import): reading it whole is as cheap.
        if (total * 2 > qint64(zfq.pages) + edt.pages)
            return end(true, Round::Unknown);
        if (!holding)
            m_source.exec("COMMIT");
        qint64 done = 0;
        QByteArray piece, hashes;
        for (Plan& plan : plans) {
            const int size = plan.live->page_size;
            for (size_t first = 0; first < plan.pages.size();
                 first += size_t(m_options.pages_per_step)) {
                if (stopped(m_options))
                    return end(holding, Round::Stopped);
                const size_t count =
                    std::min(plan.pages.size() - first, size_t(m_options.pages_per_step));
                if (const std::optional<Round> cut = begin_step(holding))
                    return *cut;
                piece.resize(qsizetype(count) * size);
                bool read = true;
                // Pages that lie one after the other in the file are read at once.
                for (size_t i = 0; read && i < count;) {
                    size_t run = 1;
                    while (i + run < count &&
                           plan.pages[first + i + run] == plan.pages[first + i] + int(run))
                        ++run;
                    read = plan.live->file->pMethods->xRead(
                               plan.live->file, piece.data() + qsizetype(i) * size, int(run) * size,
                               sqlite3_int64(plan.pages[first + i]) * size) == SQLITE_OK;
                    i += run;
                }
                if (!holding)
                    m_source.exec("COMMIT");
                if (!read)
                    return end(holding, fail(QStringLiteral("读取登记簿失败")));
                if (const Outcome stored =
                        writer.store(piece.constData(), int(count), size, hashes);
                    !stored)
                    return end(holding, fail(stored.problem()));
                for (size_t i = 0; i < count; ++i)
                    std::memcpy(plan.list->hashes.data() +
                                    qsizetype(plan.pages[first + i]) * PAGE_HASH_BYTES,
                                hashes.constData() + qsizetype(i) * PAGE_HASH_BYTES,
                                PAGE_HASH_BYTES);
                done += qint64(count);
                if (m_options.progress)
                    m_options.progress(int(done * 100 / std::max<qint64>(total, 1)));
            }
        }
        m_pages_read = total;
        return end(holding, Round::Done);
    }

    qint64 pages_read() const { return m_pages_read; }

    // The new list takes over the pieces of the old one that hold no page read again, unread;
    // the others are read from the store, to be written anew with the pages read. A piece
    // that cannot be read has all its pages read from the register.
    static void take_over_pieces(const SnapshotStore& store, const SnapshotFileList& old,
                                 std::vector<char>& read, const PageIndex* pages,
                                 SnapshotFileList& list) {
        if (old.pieces.isEmpty())
            return; // a list from before the pieces: written whole
        const int total = int(read.size());
        list.pieces = old.pieces.mid(0, std::min<qsizetype>(old.pieces.size(), list.piece_count()));
        QList<int> touched;
        for (int n = 0; n < list.pieces.size(); ++n) {
            const int first = n * LIST_PIECE_PAGES;
            const int last = std::min(first + LIST_PIECE_PAGES, total);
            // A piece cut short (the file shrank) is written anew too.
            bool changed = last - first != old.piece_length(n) / PAGE_HASH_BYTES;
            for (int page = first; !changed && page < last; ++page)
                changed = read[size_t(page)] != 0;
            if (changed && list.pieces[n].unread)
                touched.append(n);
        }
        // Read into the new list, on a few threads; a piece whose pages are more or fewer in
        // the new list (its file grew or shrank) is read as the old list holds it.
        QList<int> same, resized;
        for (const int n : std::as_const(touched))
            (old.piece_length(n) == list.piece_length(n) ? same : resized).append(n);
        store.read_pieces(list, same, pages);
        for (const int n : std::as_const(resized)) {
            const QByteArray bytes = store.read_piece(list.pieces[n], old.piece_length(n), pages);
            if (bytes.isEmpty())
                continue;
            std::memcpy(list.hashes.data() + qsizetype(n) * LIST_PIECE_PAGES * PAGE_HASH_BYTES,
                        bytes.constData(),
                        size_t(std::min<qsizetype>(bytes.size(), list.piece_length(n))));
            list.pieces[n].unread = false;
        }
        for (const int n : std::as_const(touched)) {
            if (!list.pieces[n].unread)
                continue;
            list.pieces[n].unread = false;
            const int first = n * LIST_PIECE_PAGES;
            for (int page = first; page < std::min(first + LIST_PIECE_PAGES, total); ++page)
                read[size_t(page)] = 1;
        }
    }

    // One round over both files; Done when no commit landed in between.
    Round read(bool holding, SnapshotManifest& manifest, DayWriter& writer) {
        LiveFile zfq, edt;
        const bool looked = look(manifest, zfq, edt);
        if (!looked) {
            const bool retry = busy(m_source) && !stopped(m_options);
            m_source.exec("ROLLBACK");
            return retry ? Round::Changed : fail(m_source.error());
        }
        if (!holding)
            m_source.exec("COMMIT");
        manifest.zfq = {};
        manifest.edt = {};
        const qint64 total = qint64(zfq.pages) + edt.pages;
        qint64 done = 0;
        QByteArray piece;
        for (const auto& [live, list] :
             {std::pair{&zfq, &manifest.zfq}, std::pair{&edt, &manifest.edt}}) {
            for (int first = 0; first < live->pages; first += m_options.pages_per_step) {
                if (stopped(m_options))
                    return end(holding, Round::Stopped);
                if (const std::optional<Round> cut = begin_step(holding))
                    return *cut;
                const int count = std::min(m_options.pages_per_step, live->pages - first);
                const bool read = read_pages(*live, first, count, piece);
                if (!holding)
                    m_source.exec("COMMIT");
                if (!read)
                    return end(holding, fail(QStringLiteral("读取登记簿失败")));
                // Hashed and stored outside the lock: the user's saves wait for neither.
                if (const Outcome added =
                        writer.add(*list, piece.constData(), count, live->page_size);
                    !added)
                    return end(holding, fail(added.problem()));
                done += count;
                if (m_options.progress)
                    m_options.progress(int(done * 100 / std::max<qint64>(total, 1)));
            }
        }
        m_pages_read = total;
        return end(holding, Round::Done);
    }

    const QString& error() const { return m_error; }

private:
    // The read lock of both files for one step, unless it is held throughout; the round as it
    // ends when a save landed since it began (or the lock could not be had), none to go on.
    std::optional<Round> begin_step(bool holding) {
        if (holding)
            return std::nullopt;
        std::pair<qint64, qint64> now;
        if (!begin_reading(m_source, m_options))
            return stopped(m_options) ? Round::Stopped : fail(m_source.error());
        if (!data_versions(m_source, now) || now != m_before)
            return end(true, Round::Changed);
        return std::nullopt;
    }

    Round end(bool holding, Round round) {
        if (holding)
            m_source.exec(round == Round::Done ? "COMMIT" : "ROLLBACK");
        return round;
    }
    Round fail(const QString& error) {
        m_error = error;
        return Round::Failed;
    }

    SqlConnection& m_source;
    const SnapshotOptions& m_options;
    std::pair<qint64, qint64> m_before;
    QString m_error;
    qint64 m_pages_read = 0;
};

bool same_register(const SnapshotManifest& a, const SnapshotManifest& b) {
    // Where both lists know the files' inodes and times, those must match too.
    const auto same_file = [&](bool zfq) {
        const DatabaseFileState one = recorded_state(a, zfq), two = recorded_state(b, zfq);
        return !one.known() || !two.known() || one == two;
    };
    return a.pair_id == b.pair_id && a.zfq_counter == b.zfq_counter &&
           a.edt_counter == b.edt_counter && a.zfq_size == b.zfq_size && a.edt_size == b.edt_size &&
           same_file(true) && same_file(false);
}

SnapshotResult failed(SnapshotResult result, SnapshotResult::Status status, const QString& why) {
    result.status = status;
    result.fail(why);
    return result;
}

// Room the day may need: the whole register for the first day, a tenth of it after that
// (pages changed in a day and the list); a full disk met anyway is told the same way. A
// negative margin asks for no check.
SnapshotResult check_room(const SnapshotOptions& options, const SnapshotStore& store,
                          qint64 register_size, SnapshotResult result) {
    const bool first = store.days().isEmpty();
    if (options.free_space_margin < 0)
        return result;
    const qint64 needed =
        first ? qint64(options.free_space_margin * register_size) : register_size / 10;
    const QStorageInfo disk(options.folder);
    if (disk.isValid() && disk.bytesAvailable() - (first ? register_size : 0) < needed)
        return failed(result, SnapshotResult::NoSpace,
                      QStringLiteral("磁盘空间不足，今日资料没有备份：备份需要%1，磁盘只剩%2。"
                                     "快照库共占%3，在文件夹“%4”中。")
                          .arg(megabytes(first ? register_size : needed),
                               megabytes(disk.bytesAvailable()), megabytes(store.bytes_on_disk()),
                               store.folder()));
    return result;
}

// The day's share of the stored pages (by the first byte of their hash, so that every page
// comes round once a week), those of which no copy gives its hash any more.
constexpr int kCheckEveryDays = 7;

QSet<QByteArray> damaged_in_slice(const PageIndex& pages, const QDate& day,
                                  const std::atomic<bool>* stop) {
    const int slice = int(day.toJulianDay() % kCheckEveryDays);
    QList<QByteArray> share;
    for (int pack = 0; pack < pages.pack_paths().size(); ++pack) {
        for (const QByteArray& hash : pages.hashes_in(pack)) {
            if (quint8(hash[0]) % kCheckEveryDays == slice)
                share.append(hash);
        }
    }
    // Read and hashed on a few threads, as the day's own pages are.
    pages.open_all();
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<QList<QByteArray>> found(threads);
    std::vector<std::thread> checkers;
    for (unsigned t = 0; t < threads; ++t) {
        checkers.emplace_back([&, t] {
            // Damaged when no copy of it is sound any more.
            for (qsizetype i = t; i < share.size() && !(stop && stop->load()); i += threads) {
                if (pages.read(share[i]).isEmpty())
                    found[t].append(share[i]);
            }
        });
    }
    QSet<QByteArray> damaged;
    for (unsigned t = 0; t < threads; ++t) {
        checkers[t].join();
        for (const QByteArray& hash : found[t])
            damaged.insert(hash);
    }
    return damaged;
}

// What the last check of the store found: the hashes of damaged pages, one after the other.
// While the note is there, no day trusts the store to hold its pages without reading its
// index; the next day's snapshot stores them again where the register still holds them.
QString damaged_note(const SnapshotStore& store) {
    return QDir(store.folder()).filePath(QStringLiteral("damaged-pages"));
}

std::optional<QSet<QByteArray>> read_damaged_note(const SnapshotStore& store) {
    QFile file(damaged_note(store));
    if (!file.exists())
        return std::nullopt;
    QSet<QByteArray> hashes;
    const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    for (qsizetype at = 0; at + PAGE_HASH_BYTES <= bytes.size(); at += PAGE_HASH_BYTES)
        hashes.insert(bytes.mid(at, PAGE_HASH_BYTES));
    return hashes;
}

// The store's writer's lock, held while it lives, with the store's folders made; none, and
// the reason in problem, when another writer holds it or the folders cannot be made.
std::unique_ptr<InstanceLock> open_for_writing(const SnapshotStore& store, QString* problem) {
    std::unique_ptr<InstanceLock> held = store.lock(problem);
    if (!held)
        return nullptr;
    if (const Outcome prepared = store.prepare(); !prepared) {
        *problem = prepared.problem();
        return nullptr;
    }
    return held;
}

bool read_whole(const SnapshotStore& store, SnapshotManifest& manifest, const PageIndex& pages) {
    for (SnapshotFileList* list : {&manifest.zfq, &manifest.edt}) {
        QList<int> unread;
        for (int n = 0; n < list->pieces.size(); ++n) {
            if (list->pieces[n].unread)
                unread.append(n);
        }
        if (!store.read_pieces(*list, unread, &pages))
            return false;
    }
    return true;
}

SnapshotResult after_writing(const SnapshotOptions& options, SnapshotResult result) {
    if (options.keep_days > 0 && QDir::current() == QDir(options.folder))
        prune_snapshots(options.now.date(), options.keep_days);
    return result;
}

} // namespace

SnapshotResult snapshot_into_store(SqlConnection& source, const SnapshotOptions& options) {
    SnapshotResult result;
    result.day = date_text(options.now);
    const SnapshotStore store(options.folder);
    QString problem;
    const std::unique_ptr<InstanceLock> held = open_for_writing(store, &problem);
    if (!held)
        return failed(result, SnapshotResult::Failed, problem);
    const QDir folder(options.folder);
    const qint64 register_size = QFileInfo(folder.filePath(reg::zfq_file())).size() +
                                 QFileInfo(folder.filePath(reg::edt_file())).size();
    if (SnapshotResult room = check_room(options, store, register_size, result); !room)
        return room;

    SnapshotManifest manifest;
    manifest.day = result.day;
    manifest.taken = options.now.date().startOfDay();
    StoreReader reader(source, options);

    // A page the store holds is not stored again, so damage to its one copy would reach every
    // day that holds it. Pages a check of the store found damaged (check_store_share) are no
    // longer counted as held, and a day whose register still holds one stores it afresh,
    // which mends the days before too (a restore takes any sound copy).
    const std::optional<QSet<QByteArray>> noted = read_damaged_note(store);
    const QSet<QByteArray> damaged = noted.value_or(QSet<QByteArray>());
    // Its pieces are read as they are needed: a day that changed a few pages reads a few.
    std::optional<SnapshotManifest> newest = store.newest_day(false);
    // The packs as the newest day left them and nothing found damaged since: every page that
    // day lists is in the store (it was when the day was written), and the store's index
    // need not be read. A day from the write log then stores its changed pages without
    // looking for them among the older days' pages.
    const QByteArray packs_now = store.packs_fingerprint();
    const bool trusted = newest && !noted && !newest->packs.isEmpty() && newest->packs == packs_now;
    PageIndex pages;
    if (!trusted) {
        pages = store.load_pages();
        pages.forget(damaged);
        // Every page it lists is looked for in the store: its list is read whole. One that
        // cannot be read is no newest day to take pages from.
        if (newest && !read_whole(store, *newest, pages))
            newest.reset();
    }

    // Nothing written since the newest day: its list is the day's, with nothing read.
    if (newest && damaged.isEmpty()) {
        SnapshotManifest now;
        LiveFile zfq, edt;
        const bool looked = reader.look(now, zfq, edt);
        source.exec(looked ? "COMMIT" : "ROLLBACK");
        if (looked && same_register(now, *newest) &&
            (trusted || store.day_problem(newest->day, pages).isEmpty())) {
            newest->day = manifest.day;
            newest->taken = manifest.taken;
            // A list from before the pieces is stored in pieces first.
            DayWriter pieces(store.packs_folder(), pages);
            Outcome written = pieces.store_list(newest->zfq);
            if (written)
                written = pieces.store_list(newest->edt);
            if (written)
                written = pieces.finish();
            newest->packs = store.packs_fingerprint();
            if (written)
                written = store.write_day(*newest);
            if (!written)
                return failed(result, SnapshotResult::Failed, written.problem());
            reader.restart_logs(*newest);
            result.status = SnapshotResult::Linked;
            return after_writing(options, result);
        }
    }

    DayWriter writer(store.packs_folder(), pages);
    Round round = Round::Changed;
    // What the write logs say changed since the newest day, when they can say it; else, and
    // on the first day, every page.
    if (newest && recorded_state(*newest, true).known() && recorded_state(*newest, false).known())
        for (int n = 0; round == Round::Changed; ++n)
            round = reader.read_written(n >= options.rounds_before_holding, store, *newest,
                                        trusted ? nullptr : &pages, manifest, writer);
    if (round == Round::Unknown) {
        round = Round::Changed;
        // Read whole, the day stores only what no older day holds.
        if (trusted)
            pages = store.load_pages();
    }
    for (int n = 0; round == Round::Changed; ++n)
        round = reader.read(n >= options.rounds_before_holding, manifest, writer);
    if (round == Round::Stopped)
        return failed(result, SnapshotResult::Stopped, QString());
    const auto no_room = [&] { return check_room(options, store, register_size, result); };
    if (round != Round::Done) {
        if (writer.disk_full())
            if (SnapshotResult room = no_room(); !room)
                return room;
        return failed(result, SnapshotResult::Failed, reader.error());
    }
    // The pages and the list's pieces first, then the list that needs them.
    Outcome written = writer.store_list(manifest.zfq);
    if (written)
        written = writer.store_list(manifest.edt);
    if (written)
        written = writer.finish();
    manifest.packs = store.packs_fingerprint();
    if (written)
        written = store.write_day(manifest);
    if (!written) {
        if (writer.disk_full())
            if (SnapshotResult room = no_room(); !room)
                return room;
        return failed(result, SnapshotResult::Failed, written.problem());
    }
    reader.restart_logs(manifest);
    if (noted)
        QFile::remove(damaged_note(store));
    result.pages_read = reader.pages_read();
    result.status = SnapshotResult::Taken;
    return after_writing(options, result);
}

Outcome check_store_share(const SnapshotOptions& options) {
    const SnapshotStore store(options.folder);
    if (store.days().isEmpty())
        return {};
    // Without the store's lock, so that nobody waits for the check: a pack that a writer
    // removes meanwhile only makes its pages look damaged, and the next day reads what it
    // would have trusted.
    const PageIndex pages = store.load_pages();
    QSet<QByteArray> damaged = damaged_in_slice(pages, options.now.date(), options.stop);
    // A pack whose index is damaged hides its pages: the next day reads the index.
    if (damaged.isEmpty() && pages.damaged_packs().isEmpty())
        return {};
    damaged += read_damaged_note(store).value_or(QSet<QByteArray>());
    QByteArray note;
    for (const QByteArray& hash : damaged)
        note += hash;
    return replace_file_contents(damaged_note(store), note);
}

SnapshotResult take_folder_into_store(const QString& pair_folder, const SnapshotOptions& options) {
    SnapshotResult result;
    result.day = date_text(options.now);
    const SnapshotStore store(options.folder);
    QString problem;
    const std::unique_ptr<InstanceLock> held = open_for_writing(store, &problem);
    if (!held)
        return failed(result, SnapshotResult::Failed, problem);
    if (const Outcome taken =
            take_pair_into_store(store, QDir(pair_folder).filePath(reg::zfq_file()), result.day,
                                 options.now.date().startOfDay());
        !taken)
        return failed(result, SnapshotResult::Failed, taken.problem());
    QDir(pair_folder).removeRecursively();
    result.status = SnapshotResult::Taken;
    return after_writing(options, result);
}

Outcome write_snapshot_out(const QString& day_text, const QString& target, QString* written) {
    const QDateTime when = date_from_text(day_text);
    const QString day = when.isValid() ? date_text(when) : QString();
    if (day.isEmpty())
        return Outcome::failure(QStringLiteral("“%1”不是日期").arg(day_text));
    const QStringList names = {reg::zfq_file(), reg::edt_file()};
    const QDir out(target);
    if (!QDir().mkpath(target))
        return Outcome::failure(QStringLiteral("无法建立文件夹“%1”").arg(target));
    for (const QString& name : names) {
        if (QFileInfo::exists(out.filePath(name)))
            return Outcome::failure(
                QStringLiteral("文件夹“%1”中已有%2，什么也没有写").arg(target, name));
    }
    QTemporaryDir building(out.filePath(QStringLiteral(".partial-XXXXXX")));
    if (!building.isValid())
        return Outcome::failure(QStringLiteral("%1：%2").arg(target, building.errorString()));
    const QDir built(building.path());
    const QDir folder_day(day);
    if (QFileInfo(folder_day.filePath(names[0])).isFile() &&
        QFileInfo(folder_day.filePath(names[1])).isFile()) {
        // A day folder of plain files has its identity already.
        for (const QString& name : names) {
            if (const Outcome copied =
                    copy_file_synced(folder_day.filePath(name), built.filePath(name));
                !copied)
                return copied;
        }
    } else if (SnapshotStore(QDir::currentPath()).has_day(day)) {
        if (const Outcome rebuilt = rebuild_snapshot_day(day, building.path()); !rebuilt)
            return rebuilt;
        if (const Outcome own =
                give_own_identity(built.filePath(names[0]), built.filePath(names[1]));
            !own)
            return own;
    } else {
        return Outcome::failure(QStringLiteral("没有 %1 的快照").arg(day));
    }
    for (const QString& name : names) {
        if (const Outcome moved = rename_file(built.filePath(name), out.filePath(name)); !moved)
            return moved;
    }
    sync_folder(target);
    if (written)
        *written = QStringLiteral("%1 的快照已写入 %2").arg(day, out.absolutePath());
    return {};
}

namespace {

bool same_bytes(const QString& a, const QString& b) {
    QFile one(a), two(b);
    if (!one.open(QIODevice::ReadOnly) || !two.open(QIODevice::ReadOnly) ||
        one.size() != two.size())
        return false;
    constexpr qint64 piece = 4 << 20;
    while (!one.atEnd()) {
        if (one.read(piece) != two.read(piece))
            return false;
    }
    return true;
}

} // namespace

QStringList day_folders_outside_store() {
    const SnapshotStore store(QDir::currentPath());
    QStringList days;
    for (const QString& name : QDir::current().entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const std::optional<QDateTime> taken = snapshot_taken(name);
        if (!taken || name.contains(QStringLiteral("恢复前")) || date_text(*taken) != name ||
            store.has_day(name))
            continue;
        const QDir dir(name);
        if (QFileInfo(dir.filePath(reg::zfq_file())).isFile() &&
            QFileInfo(dir.filePath(reg::edt_file())).isFile())
            days.append(name);
    }
    return days;
}

FoldersTaken take_day_folders_into_store() {
    FoldersTaken result;
    const SnapshotStore store(QDir::currentPath());
    QString problem;
    const std::unique_ptr<InstanceLock> held = store.lock(&problem);
    if (!held) {
        result.fail(problem);
        return result;
    }
    if (const Outcome prepared = store.prepare(); !prepared) {
        result.fail(prepared.problem());
        return result;
    }
    const QStringList names = {reg::zfq_file(), reg::edt_file()};
    for (const QString& day : day_folders_outside_store()) {
        const QDir dir(day);
        const Outcome taken = take_pair_into_store(store, dir.filePath(names[0]), day,
                                                   snapshot_taken(day)->date().startOfDay());
        QTemporaryDir check(QDir::current().filePath(day + QStringLiteral(".partial-XXXXXX")));
        Outcome compared = taken;
        if (compared && !check.isValid())
            compared = Outcome::failure(check.errorString());
        if (compared)
            compared = rebuild_snapshot_day(day, check.path());
        for (const QString& name : names) {
            if (compared && !same_bytes(dir.filePath(name), QDir(check.path()).filePath(name)))
                compared =
                    Outcome::failure(QStringLiteral("快照 %1 收入快照库后与原文件不符").arg(day));
        }
        if (!compared) {
            // The folder stays as it was; a list that does not give it back goes again.
            if (taken)
                store.remove_days({day});
            result.fail(QStringLiteral("快照 %1 没有收入快照库：%2").arg(day, compared.problem()));
            return result;
        }
        for (const QString& name : names)
            QFile::remove(dir.filePath(name));
        QDir().rmdir(day);
        result.days.append(day);
    }
    sync_folder(QDir::currentPath());
    return result;
}

} // namespace korvane
