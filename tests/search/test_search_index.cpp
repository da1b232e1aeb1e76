#include "BodyRegisterFixture.h"

#include "core/platform/Values.h"

#include <QFile>
#include <QSet>
#include <QTest>
#include <QtEndian>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

using F = BodyRegisterFixture;

// A number that SQL on the register's ".edt" file gives, through a connection of its own.
qint64 edt_number(const char* sql) {
    sqlite3* raw = nullptr;
    sqlite3_stmt* statement = nullptr;
    qint64 number = -1;
    if (sqlite3_open_v2("xdgj.edt", &raw, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        number = sqlite3_column_int64(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(raw);
    return number;
}

// The index's segments: FTS5 keeps each one's pages under rowids carrying its id from bit
// 36 on; the rows below are its own records.
qint64 index_segments() {
    return edt_number("SELECT count(DISTINCT id >> 36) FROM body_index_data WHERE id >= 1 << 36");
}

// The ".edt" file's change counter, which SQLite raises with every write to it.
qint64 edt_writes() {
    QFile file(QStringLiteral("xdgj.edt"));
    if (!file.open(QIODevice::ReadOnly) || !file.seek(24))
        return -1;
    const QByteArray counter = file.read(4);
    return counter.size() == 4 ? qFromBigEndian<quint32>(counter.constData()) : -1;
}

} // namespace

// The body-text search through the body index gives what the scan of every body gives: the
// same documents in the same order, for any keyword; and the index follows every write, is
// built for a register that has none, and is not trusted after writes it did not see or
// when it is damaged.
class TestSearchIndex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void index_answers_as_the_scan_data();
    void index_answers_as_the_scan();
    void random_pieces_of_bodies_answer_as_the_scan();
    void index_follows_every_write();
    void writes_leave_merging_to_tidy_steps();
    void writes_of_an_older_copy_are_noticed();
    void damaged_index_is_not_trusted_data();
    void damaged_index_is_not_trusted();
    void write_on_an_index_damaged_while_open_is_stored();
    void damage_inside_the_index_is_found_by_its_check_data();
    void damage_inside_the_index_is_found_by_its_check();

private:
    std::unique_ptr<ProgramFolder> m_program; // the generated register, index built
    QString m_long_piece;                     // 1,000 characters of one body
};

void TestSearchIndex::initTestCase() {
    m_program = std::make_unique<ProgramFolder>();
    RecordDatabase& db = m_program->db;
    QVERIFY(F::make_register(db, 400));
    QCOMPARE(F::percent(db), 0); // a register written without the index has none yet
    QVERIFY(F::build_index(db));
    QVERIFY2(db.body_index_agrees(QStringLiteral("xdgj")), qPrintable(db.last_error()));
    db.go_to_record(5);
    m_long_piece = QString::fromUtf8(db.read_bytes(reg::BODY)).mid(100, 1000);
    QCOMPARE(m_long_piece.size(), 1000);
}

void TestSearchIndex::cleanupTestCase() {
    m_program.reset();
}

void TestSearchIndex::index_answers_as_the_scan_data() {
    F::keyword_rows(m_long_piece);
}

void TestSearchIndex::index_answers_as_the_scan() {
    QFETCH(QString, keyword);
    QFETCH(bool, found_some);
    RecordDatabase& db = m_program->db;
    const QStringList expected = F::scanned(db, keyword);
    QCOMPARE(F::found(db, keyword), expected);
    QCOMPARE(!expected.isEmpty(), found_some);
    // The answer came from the index, which is still complete.
    QCOMPARE(F::percent(db), 100);
}

void TestSearchIndex::random_pieces_of_bodies_answer_as_the_scan() {
    RecordDatabase& db = m_program->db;
    int chinese_pairs = 0;
    for (const QString& piece : F::random_pieces(db, 11, chinese_pairs))
        QCOMPARE(F::found(db, piece), F::scanned(db, piece));
    QVERIFY(chinese_pairs > 20);
    QCOMPARE(F::percent(db), 100);
}

void TestSearchIndex::index_follows_every_write() {
    ProgramFolder program;
    RecordDatabase& db = program.db;
    QVERIFY(F::make_register(db, 40, 3));
    QVERIFY(F::build_index(db));
    QRandomGenerator random(5);
    const QStringList keywords = {QStringLiteral("防汛"),   QStringLiteral("Report"),
                                  QStringLiteral("通知关"), QStringLiteral("独有的话"),
                                  QStringLiteral("补"),     QStringLiteral("2024")};
    const QList<std::pair<const char*, std::function<bool()>>> writes = {
        {"modify the body",
         [&] {
             db.go_to_record(3);
             return db.modify_record(register_record(
                 {{reg::TITLE, QStringLiteral("T3")}, {reg::BODY, QByteArray("独有的话 Report")}}));
         }},
        {"modify other fields",
         [&] {
             db.go_to_record(4);
             return db.modify_record({QStringLiteral("T4"), QStringLiteral("文号")});
         }},
        {"add",
         [&] {
             return db.add_record(register_record(
                 {{reg::TITLE, QStringLiteral("T41")}, {reg::BODY, F::body(random, 300)}}));
         }},
        {"add without a body",
         [&] {
             return db.add_record(register_record({{reg::TITLE, QStringLiteral("T42")}}));
         }},
        {"append to the body",
         [&] {
             db.go_to_record(7);
             return db.append_to_field(reg::BODY, {QStringLiteral("补上防汛")});
         }},
        {"empty the body",
         [&] {
             db.go_to_record(8);
             return db.modify_record(
                 register_record({{reg::TITLE, QStringLiteral("T8")}, {reg::BODY, QByteArray()}}));
         }},
        {"mark",
         [&] {
             db.go_to_record(9);
             return db.delete_record();
         }},
        {"purge", [&] { return db.purge_deleted(); }},
        {"delete and purge",
         [&] {
             db.go_to_record(2);
             return db.delete_and_purge();
         }},
        {"append records", [&] { return db.append_records_from(QStringLiteral("xdgj")); }},
    };
    for (const auto& [what, write] : writes) {
        QVERIFY2(write(), what);
        QVERIFY2(db.body_index_agrees(QStringLiteral("xdgj")), what);
        for (const QString& keyword : keywords)
            QVERIFY2(F::found(db, keyword) == F::scanned(db, keyword), what);
    }
    // T3 twice: the register was appended to itself.
    QCOMPARE(F::found(db, QStringLiteral("独有的话")),
             (QStringList{QStringLiteral("T3"), QStringLiteral("T3")}));
    // Opened again, the index is trusted as it was left.
    db.close_all_databases();
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(F::percent(db), 100);
    QVERIFY(db.body_index_agrees(QStringLiteral("xdgj")));
}

// Each write adds a segment to the index and leaves the merging to the tidy steps, which
// merge a few pages at a time and write nothing once nothing is left to merge. An index
// made when the writes merged is switched over.
void TestSearchIndex::writes_leave_merging_to_tidy_steps() {
    ProgramFolder program;
    RecordDatabase& db = program.db;
    const QString alias = QStringLiteral("xdgj");
    QVERIFY(F::make_register(db, 80, 21));
    QVERIFY(F::build_index(db));
    // Steps until nothing is left to merge: how many it took, -1 when one failed.
    const auto tidy = [&] {
        bool more = true;
        int steps = 0;
        for (; more && steps < 1000; ++steps) {
            if (!db.tidy_body_index(alias, 8, more))
                return -1;
        }
        return more ? -1 : steps;
    };
    QVERIFY(tidy() > 0);
    const qint64 tidied = index_segments();
    QVERIFY(tidied > 0 && tidied < 4);

    QRandomGenerator random(23);
    for (int i = 1; i <= 12; ++i)
        QVERIFY(db.add_record(register_record(
            {{reg::TITLE, QStringLiteral("A%1").arg(i)}, {reg::BODY, F::body(random, 300)}})));
    QCOMPARE(index_segments(), tidied + 12);
    for (const QString& keyword : {QStringLiteral("防汛"), QStringLiteral("Report")})
        QCOMPARE(F::found(db, keyword), F::scanned(db, keyword));

    QVERIFY(tidy() > 1); // a few pages per step: more than one step for fifteen segments
    QVERIFY(index_segments() < 4);
    QVERIFY(db.body_index_agrees(alias));
    for (const QString& keyword : {QStringLiteral("防汛"), QStringLiteral("Report")})
        QCOMPARE(F::found(db, keyword), F::scanned(db, keyword));
    const qint64 writes = edt_writes();
    QCOMPARE(tidy(), 1);
    QCOMPARE(edt_writes(), writes);

    db.close_all_databases();
    QVERIFY(
        F::raw_edt(QStringLiteral("UPDATE body_index_config SET v = 16 WHERE k = 'automerge'")));
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(F::percent(db), 100);
    QCOMPARE(tidy(), 1);
    QCOMPARE(edt_number("SELECT v FROM body_index_config WHERE k = 'automerge'"), 0);
    QVERIFY(db.body_index_agrees(alias));
}

void TestSearchIndex::writes_of_an_older_copy_are_noticed() {
    ProgramFolder program;
    RecordDatabase& db = program.db;
    QVERIFY(F::make_register(db, 40, 9));
    QVERIFY(F::build_index(db));
    db.close_all_databases();
    // An older copy of the program changes bodies without the tokenizer or the index.
    QVERIFY(
        F::raw_edt(QStringLiteral("UPDATE f9 SET v = CAST('旧版写的 Report' AS BLOB) WHERE id = 3;"
                                  "DELETE FROM f9 WHERE id = 4;")));
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(F::percent(db), 0);
    QCOMPARE(F::found(db, QStringLiteral("旧版写")), QStringList{QStringLiteral("T3")});
    QVERIFY(F::build_index(db));
    QVERIFY(db.body_index_agrees(QStringLiteral("xdgj")));
    QCOMPARE(F::found(db, QStringLiteral("旧版写")), QStringList{QStringLiteral("T3")});
    QCOMPARE(F::found(db, QStringLiteral("Report")), F::scanned(db, QStringLiteral("Report")));
}

void TestSearchIndex::damaged_index_is_not_trusted_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("noticed_at_open");
    QTest::newRow("structure record")
        << "UPDATE body_index_data SET block = x'0102' WHERE id = 10" << true;
    QTest::newRow("index emptied") << "DELETE FROM body_index_data" << true;
    QTest::newRow("state missing") << "DROP TABLE body_index_state" << true;
    QTest::newRow("counter changed") << "UPDATE body_changes SET n = n + 1" << true;
    QTest::newRow("segments overwritten")
        << "UPDATE body_index_data SET block = zeroblob(length(block)) WHERE id > 10" << true;
}

void TestSearchIndex::damaged_index_is_not_trusted() {
    QFETCH(QString, damage);
    QFETCH(bool, noticed_at_open);
    ProgramFolder program;
    RecordDatabase& db = program.db;
    QVERIFY(F::make_register(db, 60, 13));
    QVERIFY(F::build_index(db));
    db.close_all_databases();
    QVERIFY(F::raw_edt(damage));
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(F::percent(db) < 100, noticed_at_open);
    // The search answers all the same, a write is stored, and the index is built again.
    for (const QString& keyword : {QStringLiteral("防汛"), QStringLiteral("关于加")})
        QCOMPARE(F::found(db, keyword), F::scanned(db, keyword));
    db.go_to_record(2);
    QVERIFY2(db.modify_record(register_record(
                 {{reg::TITLE, QStringLiteral("T2")}, {reg::BODY, QByteArray("修好以后")}})),
             qPrintable(db.last_error()));
    QVERIFY(F::percent(db) < 100);
    QVERIFY2(F::build_index(db), qPrintable(db.last_error()));
    QVERIFY2(db.body_index_agrees(QStringLiteral("xdgj")), qPrintable(db.last_error()));
    QCOMPARE(F::found(db, QStringLiteral("修好")), QStringList{QStringLiteral("T2")});
    QCOMPARE(F::found(db, QStringLiteral("防汛")), F::scanned(db, QStringLiteral("防汛")));
}

// The index is damaged under the running program: the user's write is stored all the same,
// and the index is set aside to be built again.
void TestSearchIndex::write_on_an_index_damaged_while_open_is_stored() {
    ProgramFolder program;
    RecordDatabase& db = program.db;
    QVERIFY(F::make_register(db, 30, 17));
    QVERIFY(F::build_index(db));
    QVERIFY(F::raw_edt(QStringLiteral("UPDATE body_index_data SET block = x'0102' WHERE id = 10")));
    db.go_to_record(3);
    QVERIFY2(db.modify_record(register_record(
                 {{reg::TITLE, QStringLiteral("T3")}, {reg::BODY, QByteArray("损坏之后写的")}})),
             qPrintable(db.last_error()));
    QVERIFY(F::percent(db) < 100);
    QCOMPARE(F::found(db, QStringLiteral("损坏之后")), QStringList{QStringLiteral("T3")});
    QVERIFY(F::build_index(db));
    QVERIFY(db.body_index_agrees(QStringLiteral("xdgj")));
    QCOMPARE(F::found(db, QStringLiteral("损坏之后")), QStringList{QStringLiteral("T3")});
}

// Damage that leaves the first and last texts readable through the index: opening trusts it,
// and only the check against the bodies finds it. After the check every search gives what
// reading every body gives.
void TestSearchIndex::damage_inside_the_index_is_found_by_its_check_data() {
    QTest::addColumn<QString>("damage");
    // The leaves of the index's one segment, from the second on; the first and last texts'
    // grams are on the first and last.
    const QString leaf = QStringLiteral(
        "(SELECT id FROM body_index_data WHERE id >= 1 << 36 ORDER BY id LIMIT 1 OFFSET %1)");
    QTest::newRow("a leaf zeroed")
        << QStringLiteral("UPDATE body_index_data SET block = substr(block, 1, 4) || "
                          "zeroblob(length(block) - 4)"
                          " WHERE id = %1")
               .arg(leaf.arg(2));
    QTest::newRow("a leaf removed")
        << QStringLiteral("DELETE FROM body_index_data WHERE id = %1").arg(leaf.arg(3));
    QTest::newRow("leaves swapped") << QStringLiteral("UPDATE body_index_data SET block = (SELECT "
                                                      "block FROM body_index_data WHERE id = %1)"
                                                      " WHERE id = %2")
                                           .arg(leaf.arg(2), leaf.arg(4));
}

void TestSearchIndex::damage_inside_the_index_is_found_by_its_check() {
    QFETCH(QString, damage);
    ProgramFolder program;
    RecordDatabase& db = program.db;
    QVERIFY(F::make_register(db, 200, 19));
    QVERIFY(F::build_index(db));
    bool merged = true;
    while (merged)
        QVERIFY(db.tidy_body_index(QStringLiteral("xdgj"), 1000, merged));
    QVERIFY(index_segments() == 1);
    db.close_all_databases();
    QVERIFY(F::raw_edt(damage));
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(F::percent(db), 100); // the first and last texts read back
    bool damaged = false;
    QVERIFY2(db.verify_body_index(QStringLiteral("xdgj"), damaged), qPrintable(db.last_error()));
    QVERIFY(damaged);
    QVERIFY(F::percent(db) < 100);
    // Every keyword of one character and many of two, as the bodies hold them.
    QSet<QString> keywords;
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        const QString body = QString::fromUtf8(db.read_bytes(reg::BODY));
        for (int i = 0; i + 1 < body.size() && i < 6; ++i) {
            keywords.insert(body.mid(i, 1));
            keywords.insert(body.mid(i, 2));
        }
    }
    for (const QString& keyword : keywords)
        QCOMPARE(F::found(db, keyword), F::scanned(db, keyword));
    // Not trusted at the next opening either, and built anew it agrees with the bodies.
    db.close_all_databases();
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QVERIFY(F::percent(db) < 100);
    QVERIFY2(F::build_index(db), qPrintable(db.last_error()));
    QVERIFY2(db.body_index_agrees(QStringLiteral("xdgj")), qPrintable(db.last_error()));
    QVERIFY(db.verify_body_index(QStringLiteral("xdgj"), damaged));
    QVERIFY(!damaged);
}

QTEST_GUILESS_MAIN(TestSearchIndex)
#include "test_search_index.moc"
