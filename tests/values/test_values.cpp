#include "core/platform/Values.h"

#include <QDir>
#include <QTest>

using namespace korvane;

// The shared conversions of dates, numbers and code-page lengths.
class TestValues : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void date_from_text_data();
    void date_from_text();
    void value_text_round_trip_data();
    void value_text_round_trip();
    void date_text_is_a_folder_name();
    void empty_date_is_earliest();
    void date_interval_data();
    void date_interval();
    void codepage_data();
    void codepage();
};

void TestValues::date_from_text_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");
    QTest::addColumn<bool>("readable");
    const QDateTime jan1(QDate(2002, 1, 1), QTime(0, 0));
    QTest::newRow("eight digits") << "20020101" << jan1 << true;
    QTest::newRow("eight digits with blanks") << " 20020101 " << jan1 << true;
    // Qt Test converts these plain literals to QString as UTF-8, so the source must stay saved in
    // that encoding.
    QTest::newRow("shown form") << "2002年01月01日" << jan1 << true;
    QTest::newRow("shown form unpadded") << "2002年1月1日" << jan1 << true;
    QTest::newRow("with time") << "2002年01月01日 08:30:05"
                               << QDateTime(QDate(2002, 1, 1), QTime(8, 30, 5)) << true;
    QTest::newRow("dashes") << "2002-01-01" << jan1 << true;
    // Empty and unreadable text both give an invalid date. Only the readable flag tells them
    // apart: true here, false for "20021301".
    QTest::newRow("empty") << "" << QDateTime() << true;
    QTest::newRow("blank") << "   " << QDateTime() << true;
    QTest::newRow("month 13") << "20021301" << QDateTime() << false;
    QTest::newRow("30 February") << "20020230" << QDateTime() << false;
    QTest::newRow("seven digits") << "2002011" << QDateTime() << false;
    QTest::newRow("letters") << "tomorrow" << QDateTime() << false;
    QTest::newRow("hour 25") << "2002年01月01日 25:00:00" << QDateTime() << false;
}

void TestValues::date_from_text() {
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    QFETCH(bool, readable);
    // The korvane:: prefix is needed because the slot of the same name hides the free function
    // inside this class.
    QCOMPARE(korvane::date_from_text(text), expected);
    QCOMPARE(date_text_readable(text), readable);
}

void TestValues::value_text_round_trip_data() {
    QTest::addColumn<QDateTime>("value");
    QTest::newRow("date") << QDateTime(QDate(1999, 7, 1), QTime(0, 0));
    QTest::newRow("date and time") << QDateTime(QDate(2024, 12, 31), QTime(23, 59, 58));
    QTest::newRow("empty") << QDateTime();
}

void TestValues::value_text_round_trip() {
    QFETCH(QDateTime, value);
    QCOMPARE(korvane::date_from_text(value_text(value)), value);
    // A date wrapped in a QVariant must give the same text as the date passed directly.
    QCOMPARE(value_text(QVariant(value)), value_text(value));
}

void TestValues::date_text_is_a_folder_name() {
    const QDateTime when(QDate(2026, 12, 13), QTime(17, 45, 12));
    const QString text = date_text(when);
    QCOMPARE(text, QStringLiteral("2026年12月13日"));
    // date_text drops the time, here 17:45:12, so only the date part can be compared after reading
    // the text back.
    QCOMPARE(korvane::date_from_text(text).date(), when.date());
    // These characters are not allowed in Windows file names, so the check matters even when the
    // test runs on a system that accepts them.
    for (QChar forbidden : QStringLiteral("/\\:*?\"<>|"))
        QVERIFY(!text.contains(forbidden));
    // Creating the folder proves the name works on the current system; rmdir then removes it so
    // nothing is left in the temporary directory.
    QVERIFY(QDir::temp().mkpath(text) && QDir::temp().rmdir(text));
    QCOMPARE(value_text(QVariant(qint64(12))), QStringLiteral("12"));
    QCOMPARE(value_text(QVariant(QStringLiteral("文号"))), QStringLiteral("文号"));
}

void TestValues::empty_date_is_earliest() {
    const QDateTime real(QDate(1, 1, 1), QTime(0, 0));
    // The bound of 1e9 days is far beyond any gap between ordinary calendar dates, so an empty
    // date sorts before even year 1. Swapping the arguments flips the sign, and two empty dates
    // are zero apart.
    QVERIFY(date_interval_days(QDateTime(), real) < -1e9);
    QVERIFY(date_interval_days(real, QDateTime()) > 1e9);
    QCOMPARE(date_interval_days(QDateTime(), QDateTime()), 0.0);
    QCOMPARE(value_text(QDateTime()), QString());
}

void TestValues::date_interval_data() {
    QTest::addColumn<QDateTime>("first");
    QTest::addColumn<QDateTime>("second");
    QTest::addColumn<double>("days");
    QTest::addColumn<double>("months");
    const QDateTime typed(QDate(2002, 1, 1), QTime(0, 0));
    QTest::newRow("same") << typed << typed << 0.0 << 0.0;
    // Days keep the fraction, 1.5 for a day and twelve hours, while months count only whole
    // calendar steps.
    QTest::newRow("half a day") << QDateTime(QDate(2002, 1, 2), QTime(12, 0)) << typed << 1.5
                                << 0.0;
    // Months come from year and month alone: (2002 - 1999) * 12 + (1 - 7) = 30. The day is
    // ignored, so 31 July gives 30 and 30 June, one month earlier, gives 31.
    QTest::newRow("30 months back")
        << typed << QDateTime(QDate(1999, 7, 31), QTime(0, 0)) << 885.0 << 30.0;
    QTest::newRow("30 months ahead")
        << typed << QDateTime(QDate(2004, 7, 1), QTime(0, 0)) << -912.0 << -30.0;
    QTest::newRow("31 months back")
        << typed << QDateTime(QDate(1999, 6, 30), QTime(0, 0)) << 916.0 << 31.0;
    // 29 February lies between the dates, giving 2 days, and crossing into March counts as a full
    // month.
    QTest::newRow("leap day") << QDateTime(QDate(2024, 3, 1), QTime(0, 0))
                              << QDateTime(QDate(2024, 2, 28), QTime(0, 0)) << 2.0 << 1.0;
}

void TestValues::date_interval() {
    QFETCH(QDateTime, first);
    QFETCH(QDateTime, second);
    QFETCH(double, days);
    QFETCH(double, months);
    QVERIFY(qAbs(date_interval_days(first, second) - days) < kDateTolerance);
    QVERIFY(qAbs(date_interval_months(first, second) - months) < kDateTolerance);
}

void TestValues::codepage_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("truncated");
    QTest::newRow("ascii fits") << "abc" << 3 << 3 << "abc";
    QTest::newRow("ascii cut") << "abcdef" << 4 << 6 << "abcd";
    QTest::newRow("chinese fits") << "市政府" << 6 << 6 << "市政府";
    // Each Chinese character takes 2 units, so two use 4 and a third would need 6. The cut stops
    // at 4 rather than fill the fifth unit with half a character.
    QTest::newRow("never half a character") << "市政府" << 5 << 6 << "市政";
    QTest::newRow("mixed") << "A市B" << 3 << 4 << "A市";
    // The character beyond the 16-bit range counts 2, making 1 + 2 + 1 = 4. With a limit of 2 only
    // one unit is left after "a", so the whole pair is dropped.
    QTest::newRow("surrogate pair kept whole")
        << QString::fromUcs4(U"a\U00020000b") << 2 << 4 << "a";
    QTest::newRow("empty") << "" << 0 << 0 << "";
}

void TestValues::codepage() {
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(int, length);
    QFETCH(QString, truncated);
    QCOMPARE(codepage_length(text), length);
    QCOMPARE(codepage_truncate(text, limit), truncated);
    QVERIFY(codepage_length(codepage_truncate(text, limit)) <= limit);
}

QTEST_GUILESS_MAIN(TestValues)
#include "test_values.moc"
