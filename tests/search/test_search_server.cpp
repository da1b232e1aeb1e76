// The body-text search of a register on the office's server: the server's gram index gives
// what a read of every body gives, for any keyword; it is built when an older layout is
// brought up to date, and follows writes made by plain SQL, as an older copy of the program
// or another tool makes them.
#include "BodyRegisterFixture.h"

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgLayout.h"
#include "core/engine/pg/PgTransfer.h"
#include "shared_register/ServerFixture.h"

#include <QTest>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

using F = BodyRegisterFixture;

const QString kRegister = QString::fromLatin1(F::REGISTER);

// The plan the server makes for the index's question, as text.
QString plan_of_question(PgConnection& connection) {
    PgConnection::Query plan =
        connection.exec("EXPLAIN SELECT id FROM " + PgLayout::large_table(kRegister, reg::BODY) +
                        " WHERE " + PgLayout::body_grams() + " @> ARRAY['防汛']");
    QString text;
    for (int row = 0; plan.ok() && row < plan.rows.count(); ++row)
        text += plan.rows.text(row, 0) + '\n';
    return plan.ok() ? text : plan.problem();
}

qint64 number(PgConnection& connection, const QByteArray& sql,
              const QList<QVariant>& parameters = {}) {
    PgConnection::Query answer = connection.exec(sql, parameters);
    return answer.ok() && answer.rows.count() == 1 ? answer.rows.integer(0, 0) : -1;
}

} // namespace

class TestSearchServer : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void index_answers_as_a_full_read_data();
    void index_answers_as_a_full_read();
    void random_pieces_of_bodies_answer_as_a_full_read();
    void older_layout_gets_the_index();
    void writes_by_plain_sql_are_found();

private:
    // A fresh server database holding the generated register of records documents, open in
    // db; its connection in connection.
    bool server_register(RecordDatabase& db, const QString& database, int records,
                         std::shared_ptr<PgConnection>& connection);

    ServerFixture m_server;
    int m_databases = 0;
    std::unique_ptr<ProgramFolder> m_program;
    std::shared_ptr<PgConnection> m_connection;
    QString m_long_piece;
};

bool TestSearchServer::server_register(RecordDatabase& db, const QString& database, int records,
                                       std::shared_ptr<PgConnection>& connection) {
    // Written as a local pair first, then brought onto the server the way an import is.
    if (!F::make_register(db, records))
        return false;
    db.close_database(kRegister);
    connection = m_server.fresh_database(database);
    if (!connection || !prepare_server_database(*connection, kRegister, register_layout()).ok())
        return false;
    const Outcome replaced =
        replace_server_from_pair(*connection, kRegister, QStringLiteral("xdgj.zfq"));
    if (!replaced.ok()) {
        qWarning("%s", qPrintable(replaced.problem()));
        return false;
    }
    return db.open_server_database(connection, kRegister);
}

void TestSearchServer::initTestCase() {
    const Outcome started = m_server.start();
    QVERIFY2(started.ok(), qPrintable(started.problem()));
    m_program = std::make_unique<ProgramFolder>();
    RecordDatabase& db = m_program->db;
    QVERIFY(server_register(db, QStringLiteral("search"), 400, m_connection));
    QCOMPARE(db.record_count(), 400);
    db.go_to_record(5);
    m_long_piece = QString::fromUtf8(db.read_bytes(reg::BODY)).mid(100, 1000);
    QCOMPARE(m_long_piece.size(), 1000);
    // The question is answered from the index, not by cutting up every body.
    QVERIFY2(plan_of_question(*m_connection).contains(QStringLiteral("xdgj_f9_grams")),
             qPrintable(plan_of_question(*m_connection)));
}

void TestSearchServer::cleanupTestCase() {
    m_program.reset();
    m_connection.reset();
}

void TestSearchServer::index_answers_as_a_full_read_data() {
    F::keyword_rows(m_long_piece);
}

void TestSearchServer::index_answers_as_a_full_read() {
    QFETCH(QString, keyword);
    QFETCH(bool, found_some);
    RecordDatabase& db = m_program->db;
    const QStringList expected = F::scanned(db, keyword);
    QCOMPARE(F::found(db, keyword), expected);
    QCOMPARE(!expected.isEmpty(), found_some);
}

void TestSearchServer::random_pieces_of_bodies_answer_as_a_full_read() {
    RecordDatabase& db = m_program->db;
    int chinese_pairs = 0;
    for (const QString& piece : F::random_pieces(db, 11, chinese_pairs))
        QCOMPARE(F::found(db, piece), F::scanned(db, piece));
    QVERIFY(chinese_pairs > 20);
}

// A register laid out before the index: searches read every body until the next start
// brings the layout up to date and builds the index over the bodies already there.
void TestSearchServer::older_layout_gets_the_index() {
    ProgramFolder program;
    RecordDatabase& db = program.db;
    std::shared_ptr<PgConnection> connection;
    QVERIFY(server_register(db, QStringLiteral("older"), 60, connection));
    db.close_database(kRegister);
    for (const char* sql : {"DROP INDEX xdgj_f9_grams", "DROP FUNCTION korvane_body_grams(bytea)",
                            "UPDATE korvane_databases SET layout_step = 3 WHERE alias = 'xdgj'"})
        QVERIFY(connection->exec(sql).ok());

    QVERIFY(db.open_server_database(connection, kRegister));
    const QString keyword = QStringLiteral("防汛");
    const QStringList expected = F::scanned(db, keyword);
    QVERIFY(!expected.isEmpty());
    QCOMPARE(F::found(db, keyword), expected);
    db.close_database(kRegister);

    QVERIFY(prepare_server_database(*connection, kRegister, register_layout()).ok());
    QCOMPARE(number(*connection, "SELECT layout_step FROM korvane_databases"),
             qint64(PgLayout::kLayoutStep));
    QVERIFY2(plan_of_question(*connection).contains(QStringLiteral("xdgj_f9_grams")),
             qPrintable(plan_of_question(*connection)));
    QVERIFY(db.open_server_database(connection, kRegister));
    for (const QString& word : {keyword, QStringLiteral("rEpOrT"), QStringLiteral("生产工作")})
        QCOMPARE(F::found(db, word), F::scanned(db, word));
}

// Records added, changed and removed by SQL that knows nothing of the index are found as
// they now are, bodies that are not UTF-8 included.
void TestSearchServer::writes_by_plain_sql_are_found() {
    ProgramFolder program;
    RecordDatabase& db = program.db;
    std::shared_ptr<PgConnection> connection;
    QVERIFY(server_register(db, QStringLiteral("plain"), 30, connection));
    const std::shared_ptr<PgConnection> other = m_server.connect(QStringLiteral("plain"));
    QVERIFY(other);
    db.go_to_record(3);
    const qint64 changed = db.record_id();
    const QByteArray body = PgLayout::large_table(kRegister, reg::BODY);
    const QByteArray records = PgLayout::records_table(kRegister);
    const auto added = [&](const QString& title, const QByteArray& text) {
        const qint64 id =
            number(*other, "INSERT INTO " + records + "(f1) VALUES ($1) RETURNING id", {title});
        return id > 0 &&
               other->exec("INSERT INTO " + body + "(id, v) VALUES ($1, $2)", {id, text}).ok();
    };
    QVERIFY(added(QStringLiteral("SQL1"), QStringLiteral("新到的独特文件").toUtf8()));
    QVERIFY(
        added(QStringLiteral("SQL2"),
              QByteArray("\xFF") + QStringLiteral("独特，不是").toUtf8() + QByteArray(1, '\0')));
    QVERIFY(added(QStringLiteral("SQL3"), QStringLiteral("独").toUtf8()));
    QVERIFY(other
                ->exec("UPDATE " + body + " SET v = $1 WHERE id = $2",
                       {QStringLiteral("改过的Xyz独特").toUtf8(), changed})
                .ok());
    QVERIFY(db.refresh());

    const QStringList titles = {QStringLiteral("SQL1"), QStringLiteral("SQL2"),
                                QStringLiteral("SQL3")};
    QCOMPARE(F::found(db, QStringLiteral("独特")),
             QStringList({QStringLiteral("T3"), titles[0], titles[1]}));
    QCOMPARE(F::found(db, QStringLiteral("独")),
             QStringList({QStringLiteral("T3"), titles[0], titles[1], titles[2]}));
    QCOMPARE(F::found(db, QStringLiteral("xYZ独")), QStringList({QStringLiteral("T3")}));
    QCOMPARE(F::found(db, QStringLiteral("独特，不")), QStringList({titles[1]}));
    for (const QString& word : {QStringLiteral("独特"), QStringLiteral("防汛")})
        QCOMPARE(F::found(db, word), F::scanned(db, word));

    // The change took the old body's words away, the removal the whole record.
    QVERIFY(other->exec("DELETE FROM " + records + " WHERE f1 = 'SQL1'").ok());
    QVERIFY(db.refresh());
    QCOMPARE(F::found(db, QStringLiteral("独特")), QStringList({QStringLiteral("T3"), titles[1]}));
    for (const QString& word : {QStringLiteral("防汛"), QStringLiteral("通知")})
        QCOMPARE(F::found(db, word), F::scanned(db, word));
}

QTEST_GUILESS_MAIN(TestSearchServer)
#include "test_search_server.moc"
