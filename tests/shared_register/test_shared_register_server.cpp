// The throwaway PostgreSQL server that the shared-register tests run against: it starts as an
// unprivileged user, takes connections on its own socket, survives a kill with what was
// committed, and refuses connections while it is down.
#include "support/PgServer.h"

#include <QtTest>

#include <libpq-fe.h>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

struct ConnectionCloser {
    void operator()(PGconn* connection) const { PQfinish(connection); }
};
using Connection = std::unique_ptr<PGconn, ConnectionCloser>;

Connection connect_to(const PgServer& server) {
    return Connection(PQconnectdb(server.connection_string().toUtf8().constData()));
}

// The first column of the first row of a query, or the error.
QString answer(PGconn* connection, const char* sql) {
    PGresult* result = PQexec(connection, sql);
    const ExecStatusType status = PQresultStatus(result);
    QString text;
    if (status == PGRES_TUPLES_OK && PQntuples(result) > 0)
        text = QString::fromUtf8(PQgetvalue(result, 0, 0));
    else if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        text = QStringLiteral("error: ") + QString::fromUtf8(PQresultErrorMessage(result));
    PQclear(result);
    return text;
}

} // namespace

class TestSharedRegisterServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        if (PgServer::binaries().isEmpty())
            QFAIL("no PostgreSQL server installed: run scripts/setup.sh");
    }

    void committed_rows_survive_a_kill() {
        PgServer server;
        const Outcome started = server.start();
        QVERIFY2(started.ok(), qPrintable(started.problem()));
        {
            Connection connection = connect_to(server);
            QCOMPARE(PQstatus(connection.get()), CONNECTION_OK);
            QVERIFY(answer(connection.get(), "SHOW server_version_num").toInt() >= 150000);
            QCOMPARE(answer(connection.get(), "CREATE TABLE kept(v text);"
                                              "INSERT INTO kept VALUES ('政府')"),
                     QString());
        }
        const Outcome killed = server.kill();
        QVERIFY2(killed.ok(), qPrintable(killed.problem()));
        QVERIFY(!server.running());
        Connection refused = connect_to(server);
        QCOMPARE(PQstatus(refused.get()), CONNECTION_BAD);

        const Outcome restarted = server.start();
        QVERIFY2(restarted.ok(), qPrintable(restarted.problem()));
        Connection connection = connect_to(server);
        QCOMPARE(PQstatus(connection.get()), CONNECTION_OK);
        QCOMPARE(answer(connection.get(), "SELECT v FROM kept"), QStringLiteral("政府"));
    }
};

QTEST_GUILESS_MAIN(TestSharedRegisterServer)
#include "test_shared_register_server.moc"
