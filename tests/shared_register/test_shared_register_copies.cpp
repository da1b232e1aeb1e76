// Copies between the server's register and local pairs (snapshots, floppy export, import,
// restore): a local copy holds every record as the server had it, marks included; a
// replacement from a local pair is one transaction, so a failure in the middle leaves the
// server's register as it was, and other computers' stale numbers are refused afterwards.
#include "ServerFixture.h"

#include "core/engine/pg/PgLayout.h"
#include "core/engine/pg/PgRecordStore.h"
#include "core/engine/pg/PgTransfer.h"
#include "core/stores/RegisterServer.h"
#include "core/stores/SnapshotCopy.h"
#include "core/stores/SnapshotStore.h"
#include "support/RegisterBuilder.h"

#include <QRandomGenerator>

using namespace korvane;
using namespace korvane::test;

namespace {

// Reads the store's own view by number, from 1 to count(), so records replaced on the server show
// up here only after refresh(). A marked record titled "新二" comes out as "新二*", which lets one
// list comparison check titles, order and marks together.
QStringList titles_of(PgRecordStore& store) {
    QStringList titles;
    for (int no = 1; no <= store.count(); ++no)
        titles.append(store.read(no, reg::TITLE).toString() +
                      (store.is_deleted(no) ? QStringLiteral("*") : QString()));
    return titles;
}

} // namespace

class TestSharedRegisterCopies : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const Outcome started = m_fixture.start();
        QVERIFY2(started.ok(), qPrintable(started.problem()));
    }

    void init() {
        // The counter goes up before use, giving copies_1, copies_2 and so on, so records and
        // triggers left by one test never meet the next.
        m_connection = m_fixture.fresh_database(QStringLiteral("copies_%1").arg(++m_databases));
        QVERIFY(m_connection);
        // The fresh database is given the register's layout before a store is opened on it.
        QVERIFY(
            prepare_server_database(*m_connection, QStringLiteral("xdgj"), register_layout()).ok());
        PgRecordStore::Opened opened = PgRecordStore::open(m_connection, QStringLiteral("xdgj"));
        QVERIFY(opened.ok());
        m_store = std::move(opened.store);
        m_program = std::make_unique<ProgramFolder>();
    }
    // Lets go in the reverse order of init(): the folder with its local database, then the store,
    // then the connection the store was opened on.
    void cleanup() {
        m_program.reset();
        m_store.reset();
        m_connection.reset();
    }

    void server_copy_holds_every_record() {
        const QDateTime issued(QDate(2026, 3, 1), QTime(8, 0));
        QVERIFY(m_store
                    ->add(register_record({{reg::TITLE, QStringLiteral("通知")},
                                           {reg::ISSUE_DATE, issued},
                                           {reg::BODY, QByteArray("正文")},
                                           {reg::SCAN1, QByteArray(300000, '\x7f')},
                                           {reg::MEMO, QStringLiteral("备注")}}))
                    .ok());
        QVERIFY(m_store->add(register_record({{reg::TITLE, QStringLiteral("作废")}})).ok());
        // Numbers follow the order of adding, so 2 is the record just added.
        QVERIFY(m_store->mark_deleted(2).ok());
        // A record with no field set must still be copied: it is the third of the three counted
        // below.
        QVERIFY(m_store->add(register_record({})).ok());

        const Outcome copied =
            copy_server_to_pair(*m_connection, QStringLiteral("xdgj"), m_program->path("snap.zfq"));
        QVERIFY2(copied.ok(), qPrintable(copied.problem()));
        RecordDatabase& db = m_program->db;
        QVERIFY2(db.open_database(m_program->path("snap.zfq")), qPrintable(db.last_error()));
        QCOMPARE(db.fields(), register_layout());
        QCOMPARE(db.record_count(), 3);
        db.go_first();
        QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("通知"));
        QCOMPARE(db.read_date(reg::ISSUE_DATE), issued);
        QCOMPARE(db.read_bytes(reg::BODY), QByteArray("正文"));
        QCOMPARE(db.read_bytes(reg::SCAN1), QByteArray(300000, '\x7f'));
        QCOMPARE(db.read_text(reg::MEMO), QStringLiteral("备注"));
        QVERIFY(!db.is_deleted());
        // Moving on stops at the marked record too; a copy that dropped it would show the empty
        // title here.
        db.skip_records();
        QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("作废"));
        QVERIFY(db.is_deleted());
        db.skip_records();
        QCOMPARE(db.read_text(reg::TITLE), QString());
    }

    // The day's snapshot of the server's register checks the disk's room against what the
    // server says the register takes before it writes anything, and tells what it copied.
    // The bodies are of the kind the server keeps compressed, which must not make the
    // estimate fall short of the copy.
    void server_snapshot_checks_the_room_data() {
        QTest::addColumn<bool>("into_store");
        QTest::addColumn<double>("margin");
        QTest::newRow("folder") << false << 1.0;
        QTest::newRow("folder, disk too small") << false << 1e9;
        QTest::newRow("store") << true << 1.0;
        QTest::newRow("store, disk too small") << true << 1e9;
    }
    void server_snapshot_checks_the_room() {
        QFETCH(bool, into_store);
        QFETCH(double, margin);
        QByteArray scan(60000, Qt::Uninitialized);
        for (int n = 1; n <= 40; ++n) {
            for (char& byte : scan)
                byte = char(QRandomGenerator::global()->generate());
            QVERIFY(m_store
                        ->add(register_record(
                            {{reg::TITLE, QStringLiteral("通知%1").arg(n)},
                             {reg::BODY,
                              QStringLiteral("会议纪要第%1号。").arg(n).toUtf8().repeated(300)},
                             {reg::SCAN1, n % 4 == 0 ? scan : QByteArray()}}))
                        .ok());
        }
        SnapshotOptions options;
        options.folder = m_program->folder.dir.path();
        options.now = QDateTime(QDate(2026, 12, 14), QTime(9, 0));
        options.free_space_margin = margin;
        options.into_store = into_store;
        options.server = std::make_shared<RegisterServer>(RegisterServer{
            m_fixture.server.connection_string(QStringLiteral("copies_%1").arg(m_databases)),
            QString(), m_connection});
        const QStringList before =
            QDir(options.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        const SnapshotResult result = make_daily_snapshot(options);
        QVERIFY(result.estimated_bytes > 0);
        if (margin > 1) {
            QCOMPARE(result.status, SnapshotResult::NoSpace);
            QVERIFY2(result.problem().startsWith(QStringLiteral("磁盘空间不足，今日资料没有备份")),
                     qPrintable(result.problem()));
            QCOMPARE(result.copied_bytes, 0);
            // Nothing was written: no day, no half-made copy.
            QCOMPARE(QDir(options.folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
                     before);
            return;
        }
        QVERIFY2(result.made(), qPrintable(result.problem()));
        QVERIFY(result.copied_bytes > 0);
        // Close to the copy: far below, a disk that cannot take the copy would pass the
        // check; far above, one that can would be refused. (A pair has a few pages of its own
        // that a register this small feels.)
        QVERIFY2(result.estimated_bytes >= result.copied_bytes * 85 / 100 &&
                     result.estimated_bytes <= result.copied_bytes * 2,
                 qPrintable(QStringLiteral("estimated %1, copied %2")
                                .arg(result.estimated_bytes)
                                .arg(result.copied_bytes)));
        if (into_store) {
            QCOMPARE(SnapshotStore(options.folder).days(), QStringList{result.day});
        } else {
            const QDir day(QDir(options.folder).filePath(result.day));
            QCOMPARE(QFileInfo(day.filePath(QStringLiteral("xdgj.zfq"))).size() +
                         QFileInfo(day.filePath(QStringLiteral("xdgj.edt"))).size(),
                     result.copied_bytes);
        }
    }

    void local_pair_replaces_the_server_register() {
        QVERIFY(m_store->add(register_record({{reg::TITLE, QStringLiteral("旧的")}})).ok());
        RegisterBuilder builder;
        builder
            .add(register_record({{reg::TITLE, QStringLiteral("新一")},
                                  {reg::BODY, QByteArray("正文一")},
                                  {reg::REMINDER, QDateTime(QDate(2027, 1, 5), QTime(0, 0))}}))
            .add(register_record({{reg::TITLE, QStringLiteral("新二")}}), true);
        QVERIFY(builder.write(m_program->path("incoming.zfq")));

        const Outcome replaced = replace_server_from_pair(*m_connection, QStringLiteral("xdgj"),
                                                          m_program->path("incoming.zfq"));
        QVERIFY2(replaced.ok(), qPrintable(replaced.problem()));
        // A computer that still numbers the old register is refused, not let loose on the
        // new one: the record it names is not there any more.
        QCOMPARE(
            m_store->modify(1, register_record({{reg::TITLE, QStringLiteral("改")}})).problem(),
            PgRecordStore::removed_message());
        QVERIFY(m_store->refresh().ok());
        QCOMPARE(titles_of(*m_store),
                 QStringList({QStringLiteral("新一"), QStringLiteral("新二*")}));
        QCOMPARE(m_store->read(1, reg::BODY).toByteArray(), QByteArray("正文一"));
        QCOMPARE(m_store->read(1, reg::REMINDER).toDateTime(),
                 QDateTime(QDate(2027, 1, 5), QTime(0, 0)));
    }

    void failed_replacement_leaves_the_register() {
        QVERIFY(m_store->add(register_record({{reg::TITLE, QStringLiteral("留着")}})).ok());
        // The server refuses the second record of the import, as a full disk or a lost
        // connection would stop it half-way.
        QVERIFY(m_connection
                    ->exec("CREATE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS"
                           " $$BEGIN RAISE EXCEPTION 'refused by the test'; END$$")
                    .ok());
        // The table and column are spelled out here, so they must match the register's real names.
        // If f1 were not the title, the trigger would not fire and the replacement would succeed.
        QVERIFY(m_connection
                    ->exec("CREATE TRIGGER refuse_second_insert BEFORE INSERT ON xdgj_records"
                           " FOR EACH ROW WHEN (NEW.f1 = '坏的') EXECUTE FUNCTION refuse()")
                    .ok());
        RegisterBuilder builder;
        // The accepted record comes first, so that the refusal falls on the second one and not at
        // the very start.
        builder.add(register_record({{reg::TITLE, QStringLiteral("好的")}}))
            .add(register_record({{reg::TITLE, QStringLiteral("坏的")}}));
        QVERIFY(builder.write(m_program->path("incoming.zfq")));

        const Outcome replaced = replace_server_from_pair(*m_connection, QStringLiteral("xdgj"),
                                                          m_program->path("incoming.zfq"));
        QVERIFY(!replaced.ok());
        // The trigger's own text shows that the replacement failed at the insert, and not earlier,
        // for instance on reading the pair.
        QVERIFY2(replaced.problem().contains(QStringLiteral("refused by the test")),
                 qPrintable(replaced.problem()));
        // This also shows that the connection is usable again: PostgreSQL refuses every query in a
        // failed transaction until it is rolled back.
        QVERIFY(m_store->refresh().ok());
        QCOMPARE(titles_of(*m_store), QStringList({QStringLiteral("留着")}));
    }

private:
    ServerFixture m_fixture;
    int m_databases = 0;
    std::shared_ptr<PgConnection> m_connection;
    std::unique_ptr<PgRecordStore> m_store;
    std::unique_ptr<ProgramFolder> m_program;
};

QTEST_GUILESS_MAIN(TestSharedRegisterCopies)
#include "test_shared_register_copies.moc"
