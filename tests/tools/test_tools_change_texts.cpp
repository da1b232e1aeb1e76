#include "core/platform/Register.h"
#include "core/platform/Values.h"
#include "core/tools/ChangeTexts.h"

#include <QTest>

using namespace korvane;

namespace {

FieldChange short_change(int field_no, const QString& name, QVariant old_value,
                         QVariant new_value) {
    FieldChange change;
    change.field_no = field_no;
    change.field_name = name;
    change.old_value = std::move(old_value);
    change.new_value = std::move(new_value);
    return change;
}

FieldChange large_change(int field_no, const QString& name, qint64 old_size,
                         const QByteArray& old_digest, qint64 new_size,
                         const QByteArray& new_digest) {
    FieldChange change;
    change.field_no = field_no;
    change.field_name = name;
    change.large = true;
    change.old_size = old_size;
    change.new_size = new_size;
    change.old_digest = old_digest;
    change.new_digest = new_digest;
    return change;
}

} // namespace

Q_DECLARE_METATYPE(FieldChange)
Q_DECLARE_METATYPE(ChangeKind)

// What the recycle bin's and the history's windows say of an entry.
class TestChangeTexts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void a_change_in_three_cells_data();
    void a_change_in_three_cells();
    void which_versions_can_be_put_back_data();
    void which_versions_can_be_put_back();
    void an_entry_without_fields_says_what_happened();
};

void TestChangeTexts::a_change_in_three_cells_data() {
    QTest::addColumn<FieldChange>("change");
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("old_text");
    QTest::addColumn<QString>("new_text");
    const QDateTime issued(QDate(2024, 3, 5), QTime(0, 0));
    QTest::newRow("a title, by its caption")
        << short_change(reg::TITLE, QStringLiteral("文名"), QStringLiteral("旧"),
                        QStringLiteral("新"))
        << QStringLiteral("文件名称") << QStringLiteral("旧") << QStringLiteral("新");
    QTest::newRow("the number, not in the record view's captions")
        << short_change(reg::NUMBER, QStringLiteral("文号"), QStringLiteral("1号"),
                        QStringLiteral("2号"))
        << QStringLiteral("文件文号") << QStringLiteral("1号") << QStringLiteral("2号");
    QTest::newRow("a date set") << short_change(reg::ISSUE_DATE, QStringLiteral("发文时"),
                                                QVariant(QDateTime()), issued)
                                << QStringLiteral("发文时间") << QString() << value_text(issued);
    // Bodies and scans by their size and their digest's start, however an engine keeps it.
    QTest::newRow("a body, its digest as hex text")
        << large_change(reg::BODY, QStringLiteral("原文"), 78, QByteArray(64, 'a'), 90,
                        QByteArray("0123456789ABCDEF0123"))
        << QStringLiteral("正文") << QStringLiteral("78字节，摘要 aaaaaaaaaaaaaaaa")
        << QStringLiteral("90字节，摘要 0123456789abcdef");
    QTest::newRow("a scan, its digest as bytes, taken away")
        << large_change(reg::scan_field(3), QStringLiteral("影印3"), 5,
                        QByteArray::fromHex("ff00ff00ff00ff00ff"), 0, QByteArray())
        << QStringLiteral("影印3") << QStringLiteral("5字节，摘要 ff00ff00ff00ff00")
        << QStringLiteral("（空）");
    QTest::newRow("a new document's scan, by its size alone")
        << large_change(reg::SCAN1, QStringLiteral("影印1"), 0, QByteArray(), 2048, QByteArray())
        << QStringLiteral("影印1") << QStringLiteral("（空）") << QStringLiteral("2048字节");
    QTest::newRow("a field of no caption, by its name")
        << short_change(21, QStringLiteral("extra"), QStringLiteral("a"), QStringLiteral("b"))
        << QStringLiteral("extra") << QStringLiteral("a") << QStringLiteral("b");
}

void TestChangeTexts::a_change_in_three_cells() {
    QFETCH(FieldChange, change);
    QFETCH(QString, item);
    QFETCH(QString, old_text);
    QFETCH(QString, new_text);
    const ChangeCells cells = change_cells(change);
    QCOMPARE(cells.item, item);
    QCOMPARE(cells.old_text, old_text);
    QCOMPARE(cells.new_text, new_text);
}

void TestChangeTexts::which_versions_can_be_put_back_data() {
    QTest::addColumn<ChangeKind>("kind");
    QTest::addColumn<bool>("can");
    QTest::newRow("added") << ChangeKind::Added << true;
    QTest::newRow("modified") << ChangeKind::Modified << true;
    QTest::newRow("put back") << ChangeKind::VersionPutBack << true;
    QTest::newRow("deleted") << ChangeKind::Deleted << false;
    QTest::newRow("restored") << ChangeKind::RestoredFromBin << false;
    QTest::newRow("removed") << ChangeKind::RemovedForGood << false;
    QTest::newRow("replaced") << ChangeKind::Replaced << false;
}

void TestChangeTexts::which_versions_can_be_put_back() {
    QFETCH(ChangeKind, kind);
    QFETCH(bool, can);
    HistoryEntry entry;
    entry.kind = kind;
    entry.record_id = kind == ChangeKind::Replaced ? -1 : 7;
    QCOMPARE(version_can_be_put_back(entry), can);
    QVERIFY(!change_kind_text(kind).isEmpty());
}

void TestChangeTexts::an_entry_without_fields_says_what_happened() {
    HistoryEntry replaced;
    replaced.kind = ChangeKind::Replaced;
    replaced.note = QStringLiteral("恢复快照 2026年12月14日");
    const QList<ChangeCells> cells = entry_cells(replaced);
    QCOMPARE(cells.size(), 1);
    QCOMPARE(cells[0].new_text, replaced.note);
    HistoryEntry deleted;
    deleted.kind = ChangeKind::Deleted;
    QCOMPARE(entry_cells(deleted).size(), 1);
    QCOMPARE(entry_cells(deleted)[0].new_text, QStringLiteral("在回收站中"));
}

QTEST_GUILESS_MAIN(TestChangeTexts)
#include "test_tools_change_texts.moc"
