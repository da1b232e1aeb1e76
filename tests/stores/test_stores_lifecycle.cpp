#include "core/engine/RecordDatabase.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/platform/Values.h"
#include "core/stores/BackgroundSnapshot.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/SnapshotCopy.h"
#include "core/stores/Stores.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTest>

#include <sqlite3.h>
#include <sys/stat.h>

using namespace korvane;

namespace {

// A fixed time, passed as an argument, from which later days and hours are counted with addDays
// and addSecs.
const QDateTime kToday(QDate(2026, 12, 13), QTime(9, 30));

// open_register creates the file pair when the folder has none. It is closed again here, so the
// test starts from files at rest.
void make_register(int records) {
    RecordDatabase db;
    QVERIFY(open_register(db).ok());
    for (int i = 1; i <= records; ++i)
        QVERIFY(db.add_record({QStringLiteral("文件%1").arg(i),
                               QStringLiteral("号%1").arg(i),
                               {},
                               {},
                               {},
                               {},
                               {},
                               {},
                               QByteArray("body")}));
    db.close_all_databases();
}

int records_in(const QString& file) {
    RecordDatabase db;
    // A snapshot that is missing or unreadable gives -1, which no expected count can equal.
    return db.open_database(file) ? db.record_count() : -1;
}

// Without the notes the program keeps of its own writes to the register (".xdgj.zfq-written").
QStringList folder_entries() {
    QStringList entries =
        QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    entries.removeIf([](const QString& name) { return name.endsWith(QLatin1String("-written")); });
    return entries;
}

} // namespace

// The daily snapshot and the closing sequence.
class TestLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<test::ProgramFolder>(); }
    void cleanup() { app.reset(); }

    void no_register_no_snapshot();
    void first_start_of_the_day_takes_a_snapshot();
    void later_start_of_the_day_keeps_the_snapshot();
    void a_file_with_the_day_name_stops_the_snapshot();
    void failed_snapshot_leaves_no_folder();
    void interrupted_snapshot_is_cleared_at_the_next_start();
    void snapshot_holds_one_moment_while_records_are_added();
    void unchanged_register_is_linked_not_copied();
    void snapshot_that_cannot_finish_leaves_nothing_data();
    void snapshot_that_cannot_finish_leaves_nothing();
    void old_snapshots_go_when_asked();
    void closing_sequence_purges_and_removes_the_listing();

private:
    std::unique_ptr<test::ProgramFolder> app;
};

void TestLifecycle::no_register_no_snapshot() {
    // Without a register the call must return false and create nothing, not even an empty register
    // or its own hidden file.
    QVERIFY(!take_daily_snapshot(kToday));
    QVERIFY(folder_entries().isEmpty());
}

void TestLifecycle::first_start_of_the_day_takes_a_snapshot() {
    make_register(3);
    QVERIFY(take_daily_snapshot(kToday));
    const QString day = date_text(kToday);
    QCOMPARE(records_in(day + QStringLiteral("/xdgj.zfq")), 3);
    QVERIFY(QFile::exists(day + QStringLiteral("/xdgj.edt")));
    // Beside the register, which state of it the snapshot holds.
    QCOMPARE(folder_entries(),
             (QStringList{QStringLiteral(".xdgj-snapshot"), day, QStringLiteral("xdgj.edt"),
                          QStringLiteral("xdgj.zfq")}));
}

void TestLifecycle::later_start_of_the_day_keeps_the_snapshot() {
    make_register(3);
    QVERIFY(take_daily_snapshot(kToday));
    {
        RecordDatabase db;
        QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
        QVERIFY(db.add_empty_record() && db.add_empty_record());
    }
    // An hour later is still the same day, so the earlier copy with 3 records stays although the
    // register now has 5.
    QVERIFY(!take_daily_snapshot(kToday.addSecs(3600)));
    QCOMPARE(records_in(date_text(kToday) + QStringLiteral("/xdgj.zfq")), 3);
    QVERIFY(take_daily_snapshot(kToday.addDays(1)));
    QCOMPARE(records_in(date_text(kToday.addDays(1)) + QStringLiteral("/xdgj.zfq")), 5);
}

void TestLifecycle::a_file_with_the_day_name_stops_the_snapshot() {
    make_register(1);
    QFile blocker(date_text(kToday));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    QVERIFY(!take_daily_snapshot(kToday));
    // The name is taken by a plain file, which must be neither deleted nor replaced by a folder.
    QVERIFY(QFileInfo(date_text(kToday)).isFile());
}

void TestLifecycle::failed_snapshot_leaves_no_folder() {
    QFile damaged(QStringLiteral("xdgj.zfq"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    QVERIFY(!take_daily_snapshot(kToday));
    QCOMPARE(folder_entries(), QStringList{QStringLiteral("xdgj.zfq")});
}

void TestLifecycle::interrupted_snapshot_is_cleared_at_the_next_start() {
    make_register(2);
    // The day's name followed by .partial- and a suffix is what an unfinished copy looks like; the
    // next snapshot has to remove it and start afresh.
    const QString left = date_text(kToday) + QStringLiteral(".partial-AbC123");
    QVERIFY(QDir().mkdir(left));
    QFile half(left + QStringLiteral("/xdgj.zfq"));
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write("half a copy");
    half.close();

    QVERIFY(take_daily_snapshot(kToday));
    QVERIFY(!QFileInfo::exists(left));
    QCOMPARE(records_in(date_text(kToday) + QStringLiteral("/xdgj.zfq")), 2);
}

namespace {

// Field numbers start at 1, so each is lowered by one for the list. The body carries the record's
// own number, which lets a test notice a body attached to the wrong record: n = 12 gives "body 12"
// and 6000 more bytes, 6007 in all.
QList<QVariant> numbered_record(int n) {
    QList<QVariant> record(reg::FIELD_COUNT);
    record[reg::TITLE - 1] = QStringLiteral("文件%1").arg(n);
    record[reg::BODY - 1] = QByteArray("body ") + QByteArray::number(n) + QByteArray(6000, 'x');
    return record;
}

// Two paths on one disk with the same inode number are one file under two names, which is how a
// linked snapshot is told from a copied one. 0 stands for a path that stat cannot read.
quint64 inode(const QString& path) {
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? quint64(info.st_ino) : 0;
}

} // namespace

// Saves go on while the copy runs; the snapshot is the register of one moment: the first n
// records, every one with its own body, and no body of a record it does not hold.
void TestLifecycle::snapshot_holds_one_moment_while_records_are_added() {
    RecordDatabase db;
    QVERIFY(open_register(db).ok());
    int added = 0;
    // 150 bodies of over 6000 bytes come to about 900 KB, so that the copy needs many steps of 8
    // pages and leaves room for saves in between.
    while (added < 150)
        QVERIFY(db.add_record(numbered_record(++added)));

    BackgroundSnapshot snapshot;
    SnapshotOptions options;
    options.folder = QDir::currentPath();
    options.now = kToday;
    options.pages_per_step = 8; // many short steps, with saves between them
    // A save after every step the copy reports, as a busy user might make them.
    bool stepped = false;
    // The handler only sets a flag; the save itself is made in the loop below, outside the signal.
    QObject::connect(&snapshot, &BackgroundSnapshot::progress, [&stepped] { stepped = true; });
    QVERIFY(snapshot.start(options));
    const int before = added;
    while (snapshot.running()) {
        // Reads the flag and clears it at once, so several reports between two passes lead to one
        // save.
        if (std::exchange(stepped, false))
            QVERIFY(db.add_record(numbered_record(++added)));
        // Sleeps until something happens instead of spinning, and delivers the events that arrive.
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    QVERIFY(added > before); // the copy and the saves really overlapped
    QVERIFY2(snapshot.result().status == SnapshotResult::Taken,
             qPrintable(snapshot.result().problem()));
    QCOMPARE(db.record_count(), added);

    const QString copy = date_text(kToday) + QStringLiteral("/xdgj.zfq");
    RecordDatabase taken;
    QVERIFY(taken.open_database(copy));
    const int held = taken.record_count();
    // The moment the snapshot shows is left open, only its limits are fixed: with 150 records at
    // the start and 170 at the end, any number from 150 to 170 is right.
    QVERIFY(held >= before && held <= added);
    for (int n = 1; n <= held; ++n) {
        taken.go_to_record(n);
        QCOMPARE(taken.read_text(reg::TITLE), QStringLiteral("文件%1").arg(n));
        // Title and body come from different files of the pair, so this fails if the two were
        // copied at different moments.
        QCOMPARE(taken.read_bytes(reg::BODY), numbered_record(n)[reg::BODY - 1].toByteArray());
    }
    taken.close_all_databases();
    SqlConnection raw;
    QVERIFY(raw.open(sqlite_uri(date_text(kToday) + QStringLiteral("/xdgj.edt"), true),
                     SQLITE_OPEN_READONLY));
    // Counts the bodies directly in the companion file. Reading through the records would not
    // reveal a body that belongs to none of them; a count equal to held rules that out.
    SqlStatement bodies(raw.handle(), "SELECT count(*) FROM " + large_table(reg::BODY));
    QVERIFY(bodies.next_row());
    QCOMPARE(int(bodies.column_int(0)), held);
}

// A day without changes takes no room: the day's files are the last snapshot's, linked.
void TestLifecycle::unchanged_register_is_linked_not_copied() {
    make_register(3);
    SnapshotOptions options;
    options.folder = QDir::currentPath();
    // Day 0 copies, day 1 finds nothing changed and links, and day 2 copies again because a record
    // is added first.
    for (int day = 0; day < 3; ++day) {
        options.now = kToday.addDays(day);
        if (day == 2) {
            RecordDatabase db;
            QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")) && db.add_empty_record());
        }
        QCOMPARE(make_daily_snapshot(options).status,
                 day == 1 ? SnapshotResult::Linked : SnapshotResult::Taken);
    }
    const auto file = [](int day, const char* name) {
        return date_text(kToday.addDays(day)) + QLatin1Char('/') + QLatin1String(name);
    };
    for (const char* name : {"xdgj.zfq", "xdgj.edt"}) {
        QCOMPARE(inode(file(1, name)), inode(file(0, name)));
        QVERIFY(inode(file(2, name)) != inode(file(1, name)));
        // If the register shared a file with a snapshot, every later save would change the
        // snapshot as well.
        QVERIFY(inode(name) != inode(file(0, name))); // the register shares nothing
    }
    // Adding the fourth record must not reach back: day 1 still holds 3, and only day 2 holds 4.
    QCOMPARE(records_in(file(1, "xdgj.zfq")), 3);
    QCOMPARE(records_in(file(2, "xdgj.zfq")), 4);
}

void TestLifecycle::snapshot_that_cannot_finish_leaves_nothing_data() {
    QTest::addColumn<bool>("no_room");
    QTest::newRow("not enough free space") << true;
    QTest::newRow("stopped halfway") << false;
}

void TestLifecycle::snapshot_that_cannot_finish_leaves_nothing() {
    QFETCH(bool, no_room);
    make_register(40);
    const QStringList before = folder_entries();
    std::atomic<bool> stop{false};
    SnapshotOptions options;
    options.folder = QDir::currentPath();
    options.now = kToday;
    // The smallest step, so that the stop asked for at the first progress report comes well before
    // the end of the copy.
    options.pages_per_step = 1;
    // Passed by address, so the flag has to outlive the call. The progress callback sets it from
    // within the copy, which must then give up by itself.
    options.stop = &stop;
    if (no_room)
        options.free_space_margin = 1e12; // more than any disk holds
    else
        options.progress = [&stop](int) { stop = true; };
    const SnapshotResult result = make_daily_snapshot(options);
    QCOMPARE(result.status, no_room ? SnapshotResult::NoSpace : SnapshotResult::Stopped);
    if (no_room) // told in words, with where the snapshots are
        QVERIFY(result.problem().contains(QDir::currentPath()));
    // The register's own files and nothing else: a partial folder or a hidden state file would
    // show up here.
    QCOMPARE(folder_entries(), before);
    QVERIFY(snapshot_due(QDir::currentPath(), kToday)); // the next start tries again
}

void TestLifecycle::old_snapshots_go_when_asked() {
    make_register(1);
    SnapshotOptions options;
    options.folder = QDir::currentPath();
    for (const QDate& day : {QDate(2026, 10, 5), QDate(2026, 10, 6), QDate(2026, 12, 13)}) {
        options.now = QDateTime(day, QTime(9, 0));
        // Seven days back from 13 December is 6 December, so at the last run both October
        // snapshots are past the limit and only the rule for the first of a month can keep one.
        options.keep_days = 7;
        // The register does not change between the runs, so made() has to accept a linked snapshot
        // as well as a copied one.
        QVERIFY(make_daily_snapshot(options).made());
    }
    // The first of October stays, as the first of its month; the second goes.
    QVERIFY(QFileInfo::exists(date_text(QDateTime(QDate(2026, 10, 5), QTime()))));
    // The folder was made at 9:00 and is looked up without a time, as only the date goes into its
    // name.
    QVERIFY(!QFileInfo::exists(date_text(QDateTime(QDate(2026, 10, 6), QTime()))));
    QVERIFY(QFileInfo::exists(date_text(QDateTime(QDate(2026, 12, 13), QTime()))));
}

void TestLifecycle::closing_sequence_purges_and_removes_the_listing() {
    make_register(3);
    RecordDatabase& db = app->db;
    QVERIFY(open_register(db).ok());
    // Creates the listing pair, qd.zfq and qd.edt, that the closing sequence is expected to
    // delete.
    QVERIFY(db.copy_records_to(QStringLiteral("qd.zfq")));
    QVERIFY(QFile::exists(QStringLiteral("qd.edt")));
    db.go_to_record(2);
    QVERIFY(db.delete_record());

    closing_sequence(db);
    // No fields means that no database is open any more, so the files can be opened afresh below.
    QCOMPARE(db.field_count(), 0);
    QVERIFY(!QFile::exists(QStringLiteral("qd.zfq")) && !QFile::exists(QStringLiteral("qd.edt")));
    RecordDatabase reopened;
    QVERIFY(reopened.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(reopened.record_count(), 2);
    // Record numbers are positions: once the deleted second record is purged, the former third one
    // moves up to 2.
    reopened.go_to_record(2);
    QCOMPARE(reopened.read_text(reg::TITLE), QStringLiteral("文件3"));

    closing_sequence(reopened); // no listing files: nothing to remove, no error
}

QTEST_GUILESS_MAIN(TestLifecycle)
#include "test_stores_lifecycle.moc"
