/*
 * Table-driven tests of decode_text_file and read_whole_file. Qt Test calls the function ending in
 * _data first, then runs the matching test once for each row, which QFETCH reads by column name.
 * The decoding rows pair raw bytes with the expected text and encoding; the file rows lie around a
 * limit of 16 bytes.
 */
#include "core/editor/TextImport.h"
#include "support/Folder.h"

#include <QFile>
#include <QStringEncoder>
#include <QTest>

using namespace korvane;

// Reading a text file for the body: the whole file up to a size limit, and the decoding of
// its bytes whatever the encoding it was saved in.
class TestTextImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decode_data();
    void decode();
    void read_whole_file_data();
    void read_whole_file();
};

namespace {

// Mixes Chinese, line breaks, Latin letters and digits, so the encoded forms contain both
// single-byte and multi-byte characters.
const QString kBody =
    QStringLiteral("市政府关于加强公文管理的通知\n各区县人民政府、市政府各部门：\n"
                   "现将有关事项通知如下。Korvane 2002年1月1日");

// The encoder writes no byte order mark by default, so rows that want one put it in front
// themselves. GB18030 is not built into Qt's converter and needs a Qt with ICU.
QByteArray encoded(const char* charset, const QString& text) {
    QStringEncoder encoder(charset);
    return encoder.encode(text);
}

} // namespace

void TestTextImport::decode_data() {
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
    // GB18030 keeps the two-byte codes of GBK, so text saved as GBK is expected to be reported as
    // Gb18030.
    QTest::newRow("GBK") << encoded("GB18030", kBody) << kBody << gb;
    QTest::newRow("GBK short") << encoded("GB18030", QStringLiteral("关于")) << "关于" << gb;
    // Two characters that a detector takes for two letters of a Western code page.
    QTest::newRow("GBK two characters") << QByteArray("\xCD\xA8\xD6\xAA") << notice << gb;
    QTest::newRow("UTF-8") << kBody.toUtf8() << kBody << utf8;
    // The expected text has no U+FEFF at its start, so the mark has to be dropped in decoding.
    QTest::newRow("UTF-8 with BOM") << QByteArray("\xEF\xBB\xBF") + kBody.toUtf8() << kBody << utf8;
    // Plain ASCII is equally valid as UTF-8 and GB18030; this row settles that the answer is
    // UTF-8.
    QTest::newRow("ASCII") << QByteArray("plain text\n") << "plain text\n" << utf8;
    QTest::newRow("UTF-16 LE") << QByteArray("\xFF\xFE") + encoded("UTF-16LE", kBody) << kBody
                               << le;
    QTest::newRow("UTF-16 BE") << QByteArray("\xFE\xFF") + encoded("UTF-16BE", kBody) << kBody
                               << be;
    // Without a mark, the zero bytes show the order: "p" is 70 00 in little endian and 00 70 in
    // big endian.
    QTest::newRow("UTF-16 LE, no BOM, ASCII") << encoded("UTF-16LE", ascii) << ascii << le;
    QTest::newRow("UTF-16 BE, no BOM, ASCII") << encoded("UTF-16BE", ascii) << ascii << be;
    QTest::newRow("UTF-16 LE, no BOM") << encoded("UTF-16LE", kBody) << kBody << le;
    QTest::newRow("UTF-16 BE, no BOM") << encoded("UTF-16BE", kBody) << kBody << be;
    QTest::newRow("UTF-16 LE, no BOM, one line") << encoded("UTF-16LE", title) << title << le;
    QTest::newRow("UTF-16 BE, no BOM, one line") << encoded("UTF-16BE", title) << title << be;
    // Harder than ASCII, as there is no zero byte to go by: the two characters are 1A 90 E5 77 in
    // little endian and 90 1A 77 E5 in big endian.
    QTest::newRow("UTF-16 LE, no BOM, two characters")
        << encoded("UTF-16LE", notice) << notice << le;
    QTest::newRow("UTF-16 BE, no BOM, two characters")
        << encoded("UTF-16BE", notice) << notice << be;
    // In ISO-8859-1 the first "é" is the byte E9 followed by a space, 20, which is valid in
    // neither UTF-8 nor GB18030.
    const QString western = QStringLiteral("Café crème brûlée, à la carte. Déjà vu, naïve façade.");
    QTest::newRow("Western code page")
        << encoded("ISO-8859-1", western) << western << int(TextEncoding::Other);
    QTest::newRow("empty") << QByteArray() << QString() << utf8;
}

void TestTextImport::decode() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    QFETCH(int, encoding);
    // Starts as Other, so a decoder that left it unset would fail every row but the Western one.
    TextEncoding detected = TextEncoding::Other;
    QCOMPARE(decode_text_file(bytes, &detected), text);
    QCOMPARE(int(detected), encoding);
}

void TestTextImport::read_whole_file_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<int>("status");
    // Sizes 16 and 17 fix the limit as inclusive: a file of exactly the limit is still read.
    QTest::newRow("at the limit") << 16 << true << int(FileBytes::Ok);
    QTest::newRow("empty") << 0 << true << int(FileBytes::Ok);
    QTest::newRow("over the limit") << 17 << true << int(FileBytes::TooLarge);
    QTest::newRow("missing") << 0 << false << int(FileBytes::Unreadable);
}

void TestTextImport::read_whole_file() {
    QFETCH(int, size);
    QFETCH(bool, exists);
    QFETCH(int, status);
    test::Folder folder;
    const QString path = folder.dir.filePath(QStringLiteral("scan.bin"));
    const QByteArray bytes(size, '\x89');
    if (exists) {
        // The file object ends with this block, which flushes and closes it before the read below.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    const FileBytes read = korvane::read_whole_file(path, 16);
    QCOMPARE(int(read.status), status);
    // Any status but Ok must come without bytes, so a file over the limit does not yield a cut-off
    // beginning.
    QCOMPARE(read.bytes, read.ok() ? bytes : QByteArray());
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc file is included
// because the Q_OBJECT class is defined in this source file, not in a header.
QTEST_GUILESS_MAIN(TestTextImport)
#include "test_text_import.moc"
