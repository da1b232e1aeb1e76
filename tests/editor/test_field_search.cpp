/*
 * Tests the field search on real registers, and the decoding and size-limited reading of body text
 * files. The search tests build a register in a TestApp through make_register, fill a SearchTerms
 * and check the SearchResult: whether a term was given, whether something was found, and the
 * listed hits. The decoding tests feed bytes in known encodings to decode_text_file and compare
 * both the text and the detected encoding. The reading tests write a file of a given size and
 * check the status and bytes that come back.
 */
#include "core/editor/FieldSearch.h"
#include "core/editor/TextImport.h"
#include "core/platform/RecordDatabase.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "support/TestApp.h"

#include <QFile>
#include <QStringEncoder>
#include <QTest>

using namespace korvane;

// The editor's rules that need no window: the field search over a real register, and the
// reading and decoding of body text files.
class TestFieldSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void text_match_data();
    void text_match();
    void date_window_data();
    void date_window();
    void hits_are_listed_per_term_in_record_order();
    void nothing_to_search_and_empty_register();
    void decode_data();
    void decode();
    void read_whole_file_data();
    void read_whole_file();

private:
    // A fresh register in the test folder with one record per (number, title, issue date).
    static void make_register(RecordDatabase& db,
                              const QList<std::tuple<QString, QString, QDateTime>>& records);
};

// Leaves the new register open in db. Records are added in list order, so the first tuple becomes
// record 1, which the expected hit list relies on.
void TestFieldSearch::make_register(RecordDatabase& db,
                                    const QList<std::tuple<QString, QString, QDateTime>>& records) {
    QVERIFY(db.create_database(QStringLiteral("xdgj.zfq"), register_layout()));
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    for (const auto& [number, title, issued] : records) {
        // Starts as a full row of invalid values, so the fields not set below are left out of the
        // record. The reg constants count from 1, hence the minus 1.
        QList<QVariant> values(reg::FIELD_COUNT);
        values[reg::NUMBER - 1] = number;
        values[reg::TITLE - 1] = title;
        values[reg::ISSUE_DATE - 1] = issued;
        QVERIFY(db.add_record(values));
    }
}

void TestFieldSearch::text_match_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("found");
    // Case is folded for the letters A to Z in both directions. The full-width and accented rows
    // further down show that the folding stops there.
    QTest::newRow("lower finds upper") << "京ABC-2002"
                                       << "abc" << true;
    QTest::newRow("upper finds lower") << "xq[2002]7号"
                                       << "XQ" << true;
    QTest::newRow("Chinese substring") << "市政府关于加强管理的通知"
                                       << "加强管理" << true;
    QTest::newRow("Chinese differs") << "市政府关于加强管理的通知"
                                     << "市委" << false;
    QTest::newRow("full-width letters not folded") << "ＡＢＣ"
                                                   << "ａｂｃ" << false;
    QTest::newRow("accented letters not folded") << "Äpfel"
                                                 << "äpfel" << false;
    // Typed blanks are part of the search text and are not trimmed: " 1 " is found in "第 1 号" with
    // its blanks.
    QTest::newRow("blanks are searched") << "第 1 号"
                                         << " 1 " << true;
    QTest::newRow("blanks must be there") << "第1号"
                                          << " " << false;
    QTest::newRow("percent is a character") << "增长100%"
                                            << "%" << true;
    // If the percent sign were a wildcard, "1%0" would match the "100" in this text. The
    // underscore row works the same way, as a one-character wildcard would match "ab".
    QTest::newRow("percent matches nothing else") << "增长100"
                                                  << "1%0" << false;
    QTest::newRow("underscore is a character") << "ab"
                                               << "_" << false;
    QTest::newRow("quote is a character") << "O'Neil"
                                          << "o'n" << true;
    QTest::newRow("longer than field") << "ab"
                                       << "abc" << false;
}

// Each row goes through a real register scan, searching the number and the title.
void TestFieldSearch::text_match() {
    // The same text is stored as number and title, and the two are searched separately, so a hit
    // in one field can't hide a miss in the other.
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, found);
    test::TestApp app;
    make_register(app.ctx.db, {{stored, stored, QDateTime()}});

    SearchTerms by_number;
    by_number.number = typed;
    QCOMPARE(field_search_register(app.ctx.db, by_number).found, found);
    SearchTerms by_title;
    by_title.title = typed;
    QCOMPARE(field_search_register(app.ctx.db, by_title).found, found);
}

void TestFieldSearch::date_window_data() {
    QTest::addColumn<QDate>("issued");
    QTest::addColumn<bool>("found");
    // The window reaches 30 months either way from January 2002, to July 1999 and July 2004, and
    // takes in both end months whole. The rows sit on the days just inside and just outside: 30
    // June 1999 is out, 1 July is in, 31 July 2004 is in, 1 August is out.
    QTest::newRow("June 1999") << QDate(1999, 6, 30) << false;
    QTest::newRow("1 July 1999") << QDate(1999, 7, 1) << true;
    QTest::newRow("31 July 1999") << QDate(1999, 7, 31) << true;
    QTest::newRow("same day") << QDate(2002, 1, 1) << true;
    QTest::newRow("1 July 2004") << QDate(2004, 7, 1) << true;
    QTest::newRow("31 July 2004") << QDate(2004, 7, 31) << true;
    QTest::newRow("August 2004") << QDate(2004, 8, 1) << false;
    // A record without an issue date is not found by a date search.
    QTest::newRow("no date") << QDate() << false;
}

// A search for 20020101 finds what was issued from July 1999 to July 2004.
void TestFieldSearch::date_window() {
    QFETCH(QDate, issued);
    QFETCH(bool, found);
    test::TestApp app;
    const QDateTime stored = issued.isValid() ? issued.startOfDay() : QDateTime();
    make_register(app.ctx.db, {{QStringLiteral("N1"), QStringLiteral("T1"), stored}});
    SearchTerms terms;
    terms.issue_date = date_from_text(QStringLiteral("20020101"));
    const SearchResult result = field_search_register(app.ctx.db, terms);
    // A date alone counts as a search term, whether or not it finds something.
    QVERIFY(result.any_term);
    QCOMPARE(result.found, found);
}

void TestFieldSearch::hits_are_listed_per_term_in_record_order() {
    test::TestApp app;
    const QDateTime day = QDate(2003, 5, 6).startOfDay();
    make_register(app.ctx.db, {{QStringLiteral("A-1"), QStringLiteral("通知"), day},
                               {QStringLiteral("B-2"), QStringLiteral("a通报"), day},
                               {QStringLiteral("a-3"), QStringLiteral("决定"), QDateTime()}});
    SearchTerms terms;
    // Matches A-1 and a-3, as case is folded. B-2 stays out of this group although its title
    // begins with "a", because the term is held against the number field alone.
    terms.number = QStringLiteral("a");
    terms.title = QStringLiteral("通");
    // A term without matches adds no line and doesn't cancel the hits of the others: the terms
    // widen the result rather than narrow it.
    terms.issuer = QStringLiteral("没有的单位");
    const SearchResult result = field_search_register(app.ctx.db, terms);
    QVERIFY(result.found);
    // The number's hits come first, then the title's, each group in record order. Record 1 matches
    // both terms and is listed twice, so hits are not merged. The last figure on a line is the
    // record number.
    QCOMPARE(result.hits, QStringLiteral("文号: A-1  标题: 通知   序号: 1\r\n"
                                         "文号: a-3  标题: 决定   序号: 3\r\n"
                                         "文号: A-1  标题: 通知   序号: 1\r\n"
                                         "文号: B-2  标题: a通报   序号: 2\r\n"));
}

void TestFieldSearch::nothing_to_search_and_empty_register() {
    test::TestApp app;
    make_register(app.ctx.db, {{QStringLiteral("A-1"), QStringLiteral("通知"), QDateTime()}});
    // any_term tells "nothing was typed" apart from "nothing was found"; found is false in both
    // cases, as the empty register below shows.
    const SearchResult none = field_search_register(app.ctx.db, SearchTerms());
    QVERIFY(!none.any_term);
    QVERIFY(!none.found);
    QVERIFY(none.hits.isEmpty());

    test::TestApp empty_app;
    make_register(empty_app.ctx.db, {});
    SearchTerms terms;
    terms.subject = QStringLiteral("通知");
    const SearchResult empty = field_search_register(empty_app.ctx.db, terms);
    QVERIFY(empty.any_term);
    QVERIFY(!empty.found);
}

namespace {

const QString kBody =
    QStringLiteral("市政府关于加强公文管理的通知\n各区县人民政府、市政府各部门：\n"
                   "现将有关事项通知如下。Korvane 2002年1月1日");

// Writes no byte order mark, so the rows that need one put it in front by hand and the "no BOM"
// rows really have none.
QByteArray encoded(const char* charset, const QString& text) {
    QStringEncoder encoder(charset);
    return encoder.encode(text);
}

} // namespace

void TestFieldSearch::decode_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("encoding");
    const auto utf8 = int(TextEncoding::Utf8);
    const auto gb = int(TextEncoding::Gb18030);
    const auto le = int(TextEncoding::Utf16LE);
    const auto be = int(TextEncoding::Utf16BE);
    const QString ascii = QStringLiteral("plain text\r\nsecond line\r\n");
    const QString title = QStringLiteral("关于加强公文管理的通知");
    const QString notice = QStringLiteral("通知");
    QTest::newRow("GBK") << encoded("GB18030", kBody) << kBody << gb;
    QTest::newRow("GBK short") << encoded("GB18030", QStringLiteral("关于")) << "关于" << gb;
    // Two characters that a detector takes for two letters of a Western code page.
    QTest::newRow("GBK two characters") << QByteArray("\xCD\xA8\xD6\xAA") << notice << gb;
    QTest::newRow("UTF-8") << kBody.toUtf8() << kBody << utf8;
    // The mark identifies the encoding but is not part of the text: the expected result is kBody
    // without a leading U+FEFF. The same holds for both UTF-16 marks below.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + kBody.toUtf8() << kBody << utf8;
    // Plain ASCII is valid in several encodings at once and is reported as UTF-8.
    QTest::newRow("ASCII") << QByteArray("plain text\n") << "plain text\n" << utf8;
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE") + encoded("UTF-16LE", kBody) << kBody
                               << le;
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF") + encoded("UTF-16BE", kBody) << kBody
                               << be;
    // ASCII in UTF-16 has a zero in every second byte, and its place shows the byte order: "p" is
    // 70 00 in little endian and 00 70 in big endian.
    QTest::newRow("UTF-16 LE, no BOM, ASCII") << encoded("UTF-16LE", ascii) << ascii << le;
    QTest::newRow("UTF-16 BE, no BOM, ASCII") << encoded("UTF-16BE", ascii) << ascii << be;
    QTest::newRow("UTF-16 LE, no BOM") << encoded("UTF-16LE", kBody) << kBody << le;
    QTest::newRow("UTF-16 BE, no BOM") << encoded("UTF-16BE", kBody) << kBody << be;
    QTest::newRow("UTF-16 LE, no BOM, one line") << encoded("UTF-16LE", title) << title << le;
    QTest::newRow("UTF-16 BE, no BOM, one line") << encoded("UTF-16BE", title) << title << be;
    // The hardest case for telling the byte order: 通知 is just the four bytes 1A 90 E5 77, with no
    // mark, no zero byte and no line break to go by.
    QTest::newRow("UTF-16 LE, no BOM, two characters")
        << encoded("UTF-16LE", notice) << notice << le;
    QTest::newRow("UTF-16 BE, no BOM, two characters")
        << encoded("UTF-16BE", notice) << notice << be;
    // The é of "Café" is the byte E9 followed by a blank, which is valid neither in UTF-8 nor in
    // GB18030. The text must still come out right, with the encoding reported as Other.
    const QString western = QStringLiteral("Café crème brûlée, à la carte. Déjà vu, naïve façade.");
    QTest::newRow("Western code page")
        << encoded("ISO-8859-1", western) << western << int(TextEncoding::Other);
    // No bytes give an empty text, reported as UTF-8 like plain ASCII.
    QTest::newRow("empty") << QByteArray() << QString() << utf8;
}

void TestFieldSearch::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    // Starts as Other, so a row expecting another encoding also proves that decode_text_file sets
    // it.
    TextEncoding detected = TextEncoding::Other;
    QCOMPARE(decode_text_file(bytes, &detected), text);
    QCOMPARE(int(detected), encoding);
}

void TestFieldSearch::read_whole_file_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("status");
    // The limit is inclusive: 16 bytes pass and 17 are refused. An empty file is a successful
    // read, unlike a missing one.
    QTest::newRow("at the limit") << 16 << true << int(FileBytes::Ok);
    QTest::newRow("empty") << 0 << true << int(FileBytes::Ok);
    QTest::newRow("over the limit") << 17 << true << int(FileBytes::TooLarge);
    QTest::newRow("missing") << 0 << false << int(FileBytes::Unreadable);
}

void TestFieldSearch::read_whole_file() {
    QFETCH(int, size);
    QFETCH(bool, exists);
    QFETCH(int, status);
    test::TestApp app;
    const QString path = app.path(QStringLiteral("scan.bin"));
    const QByteArray bytes(size, '\x89');
    if (exists) {
        // The file object ends with this block, which flushes and closes the file before it is
        // read.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    // The korvane:: prefix is needed because the test method of the same name hides the free
    // function here.
    const FileBytes read = korvane::read_whole_file(path, 16);
    QCOMPARE(int(read.status), status);
    // A refused or failed read hands back no bytes at all, not the part that would fit.
    QCOMPARE(read.bytes, read.ok() ? bytes : QByteArray());
}

QTEST_GUILESS_MAIN(TestFieldSearch)
#include "test_field_search.moc"
