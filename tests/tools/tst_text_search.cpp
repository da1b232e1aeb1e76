/*
 * Runs body and keyword pairs through body_matches_keyword and compares each answer with the
 * expected flag. matches_data fills the table, and Qt Test then calls matches once per row. There
 * is no main here: a caller starts the run through run_text_search_tests.
 */
#include "core/tools/TextSearch.h"

#include <QTest>

using namespace korvane;

// The body-text match on its own: substring, ASCII case, trimming, blank keywords.
class TestTextSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void matches_data();
    void matches();
};

void TestTextSearch::matches_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("found");

    const QString city = QStringLiteral("关于市政府办公会议的通知");
    QTest::newRow("two characters inside") << city << QStringLiteral("政府") << true;
    QTest::newRow("two characters at the start") << city << QStringLiteral("关于") << true;
    QTest::newRow("one character") << city << QStringLiteral("府") << true;
    // In 市政府 the 政 stands between these two characters, so the keyword must match as one unbroken
    // run.
    QTest::newRow("characters not adjacent") << city << QStringLiteral("市府") << false;
    QTest::newRow("whole body") << city << city << true;
    QTest::newRow("longer than the body")
        << QStringLiteral("政府") << QStringLiteral("市政府") << false;
    QTest::newRow("lower finds upper")
        << QStringLiteral("见ABC文件") << QStringLiteral("abc") << true;
    QTest::newRow("upper finds lower")
        << QStringLiteral("see abc.") << QStringLiteral("ABC") << true;
    QTest::newRow("mixed case and Chinese")
        << QStringLiteral("第Ⅱ期XinXi简报") << QStringLiteral("xinxi简报") << true;
    // É and é lie outside ASCII and stay distinct; full Unicode folding would make this row true.
    QTest::newRow("only ASCII letters fold")
        << QStringLiteral("École") << QStringLiteral("école") << false;
    QTest::newRow("spaces around the keyword") << city << QStringLiteral("  政府 ") << true;
    QTest::newRow("inner space counts") << city << QStringLiteral("市 政") << false;
    // A plain substring search finds an empty string everywhere, but a keyword that is empty or
    // only spaces must match nothing.
    QTest::newRow("empty keyword") << city << QString() << false;
    QTest::newRow("blank keyword") << city << QStringLiteral("    ") << false;
    QTest::newRow("empty body") << QString() << QStringLiteral("政府") << false;
    QTest::newRow("digits") << QStringLiteral("文号2002-17") << QStringLiteral("2002-1") << true;
}

void TestTextSearch::matches() {
    QFETCH(QString, body);
    QFETCH(QString, keyword);
    QFETCH(bool, found);
    QCOMPARE(body_matches_keyword(body.toUtf8(), keyword), found);
}

int run_text_search_tests(int argc, char** argv) {
    TestTextSearch test;
    // qExec returns zero when all tests pass, so the result can serve as an exit code.
    return QTest::qExec(&test, argc, argv);
}

#include "tst_text_search.moc"
