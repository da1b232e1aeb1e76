#include "core/engine/RecordDatabase.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqlStatement.h"
#include "core/platform/InstanceLock.h"
#include "core/platform/Values.h"
#include "core/stores/BackgroundSnapshot.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/SnapshotCopy.h"
#include "core/stores/SnapshotManifest.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/Snapshots.h"
#include "core/stores/StoreSnapshot.h"
#include "core/stores/Stores.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTest>
#include <QtEndian>

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace korvane;
using korvane::test::RegisterBuilder;

namespace {

const QDateTime kDay1(QDate(2026, 10, 5), QTime(9, 0));

QList<QVariant> numbered_record(int n, const QString& mark = QString()) {
    QList<QVariant> record(reg::FIELD_COUNT);
    record[reg::TITLE - 1] = QStringLiteral("文件%1%2").arg(n).arg(mark);
    record[reg::NUMBER - 1] = QStringLiteral("号%1").arg(n);
    record[reg::BODY - 1] = QByteArray("body ") + QByteArray::number(n) + mark.toUtf8() +
                            QByteArray(3000 + 37 * n, char('a' + n % 26));
    return record;
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The register's files as they are now, to compare a rebuilt day with.
struct PairBytes {
    QByteArray zfq, edt;
    static PairBytes of(const QString& folder) {
        return {file_bytes(QDir(folder).filePath(QStringLiteral("xdgj.zfq"))),
                file_bytes(QDir(folder).filePath(QStringLiteral("xdgj.edt")))};
    }
    bool operator==(const PairBytes&) const = default;
};

// Pages that differ between two states of a file, counted as bytes of whole pages.
qint64 changed_page_bytes(const QByteArray& before, const QByteArray& after, int page = 4096) {
    qint64 bytes = 0;
    for (qsizetype at = 0; at < after.size(); at += page) {
        if (at >= before.size() || before.mid(at, page) != after.mid(at, page))
            bytes += page;
    }
    return bytes;
}

void add_and_modify(int adds, int modifies, int first_new, const QString& mark) {
    RecordDatabase db;
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    for (int n = 0; n < adds; ++n)
        QVERIFY(db.add_record(numbered_record(first_new + n)));
    for (int n = 1; n <= modifies; ++n) {
        db.go_to_record(n * 3);
        QVERIFY(db.modify_record(numbered_record(n * 3, mark)));
    }
    db.close_all_databases();
}

SnapshotResult store_snapshot(const QDateTime& now, int keep_days = 0) {
    SnapshotOptions options;
    options.folder = QDir::currentPath();
    options.now = now;
    options.into_store = true;
    options.keep_days = keep_days;
    return make_daily_snapshot(options);
}

// The day rebuilt from the store into a folder of its own.
PairBytes rebuilt(const QString& day) {
    const QString folder = QStringLiteral("rebuilt-") + day;
    QDir(folder).removeRecursively();
    if (!QDir().mkdir(folder))
        return {};
    const Outcome out = rebuild_snapshot_day(day, folder);
    if (!out)
        qWarning("%s", qPrintable(out.problem()));
    const PairBytes bytes = PairBytes::of(folder);
    QDir(folder).removeRecursively();
    return bytes;
}

SnapshotInfo listed(const QString& day) {
    for (const SnapshotInfo& info : list_snapshots()) {
        if (info.folder == SNAPSHOT_STORE_NAME + QLatin1Char('/') + day)
            return info;
    }
    return {};
}

// Three days of a register of 60 documents: the first, one with changes, one without.
struct ThreeDays {
    QString day[3];
    PairBytes held[3];
};

void make_three_days(ThreeDays& days) {
    RegisterBuilder builder;
    for (int n = 1; n <= 60; ++n)
        builder.add(numbered_record(n));
    QVERIFY(builder.write());
    for (int d = 0; d < 3; ++d) {
        if (d == 1)
            add_and_modify(5, 3, 61, QStringLiteral("改"));
        days.day[d] = date_text(kDay1.addDays(d));
        days.held[d] = PairBytes::of(QDir::currentPath());
        const SnapshotResult result = store_snapshot(kDay1.addDays(d));
        QVERIFY2(result.made(), qPrintable(result.problem()));
        QCOMPARE(result.status, d == 2 ? SnapshotResult::Linked : SnapshotResult::Taken);
    }
}

// Flips one byte of a file at an offset counted from its start (or from its end, negative).
void flip_byte(const QString& path, qint64 offset) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    const qint64 at = offset >= 0 ? offset : file.size() + offset;
    QVERIFY(file.seek(at));
    char byte = 0;
    QVERIFY(file.getChar(&byte));
    QVERIFY(file.seek(at));
    QVERIFY(file.putChar(char(byte ^ 0x5a)));
}

// The hashes a full read of the file gives, page by page.
QByteArray page_hashes(const QString& path) {
    const QByteArray bytes = file_bytes(path);
    if (bytes.size() < 100)
        return {};
    const int raw = (int(quint8(bytes[16])) << 8) | int(quint8(bytes[17]));
    const int page = raw == 1 ? 65536 : raw;
    QByteArray hashes;
    for (qsizetype at = 0; at < bytes.size(); at += page)
        hashes += page_hash(bytes.constData() + at, page);
    return hashes;
}

// Runs statements on the register's file through SQLite's own file layer, as another program
// would: none of its writes reaches the program's write log.
void write_as_another_program(const char* sql) {
    sqlite3* db = nullptr;
    QCOMPARE(sqlite3_open_v2("xdgj.zfq", &db, SQLITE_OPEN_READWRITE, "unix"), SQLITE_OK);
    QCOMPARE(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
}

// A writer killed in the middle of a write: a child that changes both files in one
// transaction, with a cache small enough that pages reach the files before the commit, and
// ends without committing. The next opening plays its journals back.
void kill_a_writer_mid_write() {
    const pid_t child = ::fork();
    QVERIFY(child >= 0);
    if (child == 0) {
        SqlConnection db;
        bool ok = db.open(sqlite_uri(QDir::current().absoluteFilePath(QStringLiteral("xdgj.zfq"))),
                          SQLITE_OPEN_READWRITE) &&
                  attach_database(db, QStringLiteral("xdgj.edt"), "edt", false) &&
                  db.exec("PRAGMA main.cache_size=2; PRAGMA edt.cache_size=2; BEGIN;"
                          "UPDATE main.records SET f1 = f1 || 'x';"
                          "UPDATE edt.f9 SET v = v || 'killed';");
        ::_exit(ok ? 0 : 1);
    }
    int status = 0;
    QCOMPARE(::waitpid(child, &status, 0), child);
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    QVERIFY(QFileInfo(QStringLiteral("xdgj.edt-journal")).size() > 0 ||
            QFileInfo(QStringLiteral("xdgj.zfq-journal")).size() > 0);
}

// The list as versions before the pieces wrote it (format 2): the lines, then every page's
// hash, then the hash of the hashes of its pieces of 256 KB.
QByteArray in_format_two(const SnapshotManifest& m) {
    const QByteArray three = encode_manifest(m);
    QByteArray two = three.left(three.indexOf("\n\n") + 2);
    two.replace(0, 23, "KORVANE-SNAPSHOT-DAY 2\n");
    two += m.zfq.hashes + m.edt.hashes;
    QByteArray closing(8, Qt::Uninitialized);
    qToBigEndian<qint64>(two.size(), closing.data());
    for (qsizetype at = 0; at < two.size(); at += 256 << 10)
        closing += page_hash(two.mid(at, 256 << 10));
    return two + page_hash(closing);
}

QStringList packs(const SnapshotStore& store) {
    QStringList paths;
    for (const QString& name : QDir(store.packs_folder()).entryList({QStringLiteral("*.pack")}))
        paths.append(QDir(store.packs_folder()).filePath(name));
    return paths;
}

} // namespace

// The daily snapshot kept page by page in the snapshot store.
class TestSnapshotStore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<test::ProgramFolder>(); }
    void cleanup() { app.reset(); }

    void a_day_costs_what_changed_and_rebuilds_exactly();
    void a_day_from_the_write_log_is_a_full_read_data();
    void a_day_from_the_write_log_is_a_full_read();
    void lists_of_every_format_are_read();
    void a_list_is_found_when_its_pack_is_renamed();
    void a_list_of_format_two_is_followed_by_one_in_pieces();
    void a_pack_gone_is_noticed_by_the_next_day();
    void a_day_is_listed_and_restored_with_the_copy_before();
    void damage_names_the_days_it_touches_data();
    void damage_names_the_days_it_touches();
    void a_damaged_page_is_stored_again_and_mends_the_days_data();
    void a_damaged_page_is_stored_again_and_mends_the_days();
    void a_day_is_one_moment_while_saves_go_on();
    void a_stopped_snapshot_lists_no_day();
    void one_writer_at_a_time();
    void retention_removes_days_then_their_pages();
    void day_folders_are_taken_in_when_asked();
    void snapshot_out_writes_a_pair_of_its_own_data();
    void snapshot_out_writes_a_pair_of_its_own();

private:
    std::unique_ptr<test::ProgramFolder> app;
};

void TestSnapshotStore::a_day_costs_what_changed_and_rebuilds_exactly() {
    RegisterBuilder builder;
    for (int n = 1; n <= 60; ++n)
        builder.add(numbered_record(n));
    QVERIFY(builder.write());
    QVERIFY(store_snapshot(kDay1).made());
    const SnapshotStore store(QDir::currentPath());
    const PairBytes first = PairBytes::of(QDir::currentPath());
    const qint64 after_first = store.bytes_on_disk();
    // The first day holds the register once (pages alike within it, such as empty ones, once).
    QVERIFY(after_first >= (first.zfq.size() + first.edt.size()) / 2);

    add_and_modify(5, 3, 61, QStringLiteral("改"));
    const PairBytes second = PairBytes::of(QDir::currentPath());
    QVERIFY(store_snapshot(kDay1.addDays(1)).made());
    const qint64 changed =
        changed_page_bytes(first.zfq, second.zfq) + changed_page_bytes(first.edt, second.edt);
    // The day's list (a hash per page and a few lines) and the pack's index (a line per page).
    const qint64 list = (second.zfq.size() + second.edt.size()) / 4096 * 32 + 1024;
    const qint64 index = changed / 4096 * 44 + 64;
    const qint64 growth = store.bytes_on_disk() - after_first;
    QVERIFY2(growth <= changed + list + index,
             qPrintable(QStringLiteral("grew %1 for %2 changed").arg(growth).arg(changed)));
    QVERIFY(growth < (second.zfq.size() + second.edt.size()) / 2);

    QCOMPARE(rebuilt(date_text(kDay1)), first);
    QCOMPARE(rebuilt(date_text(kDay1.addDays(1))), second);
    QVERIFY(!snapshot_due(QDir::currentPath(), kDay1.addDays(1)));
    QVERIFY(!QFileInfo::exists(date_text(kDay1))); // no folder of plain files
}

// The day after the first reads only what the program's write log names; whatever was
// written, its list is page for page what a full read of the register gives, and a write the
// log did not see makes it read the register whole.
void TestSnapshotStore::a_day_from_the_write_log_is_a_full_read_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("from_log"); // only the written pages are read
    QTest::newRow("adds and modifies") << QStringLiteral("adds") << true;
    QTest::newRow("deletes purged") << QStringLiteral("purge") << true;
    QTest::newRow("vacuum") << QStringLiteral("vacuum") << false;
    QTest::newRow("another program's write") << QStringLiteral("another") << false;
    QTest::newRow("a writer killed mid-write") << QStringLiteral("killed") << false;
    QTest::newRow("written, then another program") << QStringLiteral("adds+another") << false;
    QTest::newRow("the log cut short") << QStringLiteral("cut") << false;
}

void TestSnapshotStore::a_day_from_the_write_log_is_a_full_read() {
    QFETCH(QString, change);
    QFETCH(bool, from_log);
    RegisterBuilder builder;
    for (int n = 1; n <= 60; ++n)
        builder.add(numbered_record(n));
    QVERIFY(builder.write());
    // A first day, and a second from the log, so that the log has been started over once.
    QVERIFY(store_snapshot(kDay1).made());
    add_and_modify(2, 1, 61, QStringLiteral("前"));
    SnapshotResult result = store_snapshot(kDay1.addDays(1));
    QVERIFY2(result.made(), qPrintable(result.problem()));
    const qint64 pages = (QFileInfo(QStringLiteral("xdgj.zfq")).size() +
                          QFileInfo(QStringLiteral("xdgj.edt")).size()) /
                         4096;
    QVERIFY2(result.pages_read > 0 && result.pages_read < pages / 2,
             qPrintable(QString::number(result.pages_read)));

    if (change.startsWith(QLatin1String("adds"))) {
        add_and_modify(5, 3, 63, QStringLiteral("改"));
    } else if (change == QLatin1String("purge")) {
        RecordDatabase db;
        QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
        for (const int record_no : {40, 20, 3}) {
            db.go_to_record(record_no);
            QVERIFY(db.delete_record());
        }
        QVERIFY(db.purge_deleted());
    } else if (change == QLatin1String("vacuum")) {
        add_and_modify(0, 5, 0, QStringLiteral("改"));
        SqlConnection db;
        QVERIFY(db.open(sqlite_uri(QDir::current().absoluteFilePath(QStringLiteral("xdgj.edt"))),
                        SQLITE_OPEN_READWRITE));
        QVERIFY(db.exec("DELETE FROM f9 WHERE id % 2 = 0; VACUUM"));
    } else if (change == QLatin1String("killed")) {
        kill_a_writer_mid_write();
    } else if (change == QLatin1String("cut")) {
        add_and_modify(5, 3, 63, QStringLiteral("改"));
        const QString log = QStringLiteral(".xdgj.edt-written");
        QVERIFY(QFileInfo(log).size() > 40);
        QVERIFY(QFile::resize(log, QFileInfo(log).size() - 3));
    }
    if (change.endsWith(QLatin1String("another")))
        write_as_another_program("UPDATE records SET f2 = f2 || '另' WHERE id % 7 = 0");

    const QDateTime day3 = kDay1.addDays(2);
    result = store_snapshot(day3);
    QVERIFY2(result.made(), qPrintable(result.problem()));
    QCOMPARE(result.status, SnapshotResult::Taken);
    if (from_log)
        QVERIFY2(result.pages_read < pages / 2, qPrintable(QString::number(result.pages_read)));
    else
        QCOMPARE(result.pages_read, (QFileInfo(QStringLiteral("xdgj.zfq")).size() +
                                     QFileInfo(QStringLiteral("xdgj.edt")).size()) /
                                        4096);
    const SnapshotStore store(QDir::currentPath());
    const std::optional<SnapshotManifest> listed_day = store.read_day(date_text(day3));
    QVERIFY(listed_day);
    QVERIFY(listed_day->zfq.hashes == page_hashes(QStringLiteral("xdgj.zfq")));
    QVERIFY(listed_day->edt.hashes == page_hashes(QStringLiteral("xdgj.edt")));
    QCOMPARE(rebuilt(date_text(day3)), PairBytes::of(QDir::currentPath()));

    // And the day after that reads from the log again, the log having started over.
    add_and_modify(1, 1, 80, QStringLiteral("再"));
    result = store_snapshot(kDay1.addDays(3));
    QVERIFY2(result.made(), qPrintable(result.problem()));
    QVERIFY2(result.pages_read < pages / 2, qPrintable(QString::number(result.pages_read)));
    QCOMPARE(rebuilt(date_text(kDay1.addDays(3))), PairBytes::of(QDir::currentPath()));
}

// A day from the write log takes the pages it did not read from the newest day's list, trusting
// the store to hold them while its packs are as that day left them. A pack gone since (taken
// away by hand) makes the next day look at the store's index and store what is missing again.
void TestSnapshotStore::a_pack_gone_is_noticed_by_the_next_day() {
    ThreeDays days;
    make_three_days(days);
    const SnapshotStore store(QDir::currentPath());
    QCOMPARE(packs(store).size(), 2);
    QVERIFY(QFile::remove(packs(store)[1])); // the second day's pages
    QCOMPARE(store.damaged_days(), (QStringList{days.day[1], days.day[2]}));

    add_and_modify(1, 1, 70, QStringLiteral("后"));
    const QDateTime next = kDay1.addDays(3);
    const SnapshotResult result = store_snapshot(next);
    QVERIFY2(result.made(), qPrintable(result.problem()));
    QCOMPARE(rebuilt(date_text(next)), PairBytes::of(QDir::currentPath()));
    QVERIFY(!store.damaged_days().contains(date_text(next)));
}

// Lists are written in format 3 (the pieces of the list named, with where they lie); those of
// formats 1 and 2 that earlier versions wrote (every page's hash in the list, closed by one
// hash, or by the hash of the hashes of its pieces of 256 KB) are read as before; a changed
// byte or a cut is refused in each.
void TestSnapshotStore::lists_of_every_format_are_read() {
    SnapshotManifest m;
    m.day = date_text(kDay1);
    m.taken = kDay1;
    m.documents = 3;
    m.pair_id = QByteArray(16, 'p');
    m.zfq.page_size = m.edt.page_size = 4096;
    for (int page = 0; page < 40000; ++page) {
        m.zfq.hashes += page_hash(QByteArray::number(page));
        m.edt.hashes += page_hash(QByteArray::number(-page));
    }
    for (SnapshotFileList* list : {&m.zfq, &m.edt}) {
        for (int n = 0; n < list->piece_count(); ++n) {
            ListPiece piece;
            piece.hash = page_hash(list->piece_bytes(n));
            piece.pack = n % 3 == 0 ? QString() : QStringLiteral("pack-%1").arg(n % 7);
            piece.offset = piece.pack.isEmpty() ? -1 : 8 + 4096 * n;
            list->pieces.append(piece);
        }
    }
    const QByteArray three = encode_manifest(m);
    QVERIFY(three.startsWith("KORVANE-SNAPSHOT-DAY 3\n"));
    QVERIFY(three.size() < 40000 * 2 * PAGE_HASH_BYTES / 50); // a small part of the hashes
    {
        QString problem;
        const std::optional<SnapshotManifest> read = decode_manifest(three, &problem);
        QVERIFY2(read, qPrintable(problem));
        for (const auto& [mine, theirs] :
             {std::pair{&m.zfq, &read->zfq}, std::pair{&m.edt, &read->edt}}) {
            QCOMPARE(theirs->page_count(), mine->page_count());
            QCOMPARE(theirs->pieces.size(), mine->pieces.size());
            for (int n = 0; n < mine->pieces.size(); ++n) {
                QCOMPARE(theirs->pieces[n].hash, mine->pieces[n].hash);
                QCOMPARE(theirs->pieces[n].pack, mine->pieces[n].pack);
                QCOMPARE(theirs->pieces[n].offset, mine->pieces[n].offset);
                QVERIFY(theirs->pieces[n].unread);
            }
        }
    }
    // Formats 1 and 2 from the same lines, with every page's hash after them.
    const QByteArray two = in_format_two(m);
    QVERIFY(two.size() > 2 << 20); // more than one piece of the closing hash
    QByteArray one = two.chopped(PAGE_HASH_BYTES);
    one.replace(0, 23, "KORVANE-SNAPSHOT-DAY 1\n");
    one += page_hash(one);
    for (const QByteArray& list : {three, two, one}) {
        QString problem;
        const std::optional<SnapshotManifest> read = decode_manifest(list, &problem);
        QVERIFY2(read, qPrintable(problem));
        if (list != three)
            QVERIFY(read->zfq.hashes == m.zfq.hashes && read->edt.hashes == m.edt.hashes);
        QByteArray changed = list;
        changed[list.size() / 2] = char(changed[list.size() / 2] ^ 1);
        QVERIFY(!decode_manifest(changed, &problem));
        QVERIFY(!decode_manifest(list.chopped(PAGE_HASH_BYTES + 1), &problem));
    }
}

// The newest day's list written by a version before the pieces: the next day, from the write
// log, writes its list in pieces, and both days are rebuilt exactly.
void TestSnapshotStore::a_list_of_format_two_is_followed_by_one_in_pieces() {
    ThreeDays days;
    make_three_days(days);
    const SnapshotStore store(QDir::currentPath());
    const std::optional<SnapshotManifest> last = store.read_day(days.day[2]);
    QVERIFY(last);
    QFile list(QDir(store.days_folder()).filePath(days.day[2] + QStringLiteral(".day")));
    QVERIFY(list.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QVERIFY(list.write(in_format_two(*last)) > 0);
    list.close();
    QVERIFY(store.read_day(days.day[2])->zfq.pieces.isEmpty());

    add_and_modify(1, 1, 66, QStringLiteral("后"));
    const QDateTime next = kDay1.addDays(3);
    const SnapshotResult result = store_snapshot(next);
    QVERIFY2(result.made(), qPrintable(result.problem()));
    QVERIFY(result.pages_read > 0 && result.pages_read < last->edt.page_count());
    QCOMPARE(rebuilt(days.day[2]), days.held[2]);
    QCOMPARE(rebuilt(date_text(next)), PairBytes::of(QDir::currentPath()));
    QCOMPARE(store.read_day(date_text(next))->edt.pieces.size(), last->edt.piece_count());
}

// A pack written anew (by the collection of unused pages) holds the pieces of older lists
// under another name: they are found through the packs' index, and the next day lists where
// they lie now.
void TestSnapshotStore::a_list_is_found_when_its_pack_is_renamed() {
    ThreeDays days;
    make_three_days(days);
    const SnapshotStore store(QDir::currentPath());
    const QString second = packs(store)[1];
    QVERIFY(QFile::rename(
        second,
        QDir(store.packs_folder()).filePath(QStringLiteral("29990101000000000-00001.pack"))));
    QVERIFY(store.damaged_days().isEmpty());
    for (int d = 0; d < 3; ++d)
        QCOMPARE(rebuilt(days.day[d]), days.held[d]);

    add_and_modify(1, 1, 66, QStringLiteral("后"));
    const QDateTime next = kDay1.addDays(3);
    QVERIFY(store_snapshot(next).made());
    QCOMPARE(rebuilt(date_text(next)), PairBytes::of(QDir::currentPath()));
    const std::optional<SnapshotManifest> listed = store.read_day(date_text(next));
    QVERIFY(listed);
    for (const SnapshotFileList* list : {&listed->zfq, &listed->edt}) {
        for (const ListPiece& piece : list->pieces)
            QVERIFY(QFileInfo::exists(
                QDir(store.packs_folder()).filePath(piece.pack + QStringLiteral(".pack"))));
    }
}

void TestSnapshotStore::a_day_is_listed_and_restored_with_the_copy_before() {
    ThreeDays days;
    make_three_days(days);
    const SnapshotInfo info = listed(days.day[0]);
    QVERIFY2(info.usable, qPrintable(info.problem));
    QVERIFY(info.in_store);
    QCOMPARE(info.documents, 60);
    QCOMPARE(info.label(), days.day[0]);
    QCOMPARE(listed(days.day[1]).documents, 65);

    RecordDatabase& db = app->db;
    QVERIFY(open_register(db).ok());
    const QDateTime now = kDay1.addDays(3);
    const RestoreOutcome restored = restore_snapshot(db, info.folder, now);
    QVERIFY2(restored.ok(), qPrintable(restored.problem()));
    QCOMPARE(restored.documents, 60);
    QCOMPARE(db.record_count(), 60);
    db.go_to_record(3);
    QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("文件3")); // before the modify
    // The register as it was before is kept as today, as a folder of plain files.
    RecordDatabase kept;
    QVERIFY(kept.open_database(restored.kept_folder + QStringLiteral("/xdgj.zfq")));
    QCOMPARE(kept.record_count(), 65);
    // Nothing of the rebuilt pair is left beside the register.
    for (const QString& name : QDir::current().entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        QVERIFY2(!name.contains(QStringLiteral(".partial-")), qPrintable(name));
}

void TestSnapshotStore::damage_names_the_days_it_touches_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QList<int>>("damaged"); // of the three days
    // The second day's pack holds only the pages that changed that day: the third day, a day
    // without changes, holds the same pages.
    QTest::newRow("a page's bytes changed, second pack") << "page 1" << QList<int>{1, 2};
    QTest::newRow("a page's bytes changed, first pack") << "page 0" << QList<int>{0};
    QTest::newRow("a list cut short") << "cut 1" << QList<int>{1};
    QTest::newRow("a list's byte changed") << "list 0" << QList<int>{0};
    QTest::newRow("a pack's index damaged") << "index 1" << QList<int>{1, 2};
    // The third day takes over the second day's list pieces.
    QTest::newRow("a piece of a list changed") << "piece 1" << QList<int>{1, 2};
}

// Damage on the disk is found by the hashes: the days it touches are named, cannot be
// restored and leave the register as it was; every other day is still rebuilt exactly.
void TestSnapshotStore::damage_names_the_days_it_touches() {
    QFETCH(QString, damage);
    QFETCH(QList<int>, damaged);
    ThreeDays days;
    make_three_days(days);
    const SnapshotStore store(QDir::currentPath());
    const QStringList pack_paths = packs(store);
    QCOMPARE(pack_paths.size(), 2);
    const QString what = damage.section(QLatin1Char(' '), 0, 0);
    const int which = damage.section(QLatin1Char(' '), 1).toInt();
    const QString list =
        QDir(store.days_folder()).filePath(days.day[which] + QStringLiteral(".day"));
    if (what == QLatin1String("page")) {
        // The first pack's first page is the register's first page, which the later days hold
        // no longer (its header counts the second day's changes).
        flip_byte(pack_paths[which], 8 + 2000);
    } else if (what == QLatin1String("piece")) {
        const std::optional<SnapshotManifest> day = store.read_day(days.day[which]);
        QVERIFY(day);
        const ListPiece& piece = day->edt.pieces.last();
        QCOMPARE(QDir(store.packs_folder()).filePath(piece.pack + QStringLiteral(".pack")),
                 pack_paths[which]);
        flip_byte(pack_paths[which], piece.offset + 10);
    } else if (what == QLatin1String("cut")) {
        QVERIFY(QFile::resize(list, QFileInfo(list).size() - 100));
    } else if (what == QLatin1String("list")) {
        flip_byte(list, 300);
    } else {
        flip_byte(pack_paths[which], -70);
    }

    // A list cut short shows in the listing already; other damage when the day is restored.
    if (what == QLatin1String("cut")) {
        QVERIFY(!listed(days.day[which]).usable);
        QVERIFY(listed(days.day[which]).problem.contains(days.day[which]));
    }
    QStringList expected;
    for (const int d : damaged)
        expected.append(days.day[d]);
    expected.sort();
    QCOMPARE(store.damaged_days(), expected);

    RecordDatabase& db = app->db;
    QVERIFY(open_register(db).ok());
    const PairBytes now = PairBytes::of(QDir::currentPath());
    for (int d = 0; d < 3; ++d) {
        if (!damaged.contains(d)) {
            QVERIFY2(listed(days.day[d]).usable, qPrintable(listed(days.day[d]).problem));
            QCOMPARE(rebuilt(days.day[d]), days.held[d]);
            continue;
        }
        const RestoreOutcome refused = restore_snapshot(
            db, SNAPSHOT_STORE_NAME + QLatin1Char('/') + days.day[d], kDay1.addDays(5));
        QVERIFY(!refused.ok());
        QVERIFY2(refused.problem().contains(days.day[d]), qPrintable(refused.problem()));
        QCOMPARE(db.record_count(), 65);
    }
    db.close_all_databases();
    QCOMPARE(PairBytes::of(QDir::currentPath()), now);
    // No copy of the register was kept for a restore that never began.
    for (const SnapshotInfo& info : list_snapshots())
        QVERIFY(!info.before_restore);
}

void TestSnapshotStore::a_damaged_page_is_stored_again_and_mends_the_days_data() {
    QTest::addColumn<bool>("piece");         // a piece of a list, else a page of the register
    QTest::addColumn<QList<int>>("damaged"); // of the three days
    QTest::newRow("a page") << false << QList<int>{0, 1, 2};
    QTest::newRow("a piece of a list") << true << QList<int>{1, 2};
}

// A stored page damaged on the disk would reach every later day that holds it, as the page is
// stored once; so would a piece of a list that later days take over. Within a week of starts
// it is found, stored afresh from the register, and the days before are mended with it.
void TestSnapshotStore::a_damaged_page_is_stored_again_and_mends_the_days() {
    QFETCH(bool, piece);
    QFETCH(QList<int>, damaged);
    ThreeDays days;
    make_three_days(days);
    const SnapshotStore store(QDir::currentPath());
    QString target;
    qint64 at = -1;
    {
        const PageIndex pages = store.load_pages();
        const SnapshotManifest last = *store.read_day(days.day[2]);
        // A body page of the first day that the register holds still.
        for (int page = last.edt.page_count() / 2; page < last.edt.page_count() && at < 0; ++page) {
            const PageLocation* where = pages.location(last.edt.hash(page));
            if (where && where->pack == 0) {
                target = pages.pack_paths()[0];
                at = where->offset + 100;
            }
        }
        if (piece) {
            // The last day took it over from the second day's list.
            const ListPiece& taken = last.edt.pieces.last();
            target = QDir(store.packs_folder()).filePath(taken.pack + QStringLiteral(".pack"));
            QCOMPARE(target, pages.pack_paths()[1]);
            at = taken.offset + 10;
        }
    }
    QVERIFY(at > 0);
    flip_byte(target, at);
    QStringList expected;
    for (const int d : damaged)
        expected.append(days.day[d]);
    QCOMPARE(store.damaged_days(), expected);

    // The register as it was: a week of starts, after one of which the page's share is
    // checked; the start after that stores the page again.
    bool noted = false;
    for (int d = 3; d < 11; ++d) {
        QVERIFY(store_snapshot(kDay1.addDays(d)).made());
        if (noted)
            break;
        SnapshotOptions options;
        options.folder = QDir::currentPath();
        options.now = kDay1.addDays(d);
        QVERIFY(check_store_share(options));
        noted = QFileInfo::exists(SNAPSHOT_STORE_NAME + QStringLiteral("/damaged-pages"));
        QVERIFY(!store.damaged_days().isEmpty());
    }
    QVERIFY(noted);
    QVERIFY(!QFileInfo::exists(SNAPSHOT_STORE_NAME + QStringLiteral("/damaged-pages")));
    QVERIFY(store.damaged_days().isEmpty());
    for (int d = 0; d < 3; ++d)
        QCOMPARE(rebuilt(days.day[d]), days.held[d]);
}

// Saves go on while the pages are read; the day is the register of one moment: the first n
// records, each with its own body.
void TestSnapshotStore::a_day_is_one_moment_while_saves_go_on() {
    RecordDatabase& db = app->db;
    QVERIFY(open_register(db).ok());
    int added = 0;
    while (added < 120)
        QVERIFY(db.add_record(numbered_record(++added)));
    BackgroundSnapshot snapshot;
    SnapshotOptions options;
    options.folder = QDir::currentPath();
    options.now = kDay1;
    options.into_store = true;
    options.pages_per_step = 8;
    bool stepped = false;
    QObject::connect(&snapshot, &BackgroundSnapshot::progress, [&stepped] { stepped = true; });
    QVERIFY(snapshot.start(options));
    const int before = added;
    while (snapshot.running()) {
        if (std::exchange(stepped, false))
            QVERIFY(db.add_record(numbered_record(++added)));
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QVERIFY(added > before); // the reading and the saves really overlapped
    QVERIFY2(snapshot.result().status == SnapshotResult::Taken,
             qPrintable(snapshot.result().problem()));

    QVERIFY(QDir().mkdir(QStringLiteral("day")));
    QVERIFY(rebuild_snapshot_day(date_text(kDay1), QStringLiteral("day")));
    RecordDatabase taken;
    QVERIFY(taken.open_database(QStringLiteral("day/xdgj.zfq")));
    const int held = taken.record_count();
    QVERIFY(held >= before && held <= added);
    QCOMPARE(listed(date_text(kDay1)).documents, held);
    for (int n = 1; n <= held; ++n) {
        taken.go_to_record(n);
        QCOMPARE(taken.read_text(reg::TITLE), QStringLiteral("文件%1").arg(n));
        QCOMPARE(taken.read_bytes(reg::BODY), numbered_record(n)[reg::BODY - 1].toByteArray());
    }
}

// A snapshot stopped halfway lists no day, leaves the store as it was after what it wrote is
// cleared, and the next start makes the day.
void TestSnapshotStore::a_stopped_snapshot_lists_no_day() {
    ThreeDays days;
    make_three_days(days);
    add_and_modify(4, 2, 66, QStringLiteral("再改"));
    std::atomic<bool> stop{false};
    SnapshotOptions options;
    options.folder = QDir::currentPath();
    options.now = kDay1.addDays(3);
    options.into_store = true;
    options.pages_per_step = 2;
    options.stop = &stop;
    options.progress = [&stop](int percent) { stop = percent > 50; };
    QCOMPARE(make_daily_snapshot(options).status, SnapshotResult::Stopped);
    const SnapshotStore store(QDir::currentPath());
    QCOMPARE(store.days().size(), 3);
    QVERIFY(!listed(date_text(options.now)).in_store);
    QVERIFY(snapshot_due(QDir::currentPath(), options.now));
    QVERIFY(store.damaged_days().isEmpty());

    options.stop = nullptr;
    options.progress = {};
    const PairBytes now = PairBytes::of(QDir::currentPath());
    QVERIFY(make_daily_snapshot(options).made());
    QCOMPARE(rebuilt(date_text(options.now)), now);
    QCOMPARE(rebuilt(days.day[1]), days.held[1]);
}

// While one writes to the store (the day's snapshot on its thread), another (the taking in of
// day folders from the window) is refused and changes nothing, and the other way round.
void TestSnapshotStore::one_writer_at_a_time() {
    RegisterBuilder builder;
    for (int n = 1; n <= 10; ++n)
        builder.add(numbered_record(n));
    QVERIFY(builder.write());
    QVERIFY(take_daily_snapshot(kDay1)); // a day folder of plain files
    const SnapshotStore store(QDir::currentPath());
    QString problem;
    std::unique_ptr<InstanceLock> held = store.lock(&problem);
    QVERIFY2(held, qPrintable(problem));
    QVERIFY(!store.lock(&problem));
    QVERIFY(!problem.isEmpty());
    const SnapshotResult refused = store_snapshot(kDay1.addDays(1));
    QCOMPARE(refused.status, SnapshotResult::Failed);
    QVERIFY(!refused.problem().isEmpty());
    QVERIFY(!day_folders_outside_store().isEmpty());
    QVERIFY(!take_day_folders_into_store().ok());
    QVERIFY(QFileInfo::exists(date_text(kDay1)));
    QVERIFY(store.days().isEmpty());
    held.reset();
    QVERIFY(store_snapshot(kDay1.addDays(1)).made());
    QVERIFY(take_day_folders_into_store().ok());
    QCOMPARE(store.days().size(), 2);
}

void TestSnapshotStore::retention_removes_days_then_their_pages() {
    ThreeDays days; // 5, 6 and 7 October
    make_three_days(days);
    // By December the register is as it was on the first day again, so the pages the second
    // day brought are held by no day that stays.
    for (const auto& [name, bytes] :
         {std::pair{"xdgj.zfq", days.held[0].zfq}, std::pair{"xdgj.edt", days.held[0].edt}}) {
        QFile file(QString::fromLatin1(name));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }
    const SnapshotStore store(QDir::currentPath());
    const qint64 before = store.bytes_on_disk();
    QCOMPARE(packs(store).size(), 2);
    const QDateTime december(QDate(2026, 12, 13), QTime(9, 0));
    QVERIFY(store_snapshot(december, 7).made());
    // The first of October stays, as the first of its month; the others go, and with them
    // the second day's pack.
    QStringList left = store.days();
    left.sort();
    QStringList kept = {days.day[0], date_text(december)};
    kept.sort();
    QCOMPARE(left, kept);
    QCOMPARE(packs(store).size(), 1);
    QVERIFY(store.bytes_on_disk() < before);
    QCOMPARE(rebuilt(days.day[0]), days.held[0]);
    QCOMPARE(rebuilt(date_text(december)), days.held[0]);
    QVERIFY(store.damaged_days().isEmpty());
}

// Day folders of plain files that earlier versions made stay listed until the user agrees to
// take them in; then each is in the store, rebuilt exactly, and its folder is gone.
void TestSnapshotStore::day_folders_are_taken_in_when_asked() {
    RegisterBuilder builder;
    for (int n = 1; n <= 30; ++n)
        builder.add(numbered_record(n));
    QVERIFY(builder.write());
    PairBytes held[2];
    for (int d = 0; d < 2; ++d) {
        if (d == 1)
            add_and_modify(2, 1, 31, QStringLiteral("改"));
        QVERIFY(take_daily_snapshot(kDay1.addDays(d)));
        held[d] = PairBytes::of(date_text(kDay1.addDays(d)));
    }
    QCOMPARE(list_snapshots().size(), 2);
    QVERIFY(!list_snapshots().first().in_store);
    QCOMPARE(day_folders_outside_store().size(), 2);

    const FoldersTaken taken = take_day_folders_into_store();
    QVERIFY2(taken.ok(), qPrintable(taken.problem()));
    QCOMPARE(taken.days.size(), 2);
    QVERIFY(day_folders_outside_store().isEmpty());
    for (int d = 0; d < 2; ++d) {
        const QString day = date_text(kDay1.addDays(d));
        QVERIFY(!QFileInfo::exists(day));
        QVERIFY(listed(day).usable);
        QCOMPARE(rebuilt(day), held[d]);
    }
}

void TestSnapshotStore::snapshot_out_writes_a_pair_of_its_own_data() {
    QTest::addColumn<bool>("in_store");
    QTest::newRow("a day of the store") << true;
    QTest::newRow("a day folder") << false;
}

// --snapshot-out: the day's pair as plain files with an identity of its own, never written
// over files that are there.
void TestSnapshotStore::snapshot_out_writes_a_pair_of_its_own() {
    QFETCH(bool, in_store);
    RegisterBuilder builder;
    for (int n = 1; n <= 12; ++n)
        builder.add(numbered_record(n));
    QVERIFY(builder.write());
    QVERIFY(take_daily_snapshot(kDay1, in_store));
    QString said;
    const Outcome out =
        write_snapshot_out(QStringLiteral("20261005"), QStringLiteral("out"), &said);
    QVERIFY2(out.ok(), qPrintable(out.problem()));
    QVERIFY(said.contains(date_text(kDay1)));
    RecordDatabase copy;
    QVERIFY2(copy.open_database(QStringLiteral("out/xdgj.zfq")), qPrintable(copy.last_error()));
    QCOMPARE(copy.record_count(), 12);
    copy.close_all_databases();
    const auto pair_id = [](const QString& file) {
        SqlConnection raw;
        raw.open(sqlite_uri(file, true), SQLITE_OPEN_READONLY);
        SqlStatement id(raw.handle(), "SELECT id FROM pair");
        return id.next_row() ? id.column_bytes(0) : QByteArray();
    };
    QVERIFY(!pair_id(QStringLiteral("out/xdgj.zfq")).isEmpty());
    QCOMPARE(pair_id(QStringLiteral("out/xdgj.edt")), pair_id(QStringLiteral("out/xdgj.zfq")));
    QVERIFY(pair_id(QStringLiteral("out/xdgj.zfq")) != pair_id(QStringLiteral("xdgj.zfq")));

    const QByteArray before = file_bytes(QStringLiteral("out/xdgj.zfq"));
    QVERIFY(!write_snapshot_out(date_text(kDay1), QStringLiteral("out"), nullptr));
    QCOMPARE(file_bytes(QStringLiteral("out/xdgj.zfq")), before);
    QVERIFY(!write_snapshot_out(QStringLiteral("20261006"), QStringLiteral("other"), nullptr));
    QVERIFY(!write_snapshot_out(QStringLiteral("junk"), QStringLiteral("other"), nullptr));
}

QTEST_GUILESS_MAIN(TestSnapshotStore)
#include "test_stores_snapshot_store.moc"
