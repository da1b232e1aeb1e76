#include "core/engine/RecordDatabase.h"
#include "core/memo/MemoEntry.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "support/Folder.h"
#include "support/RegisterBuilder.h"

#include <QTest>

using namespace korvane;

// The memo window's rule without the window: what 写好了 stores on the current record.
class TestMemoEntry : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void save_data();
    void save();
};

void TestMemoEntry::save_data() {
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("reminder");
    QTest::addColumn<QString>("stored_memo");
    QTest::addColumn<QDateTime>("stored_reminder");
    QTest::addColumn<QString>("problem");

    // Must match the memo and reminder that save() puts in record 2, since the rows expect new
    // text appended to this one.
    const QString old = QStringLiteral("旧的   2001年12月01日\r\n");
    const QDateTime old_reminder(QDate(2001, 12, 24), QTime(0, 0));
    const QDateTime april(QDate(2002, 4, 1), QTime(0, 0));
    QTest::newRow("memo only") << "开会"
                               << "" << old + "开会   2002年03月01日\r\n"
                               << old_reminder << "";
    // The lone \n gains a \r while the existing \r\n is not doubled; a reminder of blanks counts
    // as none, so the old date stays.
    QTest::newRow("lines get Windows ends") << "一\n二\r\n三"
                                            << "  " << old + "一\r\n二\r\n三   2002年03月01日\r\n"
                                            << old_reminder << "";
    // With no memo typed, not even a dated line is appended.
    QTest::newRow("reminder only") << ""
                                   << "20020401" << old << april << "";
    QTest::newRow("memo and reminder") << "催办"
                                       << "20020401" << old + "催办   2002年03月01日\r\n"
                                       << april << "";
    // The memo is valid here, yet it is not appended either: a bad reminder rejects the whole
    // save.
    QTest::newRow("unreadable reminder stores nothing")
        << "催办"
        << "四月一日" << old << old_reminder
        << "无法识别提醒日期“四月一日”，请按20020101格式输入。";
}

void TestMemoEntry::save() {
    QFETCH(QString, memo);
    QFETCH(QString, reminder);
    QFETCH(QString, stored_memo);
    QFETCH(QDateTime, stored_reminder);
    QFETCH(QString, problem);
    test::Folder folder;
    RecordDatabase db;
    QVERIFY(test::RegisterBuilder()
                .add({QStringLiteral("第一份")})
                .add(test::register_record(
                    {{reg::NUMBER, QStringLiteral("府发7号")},
                     {reg::MEMO, QStringLiteral("旧的   2001年12月01日\r\n")},
                     {reg::REMINDER, QDateTime(QDate(2001, 12, 24), QTime(0, 0))}}))
                .open_in(db));
    db.go_to_record(2);

    // The day passed in becomes the stamp 2002年03月01日; its time, 15:20, does not appear.
    const Outcome saved =
        save_memo(db, memo, reminder, QDateTime(QDate(2002, 3, 1), QTime(15, 20)));
    QCOMPARE(saved.ok(), problem.isEmpty());
    QCOMPARE(saved.problem(), problem);
    db.go_to_record(2);
    QCOMPARE(db.read_text(reg::MEMO), stored_memo);
    QCOMPARE(db.read_date(reg::REMINDER), stored_reminder);
    QCOMPARE(db.read_text(reg::NUMBER), QStringLiteral("府发7号"));
    // Record 1 started without memo or reminder, so a write to the wrong record would show here.
    db.go_to_record(1);
    QVERIFY(db.read_text(reg::MEMO).isEmpty());
    QVERIFY(db.read_date(reg::REMINDER).isNull());
}

QTEST_GUILESS_MAIN(TestMemoEntry)
#include "test_memo_entry.moc"
