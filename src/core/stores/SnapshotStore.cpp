#include "core/stores/SnapshotStore.h"

#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqlStatement.h"
#include "core/platform/FileTransfer.h"
#include "core/platform/InstanceLock.h"
#include "core/platform/Values.h"
#include "core/stores/SnapshotDayWriter.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace korvane {

const QString SNAPSHOT_STORE_NAME = QStringLiteral("快照库");

namespace {

const QString kDaySuffix = QStringLiteral(".day");
// A list's lines before its hashes fit in this many bytes.
constexpr qint64 kListHeadBytes = 4096;
// Pages taken into the store per piece, and told as done per piece of a rebuild.
constexpr int kPagesPerPiece = 1024;
// Pages a thread of a rebuild reads, checks and writes at once: small enough to stay in its
// cache between the three.
constexpr int kPagesPerChunk = 16;
// The user waits for a restore: its pages are checked on as many threads as there are cores,
// up to this many.
constexpr unsigned kRebuildThreads = 8;

QString system_reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// What a snapshot or a collection that was cut off leaves in the store's folders.
void remove_leftovers(const QString& folder) {
    QDir dir(folder);
    for (const QString& name :
         dir.entryList({QStringLiteral(".partial-*"), QStringLiteral(".korvane.new-*")},
                       QDir::Files | QDir::Hidden | QDir::System))
        dir.remove(name);
}

// Reads the piece's pages from the packs into `piece`: pages lying back to back in one pack
// at once, as the first day's pages do. Unchecked; false when a page is not in the packs.
bool read_piece(const PageIndex& pages, const SnapshotFileList& list, int first, int count,
                char* piece) {
    const int size = list.page_size;
    for (int page = 0; page < count;) {
        const PageLocation* where = pages.location(list.hash(first + page));
        if (!where || where->length != size)
            return false;
        int run = 1;
        while (page + run < count) {
            const PageLocation* next = pages.location(list.hash(first + page + run));
            if (!next || next->pack != where->pack || next->length != size ||
                next->offset != where->offset + qint64(run) * size)
                break;
            ++run;
        }
        if (!pages.read_run(*where, qint64(run) * size, piece + qsizetype(page) * size))
            return false;
        page += run;
    }
    return true;
}

bool write_all_at(int fd, const char* data, qint64 length, qint64 at) {
    while (length > 0) {
        const ssize_t n = ::pwrite(fd, data, size_t(length), off_t(at));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= n;
        at += n;
    }
    return true;
}

// Rebuilds one file of the pair from its list into the open descriptor. The file goes in
// small chunks to a few threads, each of which reads its chunk from the packs, checks every
// page against its hash and writes the chunk at its place while the bytes are still in its
// cache; a page whose first copy is damaged is then taken from another copy, if a sound one
// is kept. Progress is told on the calling thread.
Outcome rebuild_file(const PageIndex& pages, const SnapshotFileList& list, int fd,
                     const QString& day, const std::function<void(int)>& done_pages) {
    const int size = list.page_size;
    const int total = list.page_count();
    const int chunks = (total + kPagesPerChunk - 1) / kPagesPerChunk;
    pages.open_all();
    std::atomic<int> next{0}, done{0}, write_error{0};
    std::mutex held;
    QList<int> to_mend; // pages whose first copy was not sound
    const auto work = [&](bool reporting) {
        QByteArray chunk(qsizetype(kPagesPerChunk) * size, Qt::Uninitialized);
        int told = 0;
        for (int at; write_error.load() == 0 && (at = next.fetch_add(1)) < chunks;) {
            const int first = at * kPagesPerChunk;
            const int count = std::min(kPagesPerChunk, total - first);
            const bool read = read_piece(pages, list, first, count, chunk.data());
            QList<int> bad;
            for (int page = 0; page < count; ++page) {
                if (!read || page_hash(chunk.constData() + qsizetype(page) * size, size) !=
                                 QByteArrayView(list.hashes.constData() +
                                                    qsizetype(first + page) * PAGE_HASH_BYTES,
                                                PAGE_HASH_BYTES))
                    bad.append(first + page);
            }
            if (!bad.isEmpty()) {
                const std::lock_guard<std::mutex> lock(held);
                to_mend += bad;
            }
            if (read &&
                !write_all_at(fd, chunk.constData(), qint64(count) * size, qint64(first) * size)) {
                write_error = errno != 0 ? errno : EIO;
                break;
            }
            done += count;
            if (reporting && done.load() - told >= kPagesPerPiece) {
                done_pages(done.load() - told);
                told = done.load();
                // What is written so far starts on its way to the disk now, while the rest is
                // read and checked, rather than all of it at the closing fsync.
                ::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
            }
        }
        return told;
    };
    const unsigned helpers =
        std::clamp(std::thread::hardware_concurrency(), 1u, kRebuildThreads) - 1;
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < helpers; ++t)
        threads.emplace_back(work, false);
    const int told = work(true);
    for (std::thread& thread : threads)
        thread.join();
    if (write_error != 0) {
        errno = write_error;
        return Outcome::failure(system_reason());
    }
    for (const int page : std::as_const(to_mend)) {
        const QByteArray bytes = pages.read(list.hash(page));
        if (bytes.size() != size)
            return Outcome::failure(
                QStringLiteral("快照 %1 已损坏：第%2页找不到完好的一份").arg(day).arg(page + 1));
        if (!write_all_at(fd, bytes.constData(), size, qint64(page) * size))
            return Outcome::failure(system_reason());
    }
    done_pages(total - told);
    return {};
}

// Never an existing file: a rebuilt pair is never written over anything.
int create_new_file(const QString& path) {
    return ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                  0600);
}

} // namespace

// The packs a reader has open, by name.
class PackFiles {
public:
    explicit PackFiles(QString folder)
        : m_folder(std::move(folder)) {}
    ~PackFiles() {
        for (const int fd : std::as_const(m_fds)) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    PackFiles(const PackFiles&) = delete;
    PackFiles& operator=(const PackFiles&) = delete;
    int fd(const QString& name) {
        auto found = m_fds.constFind(name);
        if (found == m_fds.cend())
            found = m_fds.insert(
                name,
                ::open(QFile::encodeName(QDir(m_folder).filePath(name + QStringLiteral(".pack")))
                           .constData(),
                       O_RDONLY | O_CLOEXEC));
        return found.value();
    }

private:
    QString m_folder;
    QHash<QString, int> m_fds;
};

SnapshotStore::SnapshotStore(const QString& program_folder)
    : m_folder(QDir(program_folder).filePath(SNAPSHOT_STORE_NAME)) {}

QString SnapshotStore::packs_folder() const {
    return QDir(m_folder).filePath(QStringLiteral("packs"));
}

QString SnapshotStore::days_folder() const {
    return QDir(m_folder).filePath(QStringLiteral("days"));
}

QString SnapshotStore::day_path(const QString& day) const {
    return QDir(days_folder()).filePath(day + kDaySuffix);
}

bool SnapshotStore::has_day(const QString& day) const {
    return !day.isEmpty() && QFileInfo(day_path(day)).isFile();
}

QStringList SnapshotStore::days() const {
    QStringList days;
    for (const QString& name :
         QDir(days_folder()).entryList({QLatin1Char('*') + kDaySuffix}, QDir::Files))
        days.append(name.chopped(kDaySuffix.size()));
    return days;
}

std::optional<SnapshotManifest> SnapshotStore::read_day(const QString& day, QString* problem,
                                                        const PageIndex* pages) const {
    std::optional<SnapshotManifest> manifest = read_list(day, problem);
    if (!manifest)
        return manifest;
    std::optional<PageIndex> loaded;
    for (SnapshotFileList* list : {&manifest->zfq, &manifest->edt}) {
        QList<int> all;
        for (int piece = 0; piece < list->pieces.size(); ++piece)
            all.append(piece);
        if (read_pieces(*list, all, pages))
            continue;
        // Not where the list says (its pack rewritten since): found through the index.
        if (!pages && !loaded)
            loaded = load_pages();
        QList<int> left;
        for (int piece = 0; piece < list->pieces.size(); ++piece) {
            if (list->pieces[piece].unread)
                left.append(piece);
        }
        if (!read_pieces(*list, left, pages ? pages : &*loaded)) {
            if (problem)
                *problem = QStringLiteral("快照清单的一部分在快照库中找不到完好的一份");
            return std::nullopt;
        }
    }
    return manifest;
}

std::optional<SnapshotManifest> SnapshotStore::read_list(const QString& day,
                                                         QString* problem) const {
    QFile file(day_path(day));
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = QStringLiteral("读不出快照清单：%1").arg(file.errorString());
        return std::nullopt;
    }
    std::optional<SnapshotManifest> manifest = decode_manifest(file.readAll(), problem);
    if (manifest && manifest->day != day) {
        if (problem)
            *problem = QStringLiteral("快照清单不是这一天的");
        return std::nullopt;
    }
    return manifest;
}

QByteArray SnapshotStore::read_piece(ListPiece& piece, int length, const PageIndex* pages) const {
    PackFiles open(packs_folder());
    return read_piece(piece, length, pages, open);
}

QByteArray SnapshotStore::read_piece(ListPiece& piece, int length, const PageIndex* pages,
                                     PackFiles& open) const {
    QByteArray bytes;
    if (!piece.pack.isEmpty() && piece.offset >= 0) {
        bytes.resize(length);
        const int fd = open.fd(piece.pack);
        if (fd >= 0 && ::pread(fd, bytes.data(), size_t(length), off_t(piece.offset)) == length &&
            page_hash(bytes) == piece.hash)
            return bytes;
    }
    if (!pages)
        return {};
    bytes = pages->read(piece.hash);
    if (bytes.size() != length)
        return {};
    // Where it lies now, for the lists that take it over.
    if (const PageLocation* where = pages->location(piece.hash)) {
        piece.pack = QFileInfo(pages->pack_paths()[where->pack]).completeBaseName();
        piece.offset = where->offset;
    }
    return bytes;
}

bool SnapshotStore::read_pieces(SnapshotFileList& list, const QList<int>& pieces,
                                const PageIndex* pages) const {
    // A whole list is megabytes to read and hash: on a few threads, each with its own files.
    const qsizetype threads = std::clamp<qsizetype>(
        pieces.size() / 64, 1, std::min(4u, std::thread::hardware_concurrency()));
    if (pages)
        pages->open_all();
    std::atomic<bool> all{true};
    // Taken once: each thread writes its own pieces.
    char* out = list.hashes.data();
    list.pieces.detach();
    const auto work = [&](qsizetype from) {
        PackFiles open(packs_folder());
        for (qsizetype i = from; i < pieces.size(); i += threads) {
            const int n = pieces[i];
            const QByteArray bytes = read_piece(list.pieces[n], list.piece_length(n), pages, open);
            if (bytes.isEmpty()) {
                all = false;
                continue;
            }
            std::memcpy(out + qsizetype(n) * LIST_PIECE_PAGES * PAGE_HASH_BYTES, bytes.constData(),
                        size_t(bytes.size()));
            list.pieces[n].unread = false;
        }
    };
    std::vector<std::thread> helpers;
    for (qsizetype t = 1; t < threads; ++t)
        helpers.emplace_back(work, t);
    work(0);
    for (std::thread& helper : helpers)
        helper.join();
    return all;
}

std::optional<SnapshotManifest> SnapshotStore::read_day_head(const QString& day,
                                                             QString* problem) const {
    QFile file(day_path(day));
    if (!file.open(QIODevice::ReadOnly)) {
        if (problem)
            *problem = QStringLiteral("读不出快照清单：%1").arg(file.errorString());
        return std::nullopt;
    }
    std::optional<SnapshotManifest> manifest =
        decode_manifest_head(file.read(kListHeadBytes), file.size(), problem);
    if (manifest && manifest->day != day) {
        if (problem)
            *problem = QStringLiteral("快照清单不是这一天的");
        return std::nullopt;
    }
    return manifest;
}

std::optional<SnapshotManifest> SnapshotStore::newest_day(bool read_all) const {
    // By the day in the list's name, newest first: only the newest whole list is read.
    QList<std::pair<QDateTime, QString>> named;
    for (const QString& day : days()) {
        const QDateTime when = date_from_text(day);
        if (when.isValid())
            named.append({when, day});
    }
    std::sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a > b; });
    for (const auto& [when, day] : named) {
        if (std::optional<SnapshotManifest> manifest =
                read_all ? read_day(day) : read_list(day, nullptr))
            return manifest;
    }
    return std::nullopt;
}

Outcome SnapshotStore::write_day(const SnapshotManifest& manifest) const {
    for (const SnapshotFileList* list : {&manifest.zfq, &manifest.edt}) {
        if (list->pieces.size() != list->piece_count())
            return Outcome::failure(QStringLiteral("快照清单没有存入快照库"));
    }
    return replace_file_contents(day_path(manifest.day), encode_manifest(manifest));
}

Outcome SnapshotStore::prepare() const {
    for (const QString& folder : {m_folder, packs_folder(), days_folder()}) {
        if (!QDir().mkpath(folder))
            return Outcome::failure(QStringLiteral("无法建立文件夹“%1”").arg(folder));
        remove_leftovers(folder);
    }
    QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return {};
}

std::unique_ptr<InstanceLock> SnapshotStore::lock(QString* problem) const {
    if (!QDir().mkpath(m_folder)) {
        if (problem)
            *problem = QStringLiteral("无法建立文件夹“%1”").arg(m_folder);
        return nullptr;
    }
    auto held = std::make_unique<InstanceLock>(m_folder);
    const InstanceLock::Status status = held->acquire();
    if (status == InstanceLock::Status::Acquired)
        return held;
    if (problem)
        *problem = status == InstanceLock::Status::HeldElsewhere
                       ? QStringLiteral("快照库正在写入（今日资料备份或收入旧快照），请稍后再试")
                       : held->problem();
    return nullptr;
}

PageIndex SnapshotStore::load_pages() const {
    return PageIndex::load(packs_folder());
}

QByteArray SnapshotStore::packs_fingerprint() const {
    QByteArray listed;
    for (const QFileInfo& pack :
         QDir(packs_folder()).entryInfoList({QStringLiteral("*.pack")}, QDir::Files, QDir::Name))
        listed += pack.fileName().toUtf8() + '\t' + QByteArray::number(pack.size()) + '\n';
    return page_hash(listed);
}

qint64 SnapshotStore::bytes_on_disk() const {
    qint64 total = 0;
    QDirIterator it(m_folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

QString SnapshotStore::day_problem(const QString& day, const PageIndex& pages) const {
    QString problem;
    const std::optional<SnapshotManifest> manifest = read_day(day, &problem, &pages);
    if (!manifest)
        return QStringLiteral("快照 %1 不能恢复：%2").arg(day, problem);
    int missing = 0;
    for (const SnapshotFileList* list : {&manifest->zfq, &manifest->edt}) {
        for (int page = 0; page < list->page_count(); ++page)
            missing += pages.contains(list->hash(page)) ? 0 : 1;
    }
    if (missing > 0)
        return QStringLiteral("快照 %1 不能恢复：快照库中缺少它的%2页").arg(day).arg(missing);
    return {};
}

Outcome SnapshotStore::rebuild_day(const QString& day, const QString& zfq, const QString& edt,
                                   const Progress& progress) const {
    QString problem;
    const PageIndex pages = load_pages();
    const std::optional<SnapshotManifest> manifest = read_day(day, &problem, &pages);
    if (!manifest)
        return Outcome::failure(QStringLiteral("快照 %1 不能恢复：%2").arg(day, problem));
    const qint64 total = manifest->zfq.page_count() + manifest->edt.page_count();
    qint64 done = 0;
    const auto advance = [&](int count) {
        done += count;
        if (progress)
            progress(int(done * 100 / total));
    };
    Outcome outcome;
    QStringList made;
    for (const auto& [path, list] :
         {std::pair{zfq, &manifest->zfq}, std::pair{edt, &manifest->edt}}) {
        const int fd = create_new_file(path);
        if (fd < 0) {
            outcome = Outcome::failure(QStringLiteral("%1：%2").arg(path, system_reason()));
            break;
        }
        made.append(path);
        outcome = rebuild_file(pages, *list, fd, day, advance);
        if (outcome && ::fsync(fd) != 0)
            outcome = Outcome::failure(QStringLiteral("%1：%2").arg(path, system_reason()));
        if (::close(fd) != 0 && outcome)
            outcome = Outcome::failure(QStringLiteral("%1：%2").arg(path, system_reason()));
        if (!outcome)
            break;
    }
    if (!outcome) {
        for (const QString& path : made)
            QFile::remove(path);
    }
    return outcome;
}

QStringList SnapshotStore::damaged_days() const {
    const PageIndex pages = load_pages();
    QSet<QByteArray> checked, damaged;
    QStringList named;
    for (const QString& day : days()) {
        const std::optional<SnapshotManifest> manifest = read_day(day, nullptr, &pages);
        if (!manifest) {
            named.append(day);
            continue;
        }
        bool sound = true;
        for (const SnapshotFileList* list : {&manifest->zfq, &manifest->edt}) {
            for (int page = 0; page < list->page_count(); ++page) {
                const QByteArray hash = list->hash(page);
                if (!checked.contains(hash)) {
                    checked.insert(hash);
                    if (pages.read(hash).isEmpty())
                        damaged.insert(hash);
                }
                sound = sound && !damaged.contains(hash);
            }
        }
        if (!sound)
            named.append(day);
    }
    named.sort();
    return named;
}

int SnapshotStore::remove_days(const QStringList& days) const {
    int removed = 0;
    for (const QString& day : days)
        removed += QFile::remove(day_path(day)) ? 1 : 0;
    if (removed > 0) {
        sync_folder(days_folder());
        collect_unused_pages();
    }
    return removed;
}

void SnapshotStore::collect_unused_pages() const {
    QSet<QByteArray> used;
    const PageIndex pages = load_pages();
    for (const QString& day : days()) {
        std::optional<SnapshotManifest> manifest = read_list(day, nullptr);
        if (!manifest)
            continue; // a list that is not whole cannot say which pages it needs
        for (SnapshotFileList* list : {&manifest->zfq, &manifest->edt}) {
            QList<int> all;
            for (int piece = 0; piece < list->pieces.size(); ++piece) {
                used.insert(list->pieces[piece].hash);
                all.append(piece);
            }
            // Of a piece that cannot be read, the pages are not known: nothing of it is used.
            read_pieces(*list, all, &pages);
            for (int page = 0; page < list->page_count(); ++page) {
                const ListPiece* piece =
                    list->pieces.isEmpty() ? nullptr : &list->pieces[page / LIST_PIECE_PAGES];
                if (!piece || !piece->unread)
                    used.insert(list->hash(page));
            }
        }
    }
    bool changed = false;
    for (int pack = 0; pack < pages.pack_paths().size(); ++pack) {
        const QList<QByteArray> held = pages.hashes_in(pack);
        QList<QByteArray> kept;
        for (const QByteArray& hash : held) {
            if (used.contains(hash))
                kept.append(hash);
        }
        if (kept.size() * 2 > held.size())
            continue; // mostly used: rewriting it would cost more than the room it frees
        if (!kept.isEmpty()) {
            // The used pages go into a new pack first; only once it is whole does the old one go.
            PackWriter writer(packs_folder());
            bool copied = true;
            for (const QByteArray& hash : kept) {
                const QByteArray bytes = pages.read(hash);
                if (!bytes.isEmpty())
                    copied = copied && writer.add(hash, bytes.constData(), int(bytes.size())).ok();
            }
            if (!copied || !writer.finish(new_pack_name(packs_folder())))
                continue;
        }
        QFile::remove(pages.pack_paths()[pack]);
        changed = true;
    }
    if (changed)
        sync_folder(packs_folder());
}

Outcome check_rebuilt_pair(const QString& zfq, const SnapshotManifest& manifest) {
    const PairPaths paths = pair_paths(zfq);
    SqlConnection connection;
    FieldList fields;
    if (const Outcome opened = open_pair(paths, true, connection, fields); !opened)
        return opened;
    for (const char* schema : {"main", "edt"}) {
        SqlStatement check(connection.handle(),
                           QByteArray("PRAGMA ") + schema + ".integrity_check(1)");
        const QString verdict =
            check.ok() && check.next_row() ? check.column_text(0) : connection.error();
        if (verdict != QLatin1String("ok"))
            return Outcome::failure(
                QStringLiteral("快照 %1 重建后检查不通过：%2").arg(manifest.day, verdict));
    }
    for (const char* schema : {"main", "edt"}) {
        SqlStatement pair(connection.handle(), QByteArray("SELECT id FROM ") + schema + ".pair");
        if (!pair.ok() || !pair.next_row() || pair.column_bytes(0) != manifest.pair_id)
            return Outcome::failure(
                QStringLiteral("快照 %1 重建后的两个文件不是同一对").arg(manifest.day));
    }
    SqlStatement count(connection.handle(), "SELECT count(*) FROM main.records");
    if (!count.ok() || !count.next_row() || count.column_int(0) != manifest.documents)
        return Outcome::failure(
            QStringLiteral("快照 %1 重建后的文件份数与清单不符").arg(manifest.day));
    return {};
}

namespace {

// The page size a database file's header names; 0 when it names none.
int header_page_size(QFile& file) {
    const QByteArray head = file.read(100);
    if (head.size() < 100 || !file.seek(0))
        return 0;
    const int size = (int(quint8(head[16])) << 8) | int(quint8(head[17]));
    return size == 1 ? 65536 : size;
}

// Takes the file at path into the day's list, piece by piece.
Outcome add_file(DayWriter& writer, const QString& path, SnapshotFileList& list) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Outcome::failure(QStringLiteral("%1：%2").arg(path, file.errorString()));
    const int page_size = header_page_size(file);
    if (page_size < 512 || file.size() % page_size != 0 || file.size() == 0)
        return Outcome::failure(QStringLiteral("文件“%1”不是完整的数据库").arg(path));
    for (qint64 left = file.size() / page_size; left > 0;) {
        const int count = int(std::min<qint64>(left, kPagesPerPiece));
        const QByteArray piece = file.read(qint64(count) * page_size);
        if (piece.size() != qsizetype(count) * page_size)
            return Outcome::failure(QStringLiteral("%1：%2").arg(path, file.errorString()));
        if (const Outcome added = writer.add(list, piece.constData(), count, page_size); !added)
            return added;
        left -= count;
    }
    return {};
}

} // namespace

Outcome take_pair_into_store(const SnapshotStore& store, const QString& zfq, const QString& day,
                             const QDateTime& taken) {
    const PairPaths paths = pair_paths(zfq);
    SnapshotManifest manifest;
    manifest.day = day;
    manifest.taken = taken;
    {
        SqlConnection connection;
        FieldList fields;
        if (const Outcome opened = open_pair(paths, true, connection, fields); !opened)
            return opened;
        SqlStatement pair(connection.handle(), "SELECT id FROM main.pair");
        SqlStatement count(connection.handle(), "SELECT count(*) FROM main.records");
        if (!pair.ok() || !pair.next_row() || !count.ok() || !count.next_row())
            return Outcome::failure(connection.error());
        manifest.pair_id = pair.column_bytes(0);
        manifest.documents = int(count.column_int(0));
    }
    const PageIndex pages = store.load_pages();
    DayWriter writer(store.packs_folder(), pages);
    for (const auto& [path, list] :
         {std::pair{paths.zfq, &manifest.zfq}, std::pair{paths.edt, &manifest.edt}}) {
        if (const Outcome added = add_file(writer, path, *list); !added)
            return added;
        if (const Outcome stored = writer.store_list(*list); !stored)
            return stored;
    }
    if (const Outcome finished = writer.finish(); !finished)
        return finished;
    manifest.packs = store.packs_fingerprint();
    return store.write_day(manifest);
}

} // namespace korvane
