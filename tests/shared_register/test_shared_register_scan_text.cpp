// The text recognised in the scans of the server's register: kept true to its scan by the
// server's triggers, read by one computer only for each scan (two programs reading at once,
// and a claim given back by a program that was killed), found by the search of every
// computer, and carried by the copies to and from local pairs.
#include "../ocr/ScanPagesFixture.h"
#include "ServerFixture.h"

#include "core/engine/pg/PgLayout.h"
#include "core/ocr/ScanRecognition.h"
#include "core/ocr/ScanTextCopy.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/ocr/ScanTextView.h"
#include "core/ocr/ServerScanText.h"
#include "core/tools/FloppyTransfer.h"
#include "core/tools/TextSearch.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QProcess>

#include <algorithm>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString ALIAS = QStringLiteral("xdgj");

// A small scanned page holding one line of print.
QByteArray page(const QString& line) {
    return image_file(printed_page({line}, 700), "PNG");
}

// The server's scan text as "<record no>/<slot>: <text>", in the register's order.
QStringList server_texts(PgConnection& connection) {
    PgConnection::Query rows = connection.exec(
        "SELECT (SELECT count(*) FROM xdgj_records r2 WHERE r2.pos <= r.pos), t.slot, t.text"
        " FROM xdgj_scan_text t JOIN xdgj_records r ON r.id = t.id ORDER BY r.pos, t.slot");
    QStringList texts;
    for (int row = 0; rows.ok() && row < rows.rows.count(); ++row)
        texts.append(QStringLiteral("%1/%2: %3")
                         .arg(rows.rows.integer(row, 0))
                         .arg(rows.rows.integer(row, 1))
                         .arg(rows.rows.text(row, 2)));
    return texts;
}

int read_scans(PgConnection& connection) {
    scan_text::Counts counts;
    return scan_text::server::counts(connection, ALIAS, counts) ? counts.done : -1;
}

// Stores text for a scan as the recognition does once it has read the page.
bool store_text(PgConnection& connection, qint64 id, int slot, const QByteArray& scan,
                const QString& text) {
    return scan_text::server::save(connection, ALIAS, {id, slot}, scan, scan.size(),
                                   scan_text::Recognised, text, {})
        .stored;
}

// The titles a search lists, those found only in scan text marked as the grid marks them.
QStringList found_titles(RecordDatabase& db, ScanTextReader& scans, const QString& keyword,
                         bool bodies_only) {
    const SearchMatches matches = find_search_matches(db, scans, keyword, bodies_only);
    QStringList titles;
    for (const RecordDatabase::ListedRow& row :
         db.read_listed(matches.listed, 1, matches.listed.count, {reg::TITLE}))
        titles.append((matches.scan_only.contains(row.id) ? scan_hit_marker() : QString()) +
                      row.values.value(0).toString());
    return titles;
}

QList<QVariant> omitted_but(int field_no, const QVariant& value) {
    QList<QVariant> values(reg::FIELD_COUNT);
    values[field_no - 1] = value;
    return values;
}

// Waits until the process has printed a line starting with `word`, and gives it.
QString wait_for_line(QProcess& process, QString& output, const QString& word) {
    auto line = [&]() -> QString {
        for (const QString& l : output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (l.startsWith(word) || l.startsWith(QLatin1String("ERROR")))
                return l;
        return {};
    };
    while (line().isEmpty() && process.state() != QProcess::NotRunning &&
           process.waitForReadyRead(60000))
        output += QString::fromUtf8(process.readAllStandardOutput());
    output += QString::fromUtf8(process.readAllStandardOutput());
    return line();
}

} // namespace

class TestSharedRegisterScanText : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const Outcome started = m_fixture.start();
        QVERIFY2(started.ok(), qPrintable(started.problem()));
    }

    void init() {
        m_database = QStringLiteral("scans_%1").arg(++m_databases);
        m_connection = m_fixture.fresh_database(m_database);
        QVERIFY(m_connection);
        QVERIFY(prepare_server_database(*m_connection, ALIAS, register_layout()).ok());
        m_program = std::make_unique<ProgramFolder>();
        QVERIFY(m_program->db.open_server_database(m_connection, ALIAS));
    }
    void cleanup() {
        m_program.reset();
        m_connection.reset();
    }

    void text_stays_true_to_its_scan_data();
    void text_stays_true_to_its_scan();
    void text_is_stored_only_for_the_bytes_read();
    void older_layout_gets_the_text_table();
    void every_computer_finds_the_text_data();
    void every_computer_finds_the_text();
    void copies_carry_the_text();
    void two_programs_never_read_one_scan_twice();
    void killed_program_gives_its_scan_back();

private:
    // Adds a record and gives its id.
    qint64 add(const QMap<int, QVariant>& fields) {
        RecordDatabase& db = m_program->db;
        if (!db.add_record(register_record(fields)))
            qWarning("%s", qPrintable(db.last_error()));
        return db.record_id();
    }
    QString connection_string() const { return m_fixture.server.connection_string(m_database); }

    ServerFixture m_fixture;
    int m_databases = 0;
    QString m_database;
    std::shared_ptr<PgConnection> m_connection;
    std::unique_ptr<ProgramFolder> m_program;
};

void TestSharedRegisterScanText::text_stays_true_to_its_scan_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("kept");
    QTest::newRow("another field changed") << QStringLiteral("title") << true;
    QTest::newRow("the same scan stored again") << QStringLiteral("same scan") << true;
    QTest::newRow("the other slot's scan replaced") << QStringLiteral("other slot") << true;
    QTest::newRow("scan replaced") << QStringLiteral("replaced") << false;
    QTest::newRow("scan removed") << QStringLiteral("removed") << false;
    QTest::newRow("document deleted and purged") << QStringLiteral("purged") << false;
}

// The server's triggers drop a text in the write that changes its scan, whichever computer
// makes it; a change that leaves the scan as it was keeps the text.
void TestSharedRegisterScanText::text_stays_true_to_its_scan() {
    QFETCH(QString, change);
    QFETCH(bool, kept);
    const QByteArray first = QByteArray(2000, 'a');
    const QByteArray second = QByteArray(3000, 'b');
    const qint64 id = add(
        {{reg::TITLE, QStringLiteral("来函")}, {reg::SCAN1, first}, {reg::scan_field(2), second}});
    QVERIFY(store_text(*m_connection, id, 1, first, QStringLiteral("识别的文字")));
    QCOMPARE(server_texts(*m_connection), QStringList{QStringLiteral("1/1: 识别的文字")});

    RecordDatabase& db = m_program->db;
    db.go_first();
    if (change == QLatin1String("title"))
        QVERIFY(db.modify_record(omitted_but(reg::TITLE, QStringLiteral("改过的来函"))));
    else if (change == QLatin1String("same scan"))
        QVERIFY(db.modify_record(omitted_but(reg::SCAN1, first)));
    else if (change == QLatin1String("other slot"))
        QVERIFY(db.modify_record(omitted_but(reg::scan_field(2), QByteArray(10, 'c'))));
    else if (change == QLatin1String("replaced"))
        QVERIFY(db.modify_record(omitted_but(reg::SCAN1, QByteArray(2000, 'z'))));
    else if (change == QLatin1String("removed"))
        QVERIFY(db.modify_record(omitted_but(reg::SCAN1, QByteArray())));
    else
        QVERIFY(db.delete_and_purge(db.record_key()));
    QCOMPARE(server_texts(*m_connection).size(), kept ? 1 : 0);
}

// A text is stored only while the scan holds the bytes that were read, and once: the first
// computer's text stays.
void TestSharedRegisterScanText::text_is_stored_only_for_the_bytes_read() {
    const QByteArray scan = page(QStringLiteral("档案"));
    const qint64 id = add({{reg::SCAN1, scan}});
    QByteArray other = scan;
    other[other.size() / 2] = char(other[other.size() / 2] ^ 1); // same size, other bytes
    QVERIFY(!store_text(*m_connection, id, 1, other, QStringLiteral("别的")));
    QVERIFY(!store_text(*m_connection, id, 1, scan.left(10), QStringLiteral("别的")));
    QVERIFY(server_texts(*m_connection).isEmpty());
    // Noted for its size alone (a file too large to read): matched by the size.
    const scan_text::SaveResult by_size =
        scan_text::server::save(*m_connection, ALIAS, {id, 1}, {}, scan.size(), scan_text::Failed,
                                {}, QStringLiteral("大"));
    QVERIFY2(by_size.ok(), qPrintable(by_size.problem()));
    QVERIFY(by_size.stored);
    QVERIFY(!store_text(*m_connection, id, 1, scan, QStringLiteral("第二次")));
    QCOMPARE(server_texts(*m_connection), QStringList{QStringLiteral("1/1: ")});
    QCOMPARE(recognised_text_to_show(*m_connection, ALIAS, id, 1),
             QStringLiteral("（此影印文件无法识别：大）"));
}

// A register laid out before the text was kept on the server gets its table and triggers
// when a computer of this version opens it.
void TestSharedRegisterScanText::older_layout_gets_the_text_table() {
    const QByteArray scan = QByteArray(500, 's');
    const qint64 id = add({{reg::SCAN1, scan}});
    m_program->db.close_all_databases();
    for (const char* sql :
         {"DROP FUNCTION xdgj_scan_text_forget() CASCADE", "DROP TABLE xdgj_scan_text",
          "UPDATE korvane_databases SET layout_step = 4"})
        QVERIFY2(m_connection->exec(sql).ok(), sql);
    QVERIFY(!scan_text::server::has_table(*m_connection, ALIAS));
    // Meanwhile the window says the text cannot be read, not that the scan is still unread.
    QVERIFY(
        recognised_text_to_show(*m_connection, ALIAS, id, 1).contains(QStringLiteral("读不出来")));
    QVERIFY(prepare_server_database(*m_connection, ALIAS, register_layout()).ok());
    QVERIFY(scan_text::server::has_table(*m_connection, ALIAS));
    PgConnection::Query version =
        m_connection->exec("SELECT layout_step FROM korvane_databases WHERE alias = 'xdgj'");
    QVERIFY(version.ok());
    QCOMPARE(version.rows.integer(0, 0), qint64(PgLayout::kLayoutStep));
    QVERIFY(store_text(*m_connection, id, 1, scan, QStringLiteral("旧的")));
    QVERIFY(
        m_connection->exec("UPDATE xdgj_f10 SET v = $1 WHERE id = $2", {QByteArray(500, 't'), id})
            .ok());
    QVERIFY(server_texts(*m_connection).isEmpty());
}

void TestSharedRegisterScanText::every_computer_finds_the_text_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("bodies_only");
    QTest::addColumn<QStringList>("titles");
    const QString marked = scan_hit_marker() + QStringLiteral("扫描的来函");
    QTest::newRow("body and scan")
        << QStringLiteral("档案") << false << QStringList{QStringLiteral("正文提到档案"), marked};
    QTest::newRow("bodies only") << QStringLiteral("档案") << true
                                 << QStringList{QStringLiteral("正文提到档案")};
    QTest::newRow("scan only, Latin case")
        << QStringLiteral("ARCHIVE") << false << QStringList{marked};
    QTest::newRow("in body and scan: not marked")
        << QStringLiteral("通知") << false << QStringList{QStringLiteral("通知正文")};
    QTest::newRow("nowhere") << QStringLiteral("市府") << false << QStringList{};
}

// Text that one computer stored is found by another's search, as locally: the documents found
// only in a scan marked, none of them with 只查正文.
void TestSharedRegisterScanText::every_computer_finds_the_text() {
    QFETCH(QString, keyword);
    QFETCH(bool, bodies_only);
    QFETCH(QStringList, titles);
    const QByteArray letter = QByteArray(700, 'l');
    const QByteArray notice = QByteArray(800, 'n');
    add({{reg::TITLE, QStringLiteral("正文提到档案")}, {reg::BODY, QByteArray("加强档案管理")}});
    const qint64 scanned = add({{reg::TITLE, QStringLiteral("扫描的来函")},
                                {reg::BODY, QByteArray("no body words")},
                                {reg::scan_field(2), letter}});
    const qint64 noticed = add({{reg::TITLE, QStringLiteral("通知正文")},
                                {reg::BODY, QByteArray("一份通知")},
                                {reg::SCAN1, notice}});
    QVERIFY(store_text(*m_connection, scanned, 2, letter,
                       QStringLiteral("关于档案工作的来函\narchive of 2026")));
    QVERIFY(store_text(*m_connection, noticed, 1, notice, QStringLiteral("会议通知")));

    // Another computer: a connection and a view of the register of its own.
    std::shared_ptr<PgConnection> other = m_fixture.connect(m_database);
    QVERIFY(other);
    RecordDatabase db;
    QVERIFY(db.open_server_database(other, ALIAS));
    ScanTextReader scans;
    db.go_to_record(3);
    QCOMPARE(found_titles(db, scans, keyword, bodies_only), titles);
    QCOMPARE(db.record_number(), 3);
    QCOMPARE(recognised_text_to_show(*other, ALIAS, scanned, 2),
             QStringLiteral("关于档案工作的来函\narchive of 2026"));
    QCOMPARE(recognised_text_to_show(*other, ALIAS, scanned, 1),
             QStringLiteral("（此影印文件的文字尚未识别）"));
}

// A snapshot, the backup folder's copy and a replacement from a local pair carry the text
// as local copies do; a register replaced by a pair takes in the text the pair holds.
void TestSharedRegisterScanText::copies_carry_the_text() {
    const QByteArray scan = QByteArray(900, 'p');
    add({{reg::TITLE, QStringLiteral("无影印")}});
    const qint64 id = add({{reg::TITLE, QStringLiteral("有影印")}, {reg::scan_field(3), scan}});
    QVERIFY(store_text(*m_connection, id, 3, scan, QStringLiteral("年度 Report")));
    const FoldedTerm term(QStringLiteral("report"));

    const QString snapshot = m_program->path(QStringLiteral("snap.zfq"));
    const Outcome copied = scan_text::copy_server_register(*m_connection, ALIAS, snapshot);
    QVERIFY2(copied.ok(), qPrintable(copied.problem()));
    const ScanTextHits in_copy = find_in_scan_text(snapshot, term);
    QVERIFY2(in_copy.ok(), qPrintable(in_copy.problem()));
    QCOMPARE(in_copy.ids, QSet<qint64>{id}); // the copy keeps the server's ids

    const QString floppy = m_program->path(QStringLiteral("floppy"));
    QVERIFY(QDir().mkpath(floppy));
    const Outcome exported = export_register(m_program->db, floppy);
    QVERIFY2(exported.ok(), qPrintable(exported.problem()));
    QCOMPARE(find_in_scan_text(QDir(floppy).filePath(QStringLiteral("xdgj.zfq")), term).ids,
             QSet<qint64>{id});

    // The register replaced by the snapshot on another server database: new ids, same text.
    std::shared_ptr<PgConnection> second =
        m_fixture.fresh_database(QStringLiteral("scans_replaced_%1").arg(m_databases));
    QVERIFY(second);
    QVERIFY(prepare_server_database(*second, ALIAS, register_layout()).ok());
    QVERIFY(second->exec("SELECT setval('xdgj_records_id_seq', 100)").ok());
    const Outcome replaced = scan_text::replace_server_register(*second, ALIAS, snapshot);
    QVERIFY2(replaced.ok(), qPrintable(replaced.problem()));
    QCOMPARE(server_texts(*second), QStringList{QStringLiteral("2/3: 年度 Report")});
    const scan_text::server::Found found = scan_text::server::find(*second, ALIAS, term);
    QVERIFY(found.ok());
    QCOMPARE(found.ids.size(), 1);
    QVERIFY(*found.ids.begin() > 100);
}

// Two programs reading the register's scans at once: each scan is read by one of them, and
// every scan is read.
void TestSharedRegisterScanText::two_programs_never_read_one_scan_twice() {
    QSet<QString> scans;
    for (int i = 1; i <= 8; ++i) {
        const qint64 id = add(
            {{reg::SCAN1, page(QStringLiteral("第%1号文件：关于加强档案管理工作的通知").arg(i))}});
        scans.insert(QStringLiteral("%1 1").arg(id));
    }
    QList<QProcess*> readers;
    QStringList outputs(2);
    for (int i = 0; i < 2; ++i) {
        auto* reader = new QProcess(this);
        reader->start(QStringLiteral(SCAN_READER), {connection_string(), QStringLiteral("read")});
        readers.append(reader);
    }
    // Both start reading together once both are ready.
    for (int i = 0; i < 2; ++i)
        QCOMPARE(wait_for_line(*readers[i], outputs[i], QStringLiteral("READY")),
                 QStringLiteral("READY"));
    for (QProcess* reader : readers) {
        reader->write("go\n");
        QVERIFY(reader->waitForBytesWritten(10000));
    }
    QStringList read;
    for (int i = 0; i < 2; ++i) {
        QVERIFY(readers[i]->waitForFinished(120000));
        outputs[i] += QString::fromUtf8(readers[i]->readAllStandardOutput());
        QVERIFY2(readers[i]->exitCode() == 0, qPrintable(outputs[i]));
        QVERIFY2(outputs[i].contains(QLatin1String("DONE")), qPrintable(outputs[i]));
        for (const QString& line : outputs[i].split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.startsWith(QLatin1String("READ ")))
                read.append(line.mid(5));
    }
    qDeleteAll(readers);
    QCOMPARE(read.size(), scans.size()); // none twice
    QCOMPARE(QSet<QString>(read.begin(), read.end()), scans);
    QCOMPARE(read_scans(*m_connection), int(scans.size()));
}

// A scan claimed by a program that is then killed is read by another: the claim went with
// the killed program's connection. Until then the other passes it over.
void TestSharedRegisterScanText::killed_program_gives_its_scan_back() {
    for (int i = 1; i <= 3; ++i)
        add({{reg::SCAN1, page(QStringLiteral("第%1页").arg(i))}});
    QProcess holder;
    holder.start(QStringLiteral(SCAN_READER), {connection_string(), QStringLiteral("hold")});
    QString output;
    const QString claimed = wait_for_line(holder, output, QStringLiteral("CLAIMED"));
    QVERIFY2(claimed.startsWith(QLatin1String("CLAIMED ")), qPrintable(output));
    const qint64 held_id = claimed.split(QLatin1Char(' ')).at(1).toLongLong();

    // This computer reads in the background as the program does, through connections of its
    // own.
    ScanRecognition recognition;
    // Told on this thread, as the status line is.
    QPair<int, int> told{-1, -1};
    connect(&recognition, &ScanRecognition::progress, this, [&](int done, int scans) {
        told = {done, scans};
    });
    const QString string = connection_string();
    recognition.start_on_server([string] { return PgConnection::open(string); }, ALIAS);
    QTRY_COMPARE_WITH_TIMEOUT(read_scans(*m_connection), 2, 60000);
    QTRY_COMPARE(told, qMakePair(2, 3));
    PgConnection::Query held =
        m_connection->exec("SELECT count(*) FROM xdgj_scan_text WHERE id = $1", {held_id});
    QVERIFY(held.ok());
    QCOMPARE(held.rows.integer(0, 0), qint64(0));

    holder.kill();
    QVERIFY(holder.waitForFinished(10000));
    recognition.wake();
    QTRY_COMPARE_WITH_TIMEOUT(read_scans(*m_connection), 3, 60000);
    recognition.stop();
    QVERIFY(!recognition.running());
}

QTEST_MAIN(TestSharedRegisterScanText)
#include "test_shared_register_scan_text.moc"
