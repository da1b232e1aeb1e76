/*
 * Checks the field search and the body-text keyword match on small registers whose right answers
 * are known in advance. A matching case is tried directly on UTF-8 bytes first and then through a
 * search of a real register, so the two levels can be told apart when one fails. Each test creates
 * its own program folder and fills it before searching, because the search reads the records of
 * the database it is given. No state passes from one test to another.
 */
#include "core/editor/FieldSearch.h"
#include "core/platform/FoldedTerm.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "core/tools/TextSearch.h"
#include "support/RegisterBuilder.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// A register in the test folder with one record per (number, title, issue date), open and
// current in db.
bool make_register(RecordDatabase& db,
                   const QList<std::tuple<QString, QString, QDateTime>>& records) {
    RegisterBuilder builder;
    // Records are added in list order, and the listing test relies on this: its expected positions
    // are places in this list.
    for (const auto& [number, title, issued] : records)
        builder.add(register_record(
            {{reg::NUMBER, number}, {reg::TITLE, title}, {reg::ISSUE_DATE, issued}}));
    return builder.open_in(db);
}

} // namespace

// The two searches of the register: the case-folding match that both use, the field search
// over a real register, and the body-text keyword.
class TestSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls a slot once for each row added by the slot of the same name ending in _data,
    // so the two names must stay in step.
    void folded_match_data();
    void folded_match();
    void date_window_data();
    void date_window();
    void hits_are_listed_per_term_in_record_order();
    void nothing_to_search_and_empty_register();
};

// Each row is the stored text, what is typed, and whether the field search (the term as
// typed, blanks included) and the body-text search (the keyword trimmed) find it.
void TestSearch::folded_match_data() {
    // Values in a row are streamed in the order of these columns and with these types. The two
    // expected results differ in just one row, where the blanks typed around the term are not in
    // the text.
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("field_found");
    QTest::addColumn<bool>("body_found");

    const QString city = QStringLiteral("关于市政府办公会议的通知");
    QTest::newRow("lower finds upper") << "京ABC-2002"
                                       << "abc" << true << true;
    QTest::newRow("upper finds lower") << "xq[2002]7号"
                                       << "XQ" << true << true;
    QTest::newRow("mixed case and Chinese") << "第Ⅱ期XinXi简报"
                                            << "xinxi简报" << true << true;
    QTest::newRow("Chinese substring") << "市政府关于加强管理的通知"
                                       << "加强管理" << true << true;
    QTest::newRow("Chinese differs") << "市政府关于加强管理的通知"
                                     << "市委" << false << false;
    QTest::newRow("characters at the start") << city << "关于" << true << true;
    QTest::newRow("one character") << city << "府" << true << true;
    // 市 and 府 both occur in 市政府, but 政 stands between them, so the characters must be adjacent to
    // match.
    QTest::newRow("characters not adjacent") << city << "市府" << false << false;
    QTest::newRow("whole text") << city << city << true << true;
    QTest::newRow("longer than the text") << "政府"
                                          << "市政府" << false << false;
    QTest::newRow("empty text") << QString() << "政府" << false << false;
    // Only the ASCII letters fold: this row and the next differ in case alone and still must not
    // match.
    QTest::newRow("full-width letters not folded") << "ＡＢＣ"
                                                   << "ａｂｃ" << false << false;
    QTest::newRow("accented letters not folded") << "Äpfel"
                                                 << "äpfel" << false << false;
    QTest::newRow("digits") << "文号2002-17"
                            << "2002-1" << true << true;
    QTest::newRow("percent is a character") << "增长100%"
                                            << "%" << true << true;
    // As an SQL LIKE pattern, 1%0 would match the 100 in this text; as plain characters it does
    // not occur.
    QTest::newRow("percent matches nothing else") << "增长100"
                                                  << "1%0" << false << false;
    // In a LIKE pattern an underscore stands for any one character and would match here.
    QTest::newRow("underscore is a character") << "ab"
                                               << "_" << false << false;
    QTest::newRow("quote is a character") << "O'Neil"
                                          << "o'n" << true << true;
    // Blanks: the field search takes the term as typed, the body-text search trims it.
    QTest::newRow("blanks around, there too") << "第 1 号"
                                              << " 1 " << true << true;
    // The title holds no blanks, so the term as typed fails, while the trimmed 政府 is found.
    QTest::newRow("blanks around, not there") << city << "  政府 " << false << true;
    QTest::newRow("blank term, no blank stored") << "第1号"
                                                 << " " << false << false;
    // Trimming leaves an empty keyword, which must find nothing rather than every body.
    QTest::newRow("blank term") << city << "    " << false << false;
    QTest::newRow("inner blank counts") << city << "市 政" << false << false;
    QTest::newRow("empty term") << city << QString() << false << false;
}

// The field search runs through a real register scan, searching the number and the title.
void TestSearch::folded_match() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, field_found);
    QFETCH(bool, body_found);

    QCOMPARE(FoldedTerm(typed).found_in(stored.toUtf8()), field_found);
    QCOMPARE(body_matches_keyword(stored.toUtf8(), typed), body_found);

    ProgramFolder program;
    // The same text goes into number and title, so one expected value serves both searches below.
    QVERIFY(make_register(program.db, {{stored, stored, QDateTime()}}));
    // Each search gets terms of its own. With both set in one, a hit in either field would make
    // the result found and hide a miss in the other.
    SearchTerms by_number;
    by_number.number = typed;
    QCOMPARE(field_search_register(program.db, by_number).found, field_found);
    SearchTerms by_title;
    by_title.title = typed;
    QCOMPARE(field_search_register(program.db, by_title).found, field_found);
}

// The window reaches 30 months either way from January 2002 and takes in whole months: the first
// and last days of July 1999 and July 2004 are inside, the days just beyond them outside.
void TestSearch::date_window_data() {
    QTest::addColumn<QDate>("issued");
    QTest::addColumn<bool>("found");
    QTest::newRow("June 1999") << QDate(1999, 6, 30) << false;
    QTest::newRow("1 July 1999") << QDate(1999, 7, 1) << true;
    QTest::newRow("31 July 1999") << QDate(1999, 7, 31) << true;
    QTest::newRow("same day") << QDate(2002, 1, 1) << true;
    QTest::newRow("1 July 2004") << QDate(2004, 7, 1) << true;
    QTest::newRow("31 July 2004") << QDate(2004, 7, 31) << true;
    QTest::newRow("August 2004") << QDate(2004, 8, 1) << false;
    QTest::newRow("no date") << QDate() << false;
}

// A search for 20020101 finds what was issued from July 1999 to July 2004.
void TestSearch::date_window() {
    QFETCH(QDate, issued);
    QFETCH(bool, found);
    ProgramFolder program;
    const QDateTime stored = issued.isValid() ? issued.startOfDay() : QDateTime();
    QVERIFY(make_register(program.db, {{QStringLiteral("N1"), QStringLiteral("T1"), stored}}));
    SearchTerms terms;
    terms.issue_date = date_from_text(QStringLiteral("20020101"));
    const SearchResult result = field_search_register(program.db, terms);
    // Without this check, the rows that expect no hit would also pass if the typed date had not
    // been taken as a term.
    QVERIFY(result.any_term);
    QCOMPARE(result.found, found);
}

// Hits are grouped by term, numbers before titles, and keep record order within a group. A record
// that matches two terms is listed twice.
void TestSearch::hits_are_listed_per_term_in_record_order() {
    ProgramFolder program;
    const QDateTime day = QDate(2003, 5, 6).startOfDay();
    QVERIFY(
        make_register(program.db, {{QStringLiteral("A-1"), QStringLiteral("通知"), day},
                                   {QStringLiteral("B-2"), QStringLiteral("a通报"), day},
                                   {QStringLiteral("a-3"), QStringLiteral("决定"), QDateTime()}}));
    SearchTerms terms;
    terms.number = QStringLiteral("a");
    terms.title = QStringLiteral("通");
    // A term that matches nothing adds no lines and does not cancel the hits of the others.
    terms.issuer = QStringLiteral("没有的单位");
    const SearchResult result = field_search_register(program.db, terms);
    QVERIFY(result.found);
    // The number term a gives records 1 and 3, the title term 通 gives 1 and 2. B-2 has an a in its
    // title only, so it is missing from the first group. Every line ends in CR LF, the last
    // included.
    QCOMPARE(result.hits, QStringLiteral("文号: A-1  标题: 通知   序号: 1\r\n"
                                         "文号: a-3  标题: 决定   序号: 3\r\n"
                                         "文号: A-1  标题: 通知   序号: 1\r\n"
                                         "文号: B-2  标题: a通报   序号: 2\r\n"));
}

// Tells apart two ways of finding nothing: no term was given, or a term was given and no record
// matched.
void TestSearch::nothing_to_search_and_empty_register() {
    ProgramFolder program;
    QVERIFY(
        make_register(program.db, {{QStringLiteral("A-1"), QStringLiteral("通知"), QDateTime()}}));
    const SearchResult none = field_search_register(program.db, SearchTerms());
    QVERIFY(!none.any_term);
    QVERIFY(!none.found);
    QVERIFY(none.hits.isEmpty());

    ProgramFolder empty_program;
    QVERIFY(make_register(empty_program.db, {}));
    SearchTerms terms;
    terms.subject = QStringLiteral("通知");
    const SearchResult empty = field_search_register(empty_program.db, terms);
    QVERIFY(empty.any_term);
    QVERIFY(!empty.found);
}

// The tests need no window, so a QCoreApplication is enough. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestSearch)
#include "test_search.moc"
