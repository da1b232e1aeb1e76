// The register while another session holds its records table: a client stuck in a
// transaction after LOCK TABLE, or another computer's import, restore or purge. What has to
// wait gives up after the connection's lock timeout with a message that says another computer
// holds the register, changes nothing, and works once the other session is done; what needs
// no lock (reading while an import runs) goes on.
#include "ServerFixture.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/pg/PgLayout.h"
#include "core/engine/pg/PgTransfer.h"
#include "core/stores/Stores.h"
#include "support/RegisterBuilder.h"

using namespace korvane;
using namespace korvane::test;

namespace {

enum Operation { Refresh, Purge, Modify, Add, Import };

} // namespace

class TestSharedRegisterBusy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const Outcome started = m_fixture.start();
        QVERIFY2(started.ok(), qPrintable(started.problem()));
    }

    void waits_end_with_a_message_data() {
        QTest::addColumn<QByteArray>("mode"); // the lock the other session holds
        QTest::addColumn<int>("operation");
        QTest::addColumn<bool>("busy"); // whether the operation has to wait for it
        const QByteArray stuck = "ACCESS EXCLUSIVE";
        const QByteArray importing = "SHARE ROW EXCLUSIVE"; // as an import or purge takes it
        QTest::newRow("stuck client, refresh") << stuck << int(Refresh) << true;
        QTest::newRow("stuck client, purge") << stuck << int(Purge) << true;
        QTest::newRow("import elsewhere, refresh reads on") << importing << int(Refresh) << false;
        QTest::newRow("import elsewhere, modify") << importing << int(Modify) << true;
        QTest::newRow("import elsewhere, add") << importing << int(Add) << true;
        QTest::newRow("import elsewhere, import") << importing << int(Import) << true;
    }
    void waits_end_with_a_message() {
        QFETCH(QByteArray, mode);
        QFETCH(int, operation);
        QFETCH(bool, busy);
        const QString database = QStringLiteral("busy_%1").arg(++m_databases);
        std::shared_ptr<PgConnection> mine = m_fixture.fresh_database(database);
        QVERIFY(mine);
        QVERIFY(prepare_server_database(*mine, QStringLiteral("xdgj"), register_layout()).ok());
        RecordDatabase db;
        QVERIFY2(db.open_server_database(mine, QStringLiteral("xdgj")),
                 qPrintable(db.last_error()));
        QVERIFY(db.add_record(register_record({{reg::TITLE, QStringLiteral("一")}})));
        QVERIFY(db.add_record(register_record({{reg::TITLE, QStringLiteral("二")}})));
        db.go_first();
        QVERIFY(db.delete_record());
        Folder folder;
        const QString incoming = folder.dir.filePath(QStringLiteral("incoming.zfq"));
        QVERIFY(RegisterBuilder()
                    .add(register_record({{reg::TITLE, QStringLiteral("导入的")}}))
                    .write(incoming));

        // The other session. Should a wait never end, the server ends this session after a
        // while and the operation goes through: the case then fails instead of hanging.
        std::shared_ptr<PgConnection> other = m_fixture.connect(database);
        QVERIFY(other);
        QVERIFY(other->exec("SET idle_in_transaction_session_timeout = '40s'").ok());
        QVERIFY(other->exec("BEGIN").ok());
        QVERIFY(other
                    ->exec("LOCK TABLE " + PgLayout::records_table(QStringLiteral("xdgj")) +
                           " IN " + mode + " MODE")
                    .ok());

        // Each operation as the program makes it; the import straight on the connection.
        const auto run = [&](QString& refused) -> bool {
            db.go_to_record(2);
            bool done = false;
            switch (operation) {
            case Refresh:
                done = db.refresh();
                break;
            case Purge:
                done = db.purge_deleted();
                break;
            case Modify:
                done = db.modify_record({QStringLiteral("改过的")});
                break;
            case Add:
                done = db.add_record(register_record({{reg::TITLE, QStringLiteral("三")}}));
                break;
            default: {
                const Outcome replaced =
                    replace_server_from_pair(*mine, QStringLiteral("xdgj"), incoming);
                refused = replaced.problem();
                return replaced.ok();
            }
            }
            refused = db.last_error();
            return done;
        };
        QString refused;
        const bool done = run(refused);
        QCOMPARE(done, !busy);
        if (busy) {
            QVERIFY2(refused.contains(QStringLiteral("另一台电脑")), qPrintable(refused));
            QVERIFY2(refused.contains(QStringLiteral("请稍后再试")), qPrintable(refused));
            // Nothing of it was stored.
            QVERIFY(other->exec("ROLLBACK").ok());
            QVERIFY(db.refresh());
            QCOMPARE(db.record_count(), 2);
            db.go_to_record(2);
            QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("二"));
            // The same connection works as soon as the other session is done.
            QVERIFY2(run(refused), qPrintable(refused));
        } else {
            QVERIFY(other->exec("ROLLBACK").ok());
        }
    }

    // The limit belongs to the session: a connection made again after a loss has it too.
    void a_new_session_keeps_the_limit() {
        std::shared_ptr<PgConnection> mine = m_fixture.connect();
        QVERIFY(mine);
        PgConnection::Query shown = mine->exec("SHOW lock_timeout");
        QVERIFY(shown.ok());
        QCOMPARE(shown.rows.text(0, 0),
                 QStringLiteral("%1s").arg(PgConnection::kLockTimeoutSeconds));
        const PgConnection::Query pid = mine->exec("SELECT pg_backend_pid()");
        QVERIFY(pid.ok());
        std::shared_ptr<PgConnection> admin = m_fixture.connect();
        QVERIFY(admin->exec("SELECT pg_terminate_backend($1::int)", {pid.rows.integer(0, 0)}).ok());
        // The loss shows on the first statement after it or is mended before it.
        shown = mine->exec("SHOW lock_timeout");
        if (!shown.ok())
            shown = mine->exec("SHOW lock_timeout");
        QVERIFY2(shown.ok(), qPrintable(shown.problem()));
        QCOMPARE(shown.rows.text(0, 0),
                 QStringLiteral("%1s").arg(PgConnection::kLockTimeoutSeconds));
    }

private:
    ServerFixture m_fixture;
    int m_databases = 0;
};

QTEST_MAIN(TestSharedRegisterBusy)
#include "test_shared_register_busy.moc"
