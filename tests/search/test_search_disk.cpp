#include "BodyRegisterFixture.h"

#include "core/ocr/RecognitionPass.h"
#include "core/ocr/Recognizer.h"
#include "support/Mounts.h"

#include <QBuffer>
#include <QImage>
#include <QTest>

#include <memory>

using namespace korvane;
using namespace korvane::test;

namespace {

using F = BodyRegisterFixture;

const QStringList KEYWORDS = {QStringLiteral("通"), QStringLiteral("防汛"),
                              QStringLiteral("report"), QStringLiteral("ok 2024"),
                              QStringLiteral("这里没有")};

// The ids of the records whose body holds keyword, read body by body.
QList<qint64> scanned_ids(RecordDatabase& db, const QString& keyword) {
    const FoldedTerm term = body_keyword(keyword);
    QList<qint64> ids;
    for (db.go_first(); !db.at_end(); db.skip_records())
        if (term.found_in(db.stored_bytes(reg::BODY)))
            ids.append(db.record_id());
    return ids;
}

// Whether the index, when it answers, answers as reading every body does.
bool index_answers_as_the_scan(RecordDatabase& db) {
    for (const QString& keyword : KEYWORDS) {
        const auto found = db.ids_containing(reg::BODY, body_keyword(keyword));
        if (found && *found != scanned_ids(db, keyword))
            return false;
    }
    return true;
}

QStringList titles(RecordDatabase& db) {
    QStringList result;
    for (db.go_first(); !db.at_end(); db.skip_records())
        result.append(db.read_text(reg::TITLE));
    return result;
}

QByteArray blank_page_png() {
    QImage page(400, 200, QImage::Format_Grayscale8);
    page.fill(255);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "PNG");
    return bytes;
}

} // namespace

// The body index and the text read from scans on real disks that refuse writes: a full one
// and a read-only one. A write that fails leaves the register and its index as they were,
// and the work is done once the disk takes writes again; a register that cannot be written
// is still searched right.
class TestSearchDisk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { m_folder = std::make_unique<Folder>(); }
    void cleanup() { m_folder.reset(); }
    void index_build_on_a_full_disk_data();
    void index_build_on_a_full_disk();
    void writes_on_a_full_disk_keep_the_index_in_step();
    void read_only_register_is_searched_right_data();
    void read_only_register_is_searched_right();
    void recognition_on_a_full_disk_reads_the_scan_later();

private:
    std::unique_ptr<Folder> m_folder;
};

void TestSearchDisk::index_build_on_a_full_disk_data() {
    QTest::addColumn<int>("steps_before");
    QTest::newRow("index not started") << 0;
    QTest::newRow("index half built") << 1;
}

// A build step that meets the full disk fails with a message and leaves the index where the
// last step left it; the build goes on once there is room, to an index that agrees.
void TestSearchDisk::index_build_on_a_full_disk() {
    QFETCH(int, steps_before);
    FullDisk disk(m_folder->path());
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    RecordDatabase db;
    QVERIFY(F::make_register(db, 60));
    const QStringList before = titles(db);
    const QString alias = QString::fromLatin1(F::REGISTER);
    for (int step = 0; step < steps_before; ++step)
        QVERIFY2(db.build_body_index_step(alias, 30), qPrintable(db.last_error()));
    const int percent = F::percent(db);
    QVERIFY(percent < 100);

    QVERIFY(disk.fill());
    QVERIFY(!db.build_body_index_step(alias, 30));
    QVERIFY(!db.last_error().isEmpty());
    QCOMPARE(F::percent(db), percent);
    QVERIFY(!db.ids_containing(reg::BODY, body_keyword(QStringLiteral("通"))));
    QCOMPARE(titles(db), before);

    disk.make_room();
    QVERIFY2(F::build_index(db), qPrintable(db.last_error()));
    QVERIFY2(db.body_index_agrees(alias), qPrintable(db.last_error()));
    QVERIFY(db.ids_containing(reg::BODY, body_keyword(QStringLiteral("通"))));
    QVERIFY(index_answers_as_the_scan(db));
    QCOMPARE(titles(db), before);
}

// An add, a change, a purge and a merge of the index refused by the full disk leave the
// bodies and the index agreeing, and the index still answers as the scan does.
void TestSearchDisk::writes_on_a_full_disk_keep_the_index_in_step() {
    FullDisk disk(m_folder->path());
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    RecordDatabase db;
    QVERIFY(F::make_register(db, 60));
    QVERIFY(F::build_index(db));
    const QString alias = QString::fromLatin1(F::REGISTER);
    QRandomGenerator random(11);
    // Segments enough for a merge.
    for (int i = 0; i < 4; ++i)
        QVERIFY(db.add_record(register_record(
            {{reg::TITLE, QStringLiteral("加%1").arg(i)}, {reg::BODY, F::body(random, 300)}})));
    const QStringList before = titles(db);

    QVERIFY(disk.fill());
    bool more = false;
    QVERIFY(!db.tidy_body_index(alias, 8, more));
    QVERIFY(!db.last_error().isEmpty());
    QVERIFY(!db.add_record(
        register_record({{reg::TITLE, QStringLiteral("新")}, {reg::BODY, F::body(random, 3000)}})));
    db.go_to_record(3);
    QVERIFY(!db.modify_record(
        register_record({{reg::TITLE, QStringLiteral("改")}, {reg::BODY, F::body(random, 3000)}})));
    db.go_to_record(4);
    QVERIFY(!db.delete_and_purge());

    disk.make_room();
    QCOMPARE(titles(db), before);
    QCOMPARE(F::percent(db), 100);
    QVERIFY2(db.body_index_agrees(alias), qPrintable(db.last_error()));
    QVERIFY(index_answers_as_the_scan(db));
    for (more = true; more;)
        QVERIFY2(db.tidy_body_index(alias, 8, more), qPrintable(db.last_error()));
    QVERIFY2(db.body_index_agrees(alias), qPrintable(db.last_error()));
    QVERIFY(index_answers_as_the_scan(db));
}

void TestSearchDisk::read_only_register_is_searched_right_data() {
    QTest::addColumn<bool>("indexed");
    QTest::newRow("with a complete index") << true;
    QTest::newRow("without an index") << false;
}

// A register on a read-only disk (a CD of the archive, say): a complete index answers, and a
// merging step refused by the disk leaves it so; a missing one cannot be built, which is
// said, and the search reads every body instead.
void TestSearchDisk::read_only_register_is_searched_right() {
    QFETCH(bool, indexed);
    ReadOnlyFolder disk(m_folder->path());
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    const QString alias = QString::fromLatin1(F::REGISTER);
    {
        RecordDatabase db;
        QVERIFY(F::make_register(db, 60));
        if (indexed)
            QVERIFY(F::build_index(db));
    }
    QVERIFY(disk.make_read_only());

    RecordDatabase db;
    QVERIFY2(db.open_database(QStringLiteral("xdgj.zfq")), qPrintable(db.last_error()));
    QCOMPARE(db.record_count(), 60);
    if (indexed) {
        QCOMPARE(F::percent(db), 100);
        // Merging the pieces the build left is refused, and the index is still trusted.
        bool more = true;
        QVERIFY(!db.tidy_body_index(alias, 8, more));
        QVERIFY(!more);
        QCOMPARE(F::percent(db), 100);
        for (const QString& keyword : KEYWORDS) {
            const auto found = db.ids_containing(reg::BODY, body_keyword(keyword));
            QVERIFY(found);
            QCOMPARE(*found, scanned_ids(db, keyword));
        }
    } else {
        QVERIFY(!db.build_body_index_step(alias, 30));
        QVERIFY(!db.last_error().isEmpty());
        QCOMPARE(F::percent(db), 0);
        QVERIFY(!db.ids_containing(reg::BODY, body_keyword(QStringLiteral("通"))));
    }
    // The search writes nothing: its hits come the same way either way.
    QStringList expected;
    for (const qint64 id : scanned_ids(db, QStringLiteral("防汛"))) {
        for (db.go_first(); !db.at_end(); db.skip_records())
            if (db.record_id() == id)
                expected.append(db.read_text(reg::TITLE));
    }
    QVERIFY(!expected.isEmpty());
    QCOMPARE(F::found(db, QStringLiteral("防汛")), expected);
}

// Text read from a scan that the full disk does not let store is not noted as unreadable:
// the scan stays to be read, and is read once there is room.
void TestSearchDisk::recognition_on_a_full_disk_reads_the_scan_later() {
    FullDisk disk(m_folder->path());
    if (!disk.mounted())
        QSKIP(qPrintable(disk.error()));
    {
        RecordDatabase db;
        QVERIFY(RegisterBuilder()
                    .add(register_record({{reg::TITLE, QStringLiteral("通知")},
                                          {reg::scan_field(1), blank_page_png()}}))
                    .open_in(db));
    }
    keep_recognition_to_one_thread();
    Recognizer recognizer;
    RecognitionOptions options;
    options.register_file = m_folder->dir.filePath(QStringLiteral("xdgj.zfq"));

    QVERIFY(disk.fill());
    const RecognitionRun refused = recognise_unread_scans(recognizer, options);
    QVERIFY(!refused.ok());
    QVERIFY(!refused.problem().isEmpty());
    QCOMPARE(refused.recognised, 0);
    QCOMPARE(refused.failed, 0);

    disk.make_room();
    const RecognitionRun later = recognise_unread_scans(recognizer, options);
    QVERIFY2(later.ok(), qPrintable(later.problem()));
    QCOMPARE(later.recognised + later.failed, 1);
    QCOMPARE(later.counts.done, 1);
    QCOMPARE(later.counts.scans, 1);
}

QTEST_GUILESS_MAIN(TestSearchDisk)
#include "test_search_disk.moc"
