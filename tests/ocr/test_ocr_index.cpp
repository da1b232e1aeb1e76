#include "FaultVfs.h"
#include "ScanPagesFixture.h"
#include "core/engine/sqlite/BodyGrams.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/ocr/RecognitionPass.h"
#include "core/ocr/ScanRecognition.h"
#include "core/ocr/ScanTextIndex.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/ocr/ScanTextStore.h"
#include "core/stores/Stores.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <memory>

#include <sqlite3.h>

using namespace korvane;
using namespace korvane::test;

namespace {

using FaultCall = FaultVfs::Call;

// Connections to the register of their own, beside the engine's.
bool join_without_tokenizer(const QString& file, SqlConnection& connection,
                            bool read_only = false) {
    const PairPaths paths = pair_paths(file);
    return connection.open(sqlite_uri(paths.zfq),
                           read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) &&
           attach_database(connection, paths.edt, "edt", read_only);
}

// A connection that reads and writes the index, as the recognition thread's does.
bool join(const QString& file, SqlConnection& connection, bool read_only = false) {
    return join_without_tokenizer(file, connection, read_only) &&
           register_body_tokenizer(connection.handle());
}

// What another program does (an older copy, another tool): no tokenizer.
bool raw_edt(const QString& file, const QString& sql) {
    SqlConnection connection;
    return join_without_tokenizer(file, connection) && connection.exec(sql.toUtf8());
}

QByteArray scan_bytes(int record, int slot) {
    return QStringLiteral("scan %1-%2").arg(record).arg(slot).toUtf8();
}

// Texts of every kind a page gives: Chinese, Latin words in any case, digits, punctuation,
// characters outside the basic plane, blanks and line ends.
const QStringList PIECES = {
    QStringLiteral("关于加强档案管理工作的通知"),
    QStringLiteral("各区县人民政府，市政府各部门："),
    QStringLiteral("防汛抗旱"),
    QStringLiteral("安全生产"),
    QStringLiteral("Please submit the annual REPORT"),
    QStringLiteral("report No. 17"),
    QStringLiteral("2024年3月15日"),
    QStringLiteral("“通知”\"-"),
    QStringLiteral("😀 𠀀通"),
    QStringLiteral("通　知"),
    QStringLiteral("\n\n"),
    QStringLiteral("ok 2"),
};

QString random_text(QRandomGenerator& random) {
    QString text;
    const int pieces = int(random.bounded(6));
    for (int i = 0; i < pieces; ++i)
        text += PIECES[int(random.bounded(PIECES.size()))] + (random.bounded(3) ? " " : "\n");
    return text;
}

// Every record id whose recognised text holds keyword, by reading every text.
QList<qint64> read_every_text(const QString& file, const QString& keyword) {
    const FoldedTerm term(keyword);
    SqlConnection connection;
    QSet<qint64> ids;
    if (term.empty() || !join(file, connection, true))
        return {};
    SqlStatement read(connection.handle(), "SELECT id, text FROM edt.scan_text WHERE status = 1");
    while (read.next_row()) {
        if (term.found_in(read.column_bytes(1)))
            ids.insert(read.column_int(0));
    }
    QList<qint64> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

QList<qint64> searched(const QString& file, const QString& keyword) {
    const ScanTextHits hits = find_in_scan_text(file, FoldedTerm(keyword));
    QList<qint64> sorted(hits.ids.begin(), hits.ids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

// Whether the index answers for keyword (rather than every text being read).
bool index_answers(const QString& file, const QString& keyword) {
    SqlConnection connection;
    return join(file, connection, true) &&
           scan_text_candidates(connection, FoldedTerm(keyword)).has_value();
}

bool trusted(const QString& file) {
    SqlConnection connection;
    return join(file, connection, true) && scan_text::index_trusted(connection);
}

qint64 stale_texts(const QString& file) {
    SqlConnection connection;
    if (!join(file, connection, true))
        return -1;
    SqlStatement stale(connection.handle(), "SELECT count(*) FROM edt.scan_index_stale");
    return stale.next_row() ? stale.column_int(0) : -1;
}

bool present(const QString& file) {
    SqlConnection connection;
    return join(file, connection) && scan_text::index_present(connection);
}

bool agrees(const QString& file) {
    SqlConnection connection;
    return join(file, connection) && scan_text::index_agrees(connection);
}

// The background pass with nothing to read: it only builds the index when it needs it.
bool pass_builds_index(const QString& file) {
    Recognizer recognizer;
    RecognitionOptions options;
    options.register_file = file;
    options.max_scans = 0;
    return recognise_unread_scans(recognizer, options).ok();
}

// A register of `records` records with up to three scans each, and the texts of most
// scans stored as the recognition pass stores them (some noted unreadable, a few unread).
struct ScanRegister {
    std::unique_ptr<ProgramFolder> program = std::make_unique<ProgramFolder>();
    QString file;

    bool make(int records, quint32 seed, bool index_first = true) {
        QRandomGenerator random(seed);
        RegisterBuilder builder;
        QList<QList<int>> slots;
        for (int i = 1; i <= records; ++i) {
            QMap<int, QVariant> fields{{reg::TITLE, QStringLiteral("T%1").arg(i)}};
            QList<int> used;
            for (int slot = 1; slot <= 5; ++slot) {
                if (random.bounded(5) < 2 || (slot == 1 && i % 2)) {
                    fields[reg::scan_field(slot)] = scan_bytes(i, slot);
                    used.append(slot);
                }
            }
            builder.add(register_record(fields));
            slots.append(used);
        }
        file = program->path(QStringLiteral("xdgj.zfq"));
        if (!builder.open_in(program->db))
            return false;
        SqlConnection connection;
        // The texts are stored one transaction each, as the pass stores them; a test's
        // register need not wait for the disk after each.
        if (!join(file, connection) ||
            !connection.exec("PRAGMA main.synchronous=OFF; PRAGMA edt.synchronous=OFF") ||
            !scan_text::ensure_schema(connection))
            return false;
        if (index_first && !scan_text::rebuild_index(connection))
            return false;
        for (int i = 1; i <= records; ++i) {
            program->db.go_to_record(i);
            const qint64 id = program->db.record_id();
            for (int slot : slots[i - 1]) {
                const int kind = int(random.bounded(10));
                if (kind == 0)
                    continue; // not read yet
                const QByteArray bytes = scan_bytes(i, slot);
                const bool failed = kind == 1;
                // A failed scan's note holds words too: it is never searched.
                if (!scan_text::save(connection, {id, slot}, bytes, bytes.size(),
                                     failed ? scan_text::Failed : scan_text::Recognised,
                                     failed ? QString() : random_text(random),
                                     failed ? QStringLiteral("防汛 report") : QString())
                         .stored)
                    return false;
            }
        }
        // The texts are in the index, as the recognition pass leaves them.
        scan_text::IndexBuild step;
        step.complete = !index_first;
        while (step && !step.complete)
            step = scan_text::ensure_index(connection);
        return step.ok();
    }
};

} // namespace

// The search over recognised scan text through its index gives what reading every text
// gives, for any keyword; the index follows every write of the texts and their scans,
// whoever makes it; one that is missing, stale or damaged is not trusted and is built anew;
// and a write that fails on the disk leaves texts and index agreeing.
class TestOcrIndex : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void index_answers_as_every_text_data();
    void index_answers_as_every_text();
    void random_pieces_of_texts_answer_as_every_text();
    void index_follows_the_scans_whoever_changes_them();
    void register_without_index_gets_one();
    void recognition_thread_indexes_what_it_reads();
    void damaged_index_is_not_trusted_data();
    void damaged_index_is_not_trusted();
    void damage_inside_the_index_is_found_by_the_pass_data();
    void damage_inside_the_index_is_found_by_the_pass();
    void failing_disk_leaves_texts_and_index_agreeing_data();
    void failing_disk_leaves_texts_and_index_agreeing();

private:
    ScanRegister m_register; // 80 records, texts stored with the index kept
};

void TestOcrIndex::initTestCase() {
    FaultVfs::install();
    QVERIFY(m_register.make(80, 3));
    QVERIFY(agrees(m_register.file));
    QCOMPARE(stale_texts(m_register.file), 0);
}

void TestOcrIndex::cleanupTestCase() {
    m_register.program.reset();
}

void TestOcrIndex::index_answers_as_every_text_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("found_some");
    QTest::addColumn<bool>("by_index");
    auto row = [](const char* name, const QString& keyword, bool found_some, bool by_index) {
        QTest::newRow(name) << keyword << found_some << by_index;
    };
    row("one Chinese character", QStringLiteral("通"), true, true);
    row("two Chinese characters", QStringLiteral("防汛"), true, true);
    row("phrase", QStringLiteral("档案管理工作"), true, true);
    row("phrase found nowhere", QStringLiteral("管理档案"), false, true);
    row("Latin word, mixed case", QStringLiteral("rEpOrT"), true, true);
    row("one Latin letter", QStringLiteral("q"), false, true);
    row("digits", QStringLiteral("2024"), true, true);
    row("digit", QStringLiteral("7"), true, true);
    row("punctuation", QStringLiteral("，"), true, true);
    row("quotes and punctuation", QStringLiteral("\"-"), true, true);
    row("mixed", QStringLiteral("2024年"), true, true);
    row("mixed with a blank", QStringLiteral("No. 17"), true, true);
    row("across pieces", QStringLiteral("工作的通知 "), true, true);
    row("outside the basic plane", QStringLiteral("😀"), true, true);
    row("ideograph outside the basic plane", QString::fromUcs4(U"\U00020000通"), true, true);
    row("ideographic space inside", QStringLiteral("通　知"), true, true);
    row("line end inside", QStringLiteral("\n\n"), true, false);
    row("1,000 characters found nowhere", QString(1000, QChar(0x6C5B)), false, true);
    row("empty", QString(), false, false);
    row("one blank", QStringLiteral(" "), true, false);
    row("full-width letters are not folded", QStringLiteral("ＲＥＰＯＲＴ"), false, true);
}

void TestOcrIndex::index_answers_as_every_text() {
    QFETCH(QString, keyword);
    QFETCH(bool, found_some);
    QFETCH(bool, by_index);
    const QList<qint64> expected = read_every_text(m_register.file, keyword);
    QCOMPARE(searched(m_register.file, keyword), expected);
    QCOMPARE(!expected.isEmpty(), found_some);
    QCOMPARE(index_answers(m_register.file, keyword), by_index);
}

void TestOcrIndex::random_pieces_of_texts_answer_as_every_text() {
    SqlConnection connection;
    QVERIFY(join(m_register.file, connection, true));
    QStringList texts;
    SqlStatement read(connection.handle(),
                      "SELECT text FROM edt.scan_text WHERE status = 1 AND length(text) > 8");
    while (read.next_row())
        texts.append(read.column_text(0));
    QVERIFY(texts.size() > 20);
    QRandomGenerator random(7);
    int chinese_pairs = 0;
    for (int i = 0; i < 150; ++i) {
        const QString& text = texts[int(random.bounded(texts.size()))];
        const int length = i % 3 == 2 ? 3 + int(random.bounded(5)) : 1 + i % 3;
        const QString piece = text.mid(int(random.bounded(text.size() - length)), length);
        if (length == 2 && piece[0].script() == QChar::Script_Han &&
            piece[1].script() == QChar::Script_Han)
            ++chinese_pairs;
        QCOMPARE(searched(m_register.file, piece), read_every_text(m_register.file, piece));
    }
    QVERIFY(chinese_pairs > 10);
    QVERIFY(trusted(m_register.file));
}

void TestOcrIndex::index_follows_the_scans_whoever_changes_them() {
    ScanRegister scans;
    QVERIFY(scans.make(30, 5));
    RecordDatabase& db = scans.program->db;
    const QStringList keywords = {QStringLiteral("通"), QStringLiteral("防汛"),
                                  QStringLiteral("Report")};
    // The program's own searches go through one connection kept between them; the writes
    // below, some without any wait for a lock, show that it holds none between searches.
    ScanTextReader kept;
    auto kept_search = [&](const QString& keyword) {
        const ScanTextHits hits = kept.find(db, FoldedTerm(keyword));
        QList<qint64> sorted(hits.ids.begin(), hits.ids.end());
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    };
    auto check = [&](const char* what) {
        QVERIFY2(trusted(scans.file), what);
        QVERIFY2(agrees(scans.file), what);
        for (const QString& keyword : keywords) {
            const QList<qint64> expected = read_every_text(scans.file, keyword);
            QVERIFY2(searched(scans.file, keyword) == expected, what);
            QVERIFY2(kept_search(keyword) == expected, what);
        }
    };
    check("as made");
    // The user's own connection replaces a scan, removes one, deletes a record.
    db.go_to_record(1);
    QVERIFY(db.modify_record(register_record(
        {{reg::TITLE, QStringLiteral("T1")}, {reg::SCAN1, QByteArray("new scan")}})));
    check("scan replaced");
    db.go_to_record(3);
    QVERIFY(db.delete_and_purge());
    check("record deleted and purged");
    // A program without the tokenizer (an older copy, another tool) changes scans: the
    // triggers stored in the file keep the index in step all the same.
    QVERIFY(raw_edt(scans.file, QStringLiteral("UPDATE f10 SET v = CAST('other' AS BLOB)"
                                               " WHERE id = (SELECT max(id) FROM f10);"
                                               "DELETE FROM f10 WHERE id = (SELECT min(id)"
                                               " FROM f10);")));
    check("scans changed by another program");
    // An older copy stores a text without indexing it: noted stale, it is a candidate of
    // every search until the index is caught up.
    QVERIFY(raw_edt(scans.file,
                    QStringLiteral("INSERT OR REPLACE INTO scan_text(id, slot, status, text, note)"
                                   " SELECT id, 1, 1, '旧版存的字', '' FROM f10 LIMIT 1")));
    QVERIFY(index_answers(scans.file, QStringLiteral("旧版")));
    QCOMPARE(searched(scans.file, QStringLiteral("旧版")).size(), 1);
    check("text stored by an older copy");
    QVERIFY(pass_builds_index(scans.file));
    check("index caught up");
    QCOMPARE(searched(scans.file, QStringLiteral("旧版")).size(), 1);
    QCOMPARE(kept_search(QStringLiteral("旧版")).size(), 1);
    QCOMPARE(stale_texts(scans.file), 0);

    // Other files take the register's place, as a restore puts them: the kept connection
    // would still read the old ones.
    ScanRegister other;
    QVERIFY(other.make(12, 11));
    other.program->db.close_all_databases();
    db.close_all_databases();
    const QDir from = QFileInfo(other.file).dir();
    for (const QString& path : {pair_paths(scans.file).zfq, pair_paths(scans.file).edt}) {
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(from.filePath(QFileInfo(path).fileName()), path));
    }
    QVERIFY(db.open_database(scans.file));
    QVERIFY(kept_search(QStringLiteral("旧版")).isEmpty());
    check("register replaced");
}

void TestOcrIndex::register_without_index_gets_one() {
    ScanRegister scans;
    QVERIFY(scans.make(25, 9, false));
    QVERIFY(!trusted(scans.file));
    QVERIFY(!index_answers(scans.file, QStringLiteral("通")));
    const QList<qint64> expected = read_every_text(scans.file, QStringLiteral("通"));
    QVERIFY(!expected.isEmpty());
    QCOMPARE(searched(scans.file, QStringLiteral("通")), expected);
    QVERIFY(pass_builds_index(scans.file));
    QVERIFY(agrees(scans.file));
    QCOMPARE(stale_texts(scans.file), 0);
    QVERIFY(index_answers(scans.file, QStringLiteral("通")));
    QCOMPARE(searched(scans.file, QStringLiteral("通")), expected);
}

// The program's background reader stores what it reads in the index too, starting one on a
// register that has no text yet.
void TestOcrIndex::recognition_thread_indexes_what_it_reads() {
    ProgramFolder folder;
    QVERIFY(
        RegisterBuilder()
            .add(register_record(
                {{reg::TITLE, QStringLiteral("one")},
                 {reg::SCAN1, image_file(printed_page({QStringLiteral("Report")}, 600), "png")}}))
            .open_in(folder.db));
    const QString file = folder.path(QStringLiteral("xdgj.zfq"));
    bool done = false;
    {
        ScanRecognition recognition;
        connect(&recognition, &ScanRecognition::progress, this,
                [&](int read, int scans) { done = read == 1 && scans == 1; });
        connect(&recognition, &ScanRecognition::held_off, this, [&] { folder.db.release_reads(); });
        recognition.start(file);
        QTRY_VERIFY_WITH_TIMEOUT(done, 60000);
        // The text read is in the index, not only noted to be put there.
        QTRY_COMPARE_WITH_TIMEOUT(stale_texts(file), 0, 10000);
    }
    QVERIFY(agrees(file));
    QVERIFY(index_answers(file, QStringLiteral("report")));
    folder.db.go_to_record(1);
    QCOMPARE(searched(file, QStringLiteral("report")), QList<qint64>{folder.db.record_id()});
}

void TestOcrIndex::damaged_index_is_not_trusted_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("noticed");
    QTest::addColumn<bool>("saves_go_on");
    auto row = [](const char* name, const char* damage, bool noticed, bool saves_go_on) {
        QTest::newRow(name) << QString::fromUtf8(damage) << noticed << saves_go_on;
    };
    row("shadow table dropped", "DROP TABLE scan_index_data", true, true);
    row("structure record", "UPDATE scan_index_data SET block = x'0102' WHERE id = 10", true, true);
    row("index emptied", "DELETE FROM scan_index_data", true, true);
    row("segments overwritten",
        "UPDATE scan_index_data SET block = zeroblob(length(block)) WHERE id > 10", true, true);
    row("configuration lost", "DELETE FROM scan_index_config", true, true);
    row("trigger missing", "DROP TRIGGER scan_index_removed", true, true);
    // The searches do not read the index's copy of the texts: it is missed until the index
    // takes the next change, and built anew then.
    row("copy of the texts dropped", "DROP TABLE scan_index_content", false, true);
    // The stored triggers write to this table: without it no scan can be changed until the
    // index is built again.
    row("stale list missing", "DROP TABLE scan_index_stale", true, false);
}

void TestOcrIndex::damaged_index_is_not_trusted() {
    QFETCH(QString, damage);
    QFETCH(bool, noticed);
    QFETCH(bool, saves_go_on);
    ScanRegister scans;
    QVERIFY(scans.make(15, 13));
    QVERIFY(raw_edt(scans.file, damage));
    QCOMPARE(trusted(scans.file), !noticed);
    const QStringList keywords = {QStringLiteral("防汛"), QStringLiteral("通知"),
                                  QStringLiteral("report")};
    for (const QString& keyword : keywords) {
        QCOMPARE(index_answers(scans.file, keyword), !noticed);
        QCOMPARE(searched(scans.file, keyword), read_every_text(scans.file, keyword));
    }
    // The user's save of a record with scans does not go through the index.
    RecordDatabase& db = scans.program->db;
    db.go_to_record(2);
    QCOMPARE(db.delete_and_purge(), saves_go_on);
    // The recognition pass builds it again, and it follows the user's writes after that.
    QVERIFY(pass_builds_index(scans.file));
    QVERIFY(agrees(scans.file));
    db.go_to_record(1);
    QVERIFY2(db.delete_and_purge(), qPrintable(db.last_error()));
    QVERIFY(agrees(scans.file));
    for (const QString& keyword : keywords) {
        QVERIFY(index_answers(scans.file, keyword));
        QCOMPARE(searched(scans.file, keyword), read_every_text(scans.file, keyword));
    }
}

// Damage that leaves the first and last texts readable through the index: only FTS5's check
// finds it, which the recognition pass makes before it goes on. Afterwards every search
// gives what reading every text gives.
void TestOcrIndex::damage_inside_the_index_is_found_by_the_pass_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("a leaf zeroed")
        << QStringLiteral("UPDATE scan_index_data SET block = substr(block, 1, 4) ||"
                          " zeroblob(length(block) - 4) WHERE id = (SELECT id FROM"
                          " scan_index_data WHERE id >= 1 << 36 ORDER BY id LIMIT 1 OFFSET 1)");
    QTest::newRow("a text's copy changed")
        << QStringLiteral("UPDATE scan_index_content SET c0 = 'x' WHERE id = (SELECT id FROM"
                          " scan_index_content ORDER BY id LIMIT 1 OFFSET 5)");
    QTest::newRow("a text's copy removed")
        << QStringLiteral("DELETE FROM scan_index_content WHERE id = (SELECT id FROM"
                          " scan_index_content ORDER BY id LIMIT 1 OFFSET 5)");
}

void TestOcrIndex::damage_inside_the_index_is_found_by_the_pass() {
    QFETCH(QString, damage);
    ScanRegister scans;
    QVERIFY(scans.make(80, 29));
    QVERIFY(raw_edt(scans.file, damage));
    QVERIFY(trusted(scans.file)); // reading it back shows nothing wrong
    QVERIFY(!agrees(scans.file));
    QVERIFY(pass_builds_index(scans.file));
    QVERIFY(agrees(scans.file));
    for (const QString& keyword :
         {QStringLiteral("防汛"), QStringLiteral("通知"), QStringLiteral("report"),
          QStringLiteral("2024"), QStringLiteral("，"), QStringLiteral("工作")}) {
        QVERIFY(index_answers(scans.file, keyword));
        QCOMPARE(searched(scans.file, keyword), read_every_text(scans.file, keyword));
    }
}

void TestOcrIndex::failing_disk_leaves_texts_and_index_agreeing_data() {
    QTest::addColumn<QString>("write");
    QTest::addColumn<bool>("persistent");
    for (const char* write : {"store a text", "build the index", "remove a scan"}) {
        QTest::newRow(qPrintable(QStringLiteral("%1, one failure").arg(write)))
            << QString::fromUtf8(write) << false;
        QTest::newRow(qPrintable(QStringLiteral("%1, disk failing").arg(write)))
            << QString::fromUtf8(write) << true;
    }
}

// Every write of the kind fails at its first, second, ... call to the disk until one gets
// through: after each, with the files opened afresh (a journal left behind played back),
// the texts and the index agree.
void TestOcrIndex::failing_disk_leaves_texts_and_index_agreeing() {
    QFETCH(QString, write);
    QFETCH(bool, persistent);
    const bool building = write == QLatin1String("build the index");
    ScanRegister scans;
    QVERIFY(scans.make(6, 21, !building));
    RecordDatabase& db = scans.program->db;
    // The scan the text is stored for: one left unread, or made so.
    db.go_to_record(2);
    const qint64 id = db.record_id();
    QVERIFY(db.modify_record(
        register_record({{reg::TITLE, QStringLiteral("T2")}, {reg::SCAN1, scan_bytes(2, 1)}})));
    bool succeeded = false;
    int tries = 0;
    for (int nth = 1; !succeeded; ++nth) {
        QVERIFY(nth < 200);
        db.release_reads();
        {
            SqlConnection connection;
            QVERIFY(join(scans.file, connection));
            FaultVfs::arm(FaultCall::Write, nth, persistent);
            if (write == QLatin1String("store a text")) {
                const QByteArray bytes = scan_bytes(2, 1);
                succeeded = scan_text::save(connection, {id, 1}, bytes, bytes.size(),
                                            scan_text::Recognised, QStringLiteral("存进去的字"), {})
                                .stored;
            } else if (building) {
                // The build's first step and then each step after it, until one fails.
                scan_text::IndexBuild step;
                do
                    step = scan_text::ensure_index(connection, 3);
                while (step && !step.complete);
                succeeded = step.ok();
            } else {
                db.go_to_record(2);
                succeeded = db.delete_and_purge();
            }
            succeeded = succeeded && FaultVfs::injected() == 0;
            FaultVfs::disarm();
        }
        ++tries;
        if (write == QLatin1String("remove a scan")) {
            // The engine's connection is opened afresh, as at the next start.
            db.close_all_databases();
            QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
        }
        // A build that did not get through leaves no index at all.
        QVERIFY2(building && !present(scans.file) ? !succeeded : agrees(scans.file),
                 qPrintable(QStringLiteral("write %1").arg(nth)));
        const QList<qint64> found = searched(scans.file, QStringLiteral("存进去"));
        QVERIFY(found.isEmpty() || found == QList<qint64>{id});
        QCOMPARE(found, read_every_text(scans.file, QStringLiteral("存进去")));
    }
    QVERIFY(tries > 1);
    if (write == QLatin1String("store a text"))
        QCOMPARE(searched(scans.file, QStringLiteral("存进去")), QList<qint64>{id});
}

QTEST_MAIN(TestOcrIndex)
#include "test_ocr_index.moc"
