// Copies between the server's register and local pairs (snapshots, floppy export, import,
// restore): a local copy holds every record as the server had it, marks included; a
// replacement from a local pair is one transaction, so a failure in the middle leaves the
// server's register as it was, and other computers' stale numbers are refused afterwards.
#include "ServerFixture.h"

#include "core/engine/pg/PgLayout.h"
#include "core/engine/pg/PgRecordStore.h"
#include "core/engine/pg/PgTransfer.h"
#include "support/RegisterBuilder.h"

using namespace korvane;
using namespace korvane::test;

namespace {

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
        m_connection = m_fixture.fresh_database(QStringLiteral("copies_%1").arg(++m_databases));
        QVERIFY(m_connection);
        QVERIFY(
            prepare_server_database(*m_connection, QStringLiteral("xdgj"), register_layout()).ok());
        PgRecordStore::Opened opened = PgRecordStore::open(m_connection, QStringLiteral("xdgj"));
        QVERIFY(opened.ok());
        m_store = std::move(opened.store);
        m_program = std::make_unique<ProgramFolder>();
    }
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
        QVERIFY(m_store->mark_deleted(2).ok());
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
        db.skip_records();
        QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("作废"));
        QVERIFY(db.is_deleted());
        db.skip_records();
        QCOMPARE(db.read_text(reg::TITLE), QString());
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
        QVERIFY(m_connection
                    ->exec("CREATE TRIGGER refuse_second_insert BEFORE INSERT ON xdgj_records"
                           " FOR EACH ROW WHEN (NEW.f1 = '坏的') EXECUTE FUNCTION refuse()")
                    .ok());
        RegisterBuilder builder;
        builder.add(register_record({{reg::TITLE, QStringLiteral("好的")}}))
            .add(register_record({{reg::TITLE, QStringLiteral("坏的")}}));
        QVERIFY(builder.write(m_program->path("incoming.zfq")));

        const Outcome replaced = replace_server_from_pair(*m_connection, QStringLiteral("xdgj"),
                                                          m_program->path("incoming.zfq"));
        QVERIFY(!replaced.ok());
        QVERIFY2(replaced.problem().contains(QStringLiteral("refused by the test")),
                 qPrintable(replaced.problem()));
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
