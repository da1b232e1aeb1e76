/*
 * Runs the daily snapshot and the closing sequence on real files in the current directory, then
 * looks at what is left there. Most tests fill a register, close it, call take_daily_snapshot with
 * a fixed time and open the copy to count its records. The folder listing is compared as well, so
 * a stray file or folder fails a test; this needs a directory that is empty when the test begins.
 */
#include "platform/RecordDatabase.h"
#include "platform/Values.h"
#include "stores/Lifecycle.h"
#include "stores/Stores.h"
#include "support/TestApp.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvane;

namespace {

// Handed to the snapshot code in place of the clock, so the folder name expected here does not
// depend on when the tests run.
const QDateTime kToday(QDate(2026, 12, 13), QTime(9, 30));

// Titles are numbered from 1, so after a deletion a title still tells which record it was. The six
// empty values keep the body in ninth place.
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
    // -1 keeps a file that cannot be opened apart from a register with 0 records.
    return db.open_database(file) ? db.record_count() : -1;
}

QStringList folder_entries() {
    // Hidden entries are included so that .xdgj-snapshot shows up. QDir sorts by name unless told
    // otherwise, which lets the tests compare with a list in fixed order.
    return QDir::current().entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

} // namespace

// The daily snapshot and the closing sequence.
class TestLifecycle : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<test::TestApp>(); }
    void cleanup() { app.reset(); }

    void no_register_no_snapshot();
    void first_start_of_the_day_takes_a_snapshot();
    void later_start_of_the_day_keeps_the_snapshot();
    void a_file_with_the_day_name_stops_the_snapshot();
    void failed_snapshot_leaves_no_folder();
    void interrupted_snapshot_is_cleared_at_the_next_start();
    void closing_sequence_purges_and_removes_the_listing();

private:
    std::unique_ptr<test::TestApp> app;
};

void TestLifecycle::no_register_no_snapshot() {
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
    // 10:30 on the same day: no new snapshot, and the copy still has 3 records while the register
    // has 5. The next day's folder gets all 5.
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
    QVERIFY(QFileInfo(date_text(kToday)).isFile());
}

void TestLifecycle::failed_snapshot_leaves_no_folder() {
    QFile damaged(QStringLiteral("xdgj.zfq"));
    QVERIFY(damaged.open(QIODevice::WriteOnly));
    damaged.write(QByteArray(4096, 'x'));
    damaged.close();
    QVERIFY(!take_daily_snapshot(kToday));
    // The damaged file must be the only entry: no folder for the day, no partial one and no
    // .xdgj-snapshot.
    QCOMPARE(folder_entries(), QStringList{QStringLiteral("xdgj.zfq")});
}

void TestLifecycle::interrupted_snapshot_is_cleared_at_the_next_start() {
    make_register(2);
    const QString left = date_text(kToday) + QStringLiteral(".partial-AbC123");
    QVERIFY(QDir().mkdir(left));
    QFile half(left + QStringLiteral("/xdgj.zfq"));
    QVERIFY(half.open(QIODevice::WriteOnly));
    half.write("half a copy");
    half.close();

    QVERIFY(take_daily_snapshot(kToday));
    // The partial folder has to go, and the count of 2 shows that its half copy was not taken
    // over.
    QVERIFY(!QFileInfo::exists(left));
    QCOMPARE(records_in(date_text(kToday) + QStringLiteral("/xdgj.zfq")), 2);
}

void TestLifecycle::closing_sequence_purges_and_removes_the_listing() {
    make_register(3);
    RecordDatabase& db = app->ctx.db;
    QVERIFY(open_register(db).ok());
    QVERIFY(db.copy_records_to(QStringLiteral("qd.zfq")));
    QVERIFY(QFile::exists(QStringLiteral("qd.edt")));
    // Deleting record 2 of 3 leaves the titles 1 and 3. After the purge the records close up, so
    // 文件3 is found as record 2.
    db.go_to_record(2);
    QVERIFY(db.delete_record());

    closing_sequence(db);
    QCOMPARE(db.field_count(), 0);
    QVERIFY(!QFile::exists(QStringLiteral("qd.zfq")) && !QFile::exists(QStringLiteral("qd.edt")));
    RecordDatabase reopened;
    QVERIFY(reopened.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(reopened.record_count(), 2);
    reopened.go_to_record(2);
    QCOMPARE(reopened.read_text(reg::TITLE), QStringLiteral("文件3"));

    closing_sequence(reopened); // no listing files: nothing to remove, no error
}

QTEST_GUILESS_MAIN(TestLifecycle)
#include "test_lifecycle.moc"
