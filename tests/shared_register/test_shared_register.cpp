// The connection to the office's PostgreSQL server, against a throwaway server the test
// starts: values travel bound and come back as they went, bad settings and passwords are
// refused naming the problem, a server that never answers is given up in bounded time, a
// write is one transaction that a failure or a lost server leaves unwritten, and the
// connection works again once the server is back.
#include "ServerFixture.h"

#include "core/engine/pg/PgLayout.h"
#include "core/engine/pg/PgRecordStore.h"
#include "core/stores/Stores.h"

#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

// A TCP port that takes connections and never says a word, like a server that hangs or a
// firewall that swallows the answers: the kernel completes each connection into the backlog.
class SilentServer {
public:
    // Binding to port 0, which the zeroed address carries, lets the kernel pick a free port, and
    // getsockname then reads back which one it chose. If a step fails, the constructor returns
    // early and port() stays 0, which the data function of the refusal test checks before using
    // it.
    SilentServer() {
        m_socket = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Passed by value to bind but by address to getsockname, which reads it as the room
        // available and overwrites it with the size it filled in.
        socklen_t length = sizeof(address);
        // The order matters: each call needs the one before it to have succeeded, and the
        // short-circuit stops at the first failure.
        if (m_socket < 0 || bind(m_socket, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            listen(m_socket, 8) != 0 ||
            getsockname(m_socket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        // The kernel reports the port in network byte order; the connection string needs it as a
        // plain number.
        m_port = ntohs(address.sin_port);
    }
    // A descriptor below zero means socket() never gave one, so there is nothing to close.
    ~SilentServer() {
        if (m_socket >= 0)
            close(m_socket);
    }
    // A copy would hold the same descriptor, and the two destructors would both close it.
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace

class TestSharedRegister : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every test; a failed check here makes Qt Test skip the rest. The role clerk
    // serves the password tests, and the table kept the tests that write or count rows.
    void initTestCase() {
        const Outcome started = m_fixture.start();
        QVERIFY2(started.ok(), qPrintable(started.problem()));
        std::shared_ptr<PgConnection> admin = connect();
        QVERIFY(admin);
        QVERIFY(admin->exec("CREATE ROLE clerk LOGIN PASSWORD 'right-one'").ok());
        QVERIFY(admin->exec("CREATE TABLE kept(v text)").ok());
    }

    void values_come_back_as_they_went() {
        std::shared_ptr<PgConnection> connection = connect();
        QVERIFY(connection);
        // A text that would end a quoted SQL literal must arrive as text.
        const QString tricky = QStringLiteral("市政府'); DROP TABLE kept; --");
        // The length is given because the data starts with a zero byte, where a plain C string
        // would end. It counts three raw bytes, a space and the four letters of "scan": 8.
        const QByteArray bytes("\0\x01\xff scan", 8);
        const QDateTime when(QDate(2026, 12, 14), QTime(9, 30, 15));
        // The casts fix the type of each parameter on the server. The integer, 1 << 40 =
        // 1099511627776, does not fit in 32 bits, so a narrowing anywhere on the way would show,
        // and the empty QVariant must arrive as NULL rather than as an empty text.
        PgConnection::Query query = connection->exec(
            "SELECT $1::text, $2::bytea, $3::timestamp, $4::int8, $5::bool, $6::text",
            {tricky, bytes, when, qint64(1) << 40, true, QVariant()});
        QVERIFY2(query.ok(), qPrintable(query.problem()));
        QCOMPARE(query.rows.count(), 1);
        QCOMPARE(query.rows.text(0, 0), tricky);
        QCOMPARE(query.rows.bytes(0, 1), bytes);
        QCOMPARE(query.rows.timestamp(0, 2), when);
        QCOMPARE(query.rows.integer(0, 3), qint64(1) << 40);
        QVERIFY(query.rows.boolean(0, 4));
        QVERIFY(query.rows.is_null(0, 5));
        // Had the tricky text been run as SQL, the table would be gone and this query would fail.
        QVERIFY(connection->exec("SELECT count(*) FROM kept").ok());
    }

    // A statement sent over and over is prepared once for each kind of parameters it is
    // given: the same text with a value of another kind is another statement to the server.
    void repeated_statements_follow_their_parameters() {
        std::shared_ptr<PgConnection> connection = connect();
        QVERIFY(connection);
        // With no cast on $1, pg_typeof reports the type the server settled on for the parameter
        // as it was sent, which is what must not leak from one call to the next.
        const QByteArray sql = "SELECT pg_typeof(v)::text FROM (SELECT $1 AS v) given";
        const QList<QVariant> values = {QVariant(), QVariant(QByteArray("scan")),
                                        QVariant(qint64(5)), QVariant(true),
                                        QVariant(QStringLiteral("市政府"))};
        // Both lists gather one type name per call, in the same order. The second round sends the
        // same five kinds again, when each has already been sent through exec_repeated once.
        QStringList once;
        QStringList repeated;
        for (int round = 0; round < 2; ++round) {
            for (const QVariant& value : values) {
                const PgConnection::Query plain = connection->exec(sql, {value});
                const PgConnection::Query kept = connection->exec_repeated(sql, {value});
                QVERIFY2(plain.ok() && kept.ok(), qPrintable(plain.problem() + kept.problem()));
                once.append(plain.rows.text(0, 0));
                repeated.append(kept.rows.text(0, 0));
            }
        }
        // exec is the yardstick: five kinds in two rounds give ten names, and a statement reused
        // for the wrong kind would differ from its neighbour here.
        QCOMPARE(repeated, once);
        // This pins the names themselves, so the two ways cannot agree on a wrong answer. The
        // untyped NULL comes first and counts as text.
        QCOMPARE(once.mid(0, 4), QStringList({"text", "bytea", "bigint", "boolean"}));
    }

    // Each row gives settings, a password, a fragment the message must contain, and whether the
    // caller should be told to ask for a password.
    void refusals_name_the_problem_data() {
        QTest::addColumn<QString>("settings");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("named");
        QTest::addColumn<bool>("needs_password");
        const QString server = m_server.connection_string();
        QTest::newRow("password in the settings")
            << server + QStringLiteral(" password=secret") << QString()
            << QStringLiteral("不能写密码") << false;
        QTest::newRow("not a connection string")
            << QStringLiteral("host='unterminated") << QString() << QStringLiteral("连接设置有误")
            << false;
        QTest::newRow("no such database")
            << m_server.connection_string(QStringLiteral("nosuchregister")) << QString()
            << QStringLiteral("nosuchregister") << false;
        // libpq takes a host that begins with a slash as the folder of a Unix socket, so this row
        // fails on a folder without a server rather than on a host name.
        QTest::newRow("no server there")
            << QStringLiteral("host='%1/gone' dbname=postgres").arg(m_server.socket_folder())
            << QString() << QStringLiteral("无法连接") << false;
        // Port 0 means the silent server could not be set up, and the next row would then test
        // something else.
        QVERIFY(m_silent.port() > 0);
        QTest::newRow("server that never answers")
            << QStringLiteral("host=127.0.0.1 port=%1 dbname=postgres").arg(m_silent.port())
            << QString() << QStringLiteral("无法连接") << false;
        // Cuts the string at " user=" and puts clerk in its place: "host=/x user=me" becomes
        // "host=/x user=clerk". Anything that followed the user is dropped as well.
        const QString clerk =
            server.section(QStringLiteral(" user="), 0, 0) + QStringLiteral(" user=clerk");
        QTest::newRow("wrong password")
            << clerk << QStringLiteral("wrong-one") << QStringLiteral("不接受") << false;
        // Same role as the row above but with no password given: only this case sets
        // needs_password, while a wrong password is a plain refusal.
        QTest::newRow("password asked") << clerk << QString() << QStringLiteral("要求输入") << true;
    }
    void refusals_name_the_problem() {
        QFETCH(QString, settings);
        QFETCH(QString, password);
        QFETCH(QString, named);
        QFETCH(bool, needs_password);
        const PgConnection::Opened opened = PgConnection::open(settings, password);
        QVERIFY(!opened.ok());
        // A refusal must not hand back a half-open connection.
        QVERIFY(!opened.connection);
        QVERIFY2(opened.problem().contains(named), qPrintable(opened.problem()));
        QCOMPARE(opened.needs_password, needs_password);
        // Whatever went wrong, the password given is never part of the message.
        if (!password.isEmpty())
            QVERIFY(!opened.problem().contains(password));
    }

    void waiting_is_bounded_unless_set_data() {
        QTest::addColumn<QString>("added");
        QTest::addColumn<QByteArray>("connect_timeout");
        QTest::addColumn<QByteArray>("keepalives_idle");
        QTest::addColumn<QByteArray>("tcp_user_timeout");
        QTest::newRow("program's limits")
            << QString() << QByteArray(PgConnection::kConnectTimeoutSeconds) << QByteArray("60")
            << QByteArray("30000");
        QTest::newRow("settings' own")
            << QStringLiteral(
                   " connect_timeout=3 keepalives_idle=5 tcp_user_timeout=0 client_encoding=LATIN1")
            << QByteArray("3") << QByteArray("5") << QByteArray("0");
    }
    void waiting_is_bounded_unless_set() {
        QFETCH(QString, added);
        QFETCH(QByteArray, connect_timeout);
        QFETCH(QByteArray, keepalives_idle);
        QFETCH(QByteArray, tcp_user_timeout);
        const PgConnection::Opened opened =
            PgConnection::open(m_server.connection_string() + added);
        QVERIFY2(opened.ok(), qPrintable(opened.problem()));
        QCOMPARE(opened.connection->option("connect_timeout"), connect_timeout);
        QCOMPARE(opened.connection->option("keepalives_idle"), keepalives_idle);
        QCOMPARE(opened.connection->option("tcp_user_timeout"), tcp_user_timeout);
        // The program's own settings still win over the string's.
        QCOMPARE(opened.connection->option("client_encoding"), QByteArray("UTF8"));
    }

    void password_asked_at_login_opens() {
        const QString clerk = m_server.connection_string().section(QStringLiteral(" user="), 0, 0) +
                              QStringLiteral(" user=clerk");
        const PgConnection::Opened opened = PgConnection::open(clerk, QStringLiteral("right-one"));
        QVERIFY2(opened.ok(), qPrintable(opened.problem()));
        QVERIFY(opened.connection->exec("SELECT 1").ok());
        // Once the login is done, the password can't be read back through option().
        QVERIFY(opened.connection->option("password").isEmpty());
    }

    void failed_write_leaves_nothing() {
        std::shared_ptr<PgConnection> connection = connect();
        QVERIFY(connection);
        // The first insert succeeds and the second fails, so the row 'half' exists only inside the
        // transaction until the failed Outcome makes write() undo it. Both returns are wrapped in
        // Outcome because a lambda must have a single return type.
        const Outcome outcome = connection->write([&connection] {
            const PgConnection::Query inserted =
                connection->exec("INSERT INTO kept VALUES ($1)", {QStringLiteral("half")});
            if (!inserted.ok())
                return Outcome(inserted);
            return Outcome(connection->exec("INSERT INTO missing_table VALUES (1)"));
        });
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.problem().contains(QStringLiteral("missing_table")),
                 qPrintable(outcome.problem()));
        // count_of gives -1 when its query fails, so 0 proves that the query ran and found no row.
        QCOMPARE(count_of(*connection, QStringLiteral("half")), 0);
    }

    void layout_is_made_once_and_widened() {
        std::shared_ptr<PgConnection> connection = fresh_database(QStringLiteral("layout"));
        QVERIFY(connection);
        const FieldList layout = register_layout();
        // The first 14 fields stand for an older register; fields 16 and 20, checked at the end,
        // are beyond them.
        const FieldList older = layout.mid(0, 14);
        Outcome prepared = prepare_server_database(*connection, QStringLiteral("xdgj"), older);
        QVERIFY2(prepared.ok(), qPrintable(prepared.problem()));
        // Written before the widening, so that there is a record to lose.
        QVERIFY(connection
                    ->exec("INSERT INTO xdgj_records(pos, f1) VALUES (1, $1)",
                           {QStringLiteral("旧文件")})
                    .ok());

        // The newer layout widens the tables and keeps what they hold; a second start
        // changes nothing.
        for (int start = 0; start < 2; ++start) {
            // The first pass goes from 14 fields to the full layout; the second finds it complete
            // and must leave the same list.
            prepared = prepare_server_database(*connection, QStringLiteral("xdgj"), layout);
            QVERIFY2(prepared.ok(), qPrintable(prepared.problem()));
            const ServerFields present = server_fields(*connection, QStringLiteral("xdgj"));
            QVERIFY(present.ok());
            QCOMPARE(present.fields, layout);
        }
        // The new short field (16, the reminder date) and large field (20, scan 5) are there.
        PgConnection::Query kept =
            connection->exec("SELECT f1, f16, (SELECT count(*) FROM xdgj_f20) FROM xdgj_records");
        // The query succeeding is itself a check: it names column f16 and table xdgj_f20, and
        // would fail if either had not been made.
        QVERIFY2(kept.ok(), qPrintable(kept.problem()));
        QCOMPARE(kept.rows.text(0, 0), QStringLiteral("旧文件"));
        QVERIFY(kept.rows.is_null(0, 1));
    }

    // A register laid out by an earlier copy of the program (no change counter) gets one,
    // keeps its records, and takes writes and purges.
    void older_layout_is_upgraded() {
        std::shared_ptr<PgConnection> connection = fresh_database(QStringLiteral("older"));
        QVERIFY(connection);
        const QString alias = QStringLiteral("xdgj");
        QVERIFY(prepare_server_database(*connection, alias, register_layout()).ok());
        QVERIFY(connection->exec("DROP TABLE xdgj_changes").ok());
        QVERIFY(
            connection
                ->exec("UPDATE korvane_databases SET format_version = 1 WHERE alias = $1", {alias})
                .ok());
        QVERIFY(connection
                    ->exec("INSERT INTO xdgj_records(f1, deleted) VALUES ($1, false), ($2, true)",
                           {QStringLiteral("旧文件"), QStringLiteral("已删")})
                    .ok());

        const Outcome prepared = prepare_server_database(*connection, alias, register_layout());
        QVERIFY2(prepared.ok(), qPrintable(prepared.problem()));
        QCOMPARE(
            connection
                ->exec("SELECT format_version FROM korvane_databases WHERE alias = $1", {alias})
                .rows.integer(0, 0),
            qint64(PgLayout::kFormatVersion));
        PgRecordStore::Opened opened = PgRecordStore::open(connection, alias);
        QVERIFY2(opened.ok(), qPrintable(opened.problem()));
        PgRecordStore& store = *opened.store;
        QCOMPARE(store.count(), 2);
        QVERIFY(store.modify(1, {QStringLiteral("改过的")}).ok());
        QVERIFY(store.purge().ok());
        QCOMPARE(store.count(), 1);
        QCOMPARE(store.read(1, reg::TITLE).toString(), QStringLiteral("改过的"));
    }

    void database_of_something_else_is_left_alone() {
        std::shared_ptr<PgConnection> connection = fresh_database(QStringLiteral("payroll"));
        QVERIFY(connection);
        QVERIFY(connection->exec("CREATE TABLE salaries(name text, amount numeric)").ok());
        const Outcome prepared =
            prepare_server_database(*connection, QStringLiteral("xdgj"), register_layout());
        QVERIFY(!prepared.ok());
        QVERIFY2(prepared.problem().contains(QStringLiteral("别的数据表")),
                 qPrintable(prepared.problem()));
        // Only salaries may be found: the refusal has to come before any table of the register is
        // made.
        PgConnection::Query tables = connection->exec(
            "SELECT count(*) FROM information_schema.tables WHERE table_schema = 'public'");
        QCOMPARE(tables.rows.integer(0, 0), qint64(1));
    }

    void computers_starting_together_lay_out_one_register() {
        std::shared_ptr<PgConnection> admin = fresh_database(QStringLiteral("together"));
        QVERIFY(admin);
        // Several computers meet a new server at the same moment: each one either makes the
        // tables or waits and finds them made; none fails, and the fields are listed once.
        constexpr int COMPUTERS = 4;
        // The connections are opened before the threads start, so the threads compete over the
        // layout alone. Each has its own, since one libpq connection must not be used by two
        // threads at once.
        std::vector<std::shared_ptr<PgConnection>> computers;
        for (int i = 0; i < COMPUTERS; ++i) {
            PgConnection::Opened opened =
                PgConnection::open(m_server.connection_string(QStringLiteral("together")));
            QVERIFY(opened.ok());
            computers.push_back(std::move(opened.connection));
        }
        // Sized in advance so that each thread writes only its own element and needs no lock.
        std::vector<Outcome> outcomes(COMPUTERS);
        std::vector<QThread*> threads;
        for (int i = 0; i < COMPUTERS; ++i)
            threads.push_back(QThread::create([&, i] {
                outcomes[size_t(i)] = prepare_server_database(
                    *computers[size_t(i)], QStringLiteral("xdgj"), register_layout());
            }));
        for (QThread* thread : threads)
            thread->start();
        // The outcomes are read only after every thread has been waited for, with a limit that
        // turns a deadlock between the computers into a failed test.
        for (QThread* thread : threads) {
            QVERIFY(thread->wait(60000));
            delete thread;
        }
        for (const Outcome& outcome : outcomes)
            QVERIFY2(outcome.ok(), qPrintable(outcome.problem()));
        // If two computers had both listed the fields, the count would exceed the size of the
        // layout.
        QCOMPARE(admin->exec("SELECT count(*) FROM xdgj_fields").rows.integer(0, 0),
                 qint64(register_layout().size()));
    }

    // Last: it kills the server in the middle of a write and starts it again.
    void server_killed_in_a_write() {
        std::shared_ptr<PgConnection> connection = connect();
        QVERIFY(connection);
        // Runs outside write(), so it is committed by itself and must survive the kill.
        QVERIFY(connection->exec("INSERT INTO kept VALUES ('before')").ok());
        // A statement prepared in the session that the kill ends.
        QCOMPARE(count_of(*connection, QStringLiteral("before")), 1);
        const Outcome outcome = connection->write([this, &connection] {
            const PgConnection::Query inserted =
                connection->exec("INSERT INTO kept VALUES ('during')");
            if (!inserted.ok())
                return Outcome(inserted);
            // The kill falls between two inserts of one transaction. A kill that fails is only
            // logged here; the checks on the outcome below are what would then fail the test.
            const Outcome killed = m_server.kill();
            if (!killed.ok())
                qWarning("%s", qPrintable(killed.problem()));
            return Outcome(connection->exec("INSERT INTO kept VALUES ('after the kill')"));
        });
        QVERIFY(!outcome.ok());
        QVERIFY2(outcome.problem().contains(QStringLiteral("已断开")),
                 qPrintable(outcome.problem()));
        QVERIFY(connection->lost());

        // While the server is down every call says so; once it is back the same connection
        // works again, its repeated statements too, and the interrupted write left nothing.
        QVERIFY(!connection->exec("SELECT 1").ok());
        const Outcome restarted = m_server.start();
        QVERIFY2(restarted.ok(), qPrintable(restarted.problem()));
        // This sends the statement that was prepared before the kill. Prepared statements end with
        // their session, so it works only if the connection prepares it anew after reconnecting.
        QCOMPARE(count_of(*connection, QStringLiteral("before")), 1);
        QCOMPARE(count_of(*connection, QStringLiteral("during")), 0);
    }

private:
    std::shared_ptr<PgConnection> connect() { return m_fixture.connect(); }
    std::shared_ptr<PgConnection> fresh_database(const QString& name) {
        return m_fixture.fresh_database(name);
    }
    // Goes through exec_repeated on purpose, which gives the kill test a prepared statement to
    // lose. A failed query returns -1, a value no real count can have.
    static int count_of(PgConnection& connection, const QString& value) {
        PgConnection::Query query =
            connection.exec_repeated("SELECT count(*) FROM kept WHERE v = $1", {value});
        return query.ok() ? int(query.rows.integer(0, 0)) : -1;
    }

    ServerFixture m_fixture;
    // Bound to a member of m_fixture, so it is declared after it: members are initialised in the
    // order of declaration.
    PgServer& m_server = m_fixture.server;
    // A member rather than a local of the data function, because the port must still be listening
    // when the test itself connects.
    SilentServer m_silent;
};

QTEST_GUILESS_MAIN(TestSharedRegister)
#include "test_shared_register.moc"
