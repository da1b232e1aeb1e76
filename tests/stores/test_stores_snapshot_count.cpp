#include "core/engine/RecordDatabase.h"
#include "core/engine/sqlite/RecordFile.h"
#include "core/stores/Snapshots.h"
#include "core/stores/Stores.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QTest>

using namespace korvane;

// A snapshot is listed with the number of documents it holds, also when deletions left gaps
// in its stored positions, and is read by document number across them.
class TestStoresSnapshotCount : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void counts_documents_not_positions_data();
    void counts_documents_not_positions();
};

void TestStoresSnapshotCount::counts_documents_not_positions_data() {
    QTest::addColumn<QList<int>>("deleted"); // record numbers deleted one after another
    QTest::addColumn<QStringList>("left");
    QTest::newRow("none deleted") << QList<int>{} << QStringList{"甲", "乙", "丙"};
    QTest::newRow("first deleted") << QList<int>{1} << QStringList{"乙", "丙"};
    QTest::newRow("middle deleted") << QList<int>{2} << QStringList{"甲", "丙"};
    QTest::newRow("two deleted") << QList<int>{1, 1} << QStringList{"丙"};
    QTest::newRow("last deleted") << QList<int>{3} << QStringList{"甲", "乙"};
}

void TestStoresSnapshotCount::counts_documents_not_positions() {
    QFETCH(QList<int>, deleted);
    QFETCH(QStringList, left);
    test::Folder folder;
    const QString day = QStringLiteral("2026年12月13日");
    QVERIFY(QDir().mkdir(day));
    const QString file = day + QStringLiteral("/xdgj.zfq");
    test::RegisterBuilder builder;
    for (const char* title : {"甲", "乙", "丙"})
        builder.add(test::register_record({{reg::TITLE, QString::fromUtf8(title)}}));
    RecordDatabase db;
    QVERIFY(builder.open_in(db, file));
    for (const int record_no : deleted) {
        db.go_to_record(record_no);
        QVERIFY(db.delete_and_purge());
    }
    QCOMPARE(db.record_count(), int(left.size()));
    db.close_all_databases();

    const QList<SnapshotInfo> snapshots = list_snapshots();
    QCOMPARE(snapshots.size(), 1);
    QVERIFY(snapshots[0].usable);
    QCOMPARE(snapshots[0].documents, int(left.size()));

    const auto opened = RecordFile::open(file);
    QVERIFY(opened);
    QCOMPARE(opened.file->record_count(), int(left.size()));
    for (int record_no = 1; record_no <= int(left.size()); ++record_no)
        QCOMPARE(opened.file->value(record_no, reg::TITLE).toString(), left[record_no - 1]);
    QVERIFY(opened.file->value(int(left.size()) + 1, reg::TITLE).toString().isEmpty());
}

QTEST_GUILESS_MAIN(TestStoresSnapshotCount)
#include "test_stores_snapshot_count.moc"
