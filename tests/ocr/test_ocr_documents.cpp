#include "DocumentFilesFixture.h"
#include "ScanPagesFixture.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/ocr/RecognitionPass.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/ocr/ScanTextStore.h"
#include "core/ocr/ScanTextView.h"
#include "core/scan/ScanDocument.h"
#include "core/stores/Stores.h"
#include "core/tools/TextSearch.h"
#include "support/RegisterBuilder.h"

#include <QImageReader>
#include <QTest>

#include <sqlite3.h>

using namespace korvane;
using namespace korvane::test;

namespace {

QList<scan_text::Row> stored_rows(const QString& register_file, qint64 id) {
    SqlConnection connection;
    const PairPaths paths = pair_paths(register_file);
    if (!connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READONLY) ||
        !attach_database(connection, paths.edt, "edt", true))
        return {};
    return scan_text::rows_of(connection, id);
}

// Small pages that differ: page k is k + 1 pixels wider than the first.
QList<QImage> numbered_pages(int count) {
    QList<QImage> pages;
    for (int k = 0; k < count; ++k) {
        QImage page(16 + k % 50, 16, QImage::Format_Mono);
        page.fill(0);
        page.setDotsPerMeterX(int(200 / 0.0254));
        page.setDotsPerMeterY(int(200 / 0.0254));
        pages << page;
    }
    return pages;
}

bool mostly_white(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    qint64 dark = 0;
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            dark += grey.constScanLine(y)[x] < 128;
    return dark * 1000 < qint64(grey.width()) * grey.height();
}

} // namespace

class TestOcrDocuments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void documents_are_pages_data();
    void documents_are_pages();
    void pages_are_drawn_each();
    void tiff_pages_keep_what_was_written();
    void every_page_goes_into_the_search();
};

void TestOcrDocuments::documents_are_pages_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("pages");
    QTest::addColumn<int>("in_file");
    QTest::addColumn<QString>("problem"); // empty: readable
    QTest::addColumn<QString>("note");
    using K = ScanDocument::Kind;
    const QByteArray png = image_file(printed_page({QStringLiteral("one")}, 400), "png");
    QTest::newRow("picture") << png << int(K::Picture) << 1 << 1 << QString() << QString();
    QTest::newRow("TIFF of three")
        << tiff_of(numbered_pages(3)) << int(K::Tiff) << 3 << 3 << QString() << QString();
    QTest::newRow("TIFF of 10000 pages")
        << tiff_of(numbered_pages(10000)) << int(K::Tiff) << 100 << 10000 << QString()
        << QStringLiteral("共10000页，只显示和识别前100页");
    QTest::newRow("PDF with text")
        << pdf_with_text({{QStringLiteral("第一页")}, {QStringLiteral("第二页")}}) << int(K::Pdf)
        << 2 << 2 << QString() << QString();
    QTest::newRow("PDF of 20000 pages")
        << hand_made_pdf(20000) << int(K::Pdf) << 100 << 20000 << QString()
        << QStringLiteral("共20000页，只显示和识别前100页");
    QTest::newRow("PDF page of a field")
        << hand_made_pdf(1, 100000, 100000) << int(K::Pdf) << 0 << 1
        << QStringLiteral("PDF页面太大（3528×3528厘米）") << QString();
    QTest::newRow("PDF with a password")
        << locked_pdf() << int(K::Pdf) << 0 << 0 << QStringLiteral("PDF文件有密码保护，无法打开")
        << QString();
    QTest::newRow("damaged PDF") << QByteArray("%PDF-1.4\n\x01\x02 garbage, no objects\n")
                                 << int(K::Pdf) << 0 << 0 << QStringLiteral("PDF文件已损坏")
                                 << QString();
    QTest::newRow("PDF with a script and an attachment")
        << pdf_with_script_and_attachment() << int(K::Pdf) << 1 << 1 << QString()
        << QStringLiteral("文件中的脚本和附件未打开");
    QTest::newRow("text") << QByteArray("plain words, not a scan") << int(K::None) << 0 << 0
                          << QStringLiteral("不是图片或PDF文件") << QString();
}

void TestOcrDocuments::documents_are_pages() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, kind);
    QFETCH(int, pages);
    QFETCH(int, in_file);
    QFETCH(QString, problem);
    QFETCH(QString, note);
    const ScanDocument document(bytes);
    QCOMPARE(int(document.kind()), kind);
    QCOMPARE(document.ok(), problem.isEmpty());
    QVERIFY2(document.problem().startsWith(problem), qPrintable(document.problem()));
    if (!problem.isEmpty())
        return;
    QCOMPARE(document.page_count(), pages);
    QCOMPARE(document.pages_in_file(), in_file);
    QCOMPARE(document.note(), note);
    // The last page handled is drawn; the one after it is not asked for.
    QString why;
    QVERIFY2(!document.page_image(pages - 1, QSize(200, 200), &why).isNull(), qPrintable(why));
    QVERIFY(document.page_image(pages, QSize(200, 200)).isNull());
}

void TestOcrDocuments::pages_are_drawn_each() {
    const QByteArray pdf =
        pdf_with_text({{QStringLiteral("第一页")}, {QStringLiteral("会议纪要第二页")}});
    const ScanDocument document(pdf);
    QVERIFY(document.ok());
    const QImage second = document.page_image(1, QSize(600, 600));
    // Drawn to fit: an A4 page 600 pixels high.
    QCOMPARE(second.height(), 600);
    QVERIFY(qAbs(second.width() - 424) <= 1);
    QVERIFY(!mostly_white(second) || second.pixelColor(0, 0) == Qt::white);
    QCOMPARE(document.text_layer(1), QStringLiteral("会议纪要第二页"));
    QCOMPARE(document.text_layer(0), QStringLiteral("第一页"));
    // For recognition a page is drawn at 300 dpi, in grey.
    const DecodedScan scan = document.page_for_recognition(1);
    QVERIFY(scan.ok());
    QCOMPARE(scan.dpi, 300);
    QCOMPARE(scan.image.format(), QImage::Format_Grayscale8);
    QVERIFY(qAbs(scan.image.height() - 3508) <= 2);
}

void TestOcrDocuments::tiff_pages_keep_what_was_written() {
    QImage colour(120, 80, QImage::Format_RGB888);
    colour.fill(QColor(200, 30, 30));
    colour.setDotsPerMeterX(int(150 / 0.0254));
    colour.setDotsPerMeterY(int(150 / 0.0254));
    QImage grey = printed_page({QStringLiteral("grey page")}, 600);
    QImage mono = printed_page({QStringLiteral("black and white")}, 700)
                      .convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    const TiffFile file = write_tiff_pages({colour, grey, mono});
    QVERIFY2(file.ok(), qPrintable(file.problem()));
    const ScanDocument document(file.bytes);
    QCOMPARE(document.page_count(), 3);
    const QList<QImage> written = {colour, grey, mono};
    for (int k = 0; k < 3; ++k) {
        const DecodedScan page = document.page_for_recognition(k);
        QVERIFY2(page.ok(), qPrintable(page.problem()));
        QCOMPARE(page.image.size(), written[k].size());
        QCOMPARE(page.dpi, int(std::lround(written[k].dotsPerMeterX() * 0.0254)));
    }
    // Black stays black and white stays white through group 4.
    const QImage back = document.page_image(2, QSize(4000, 4000));
    QCOMPARE(back.convertToFormat(QImage::Format_Grayscale8),
             mono.convertToFormat(QImage::Format_Grayscale8));
    // Colour comes back as colour (JPEG inside the TIFF is near, not exact).
    const QColor red = document.page_image(0, QSize(4000, 4000)).pixelColor(60, 40);
    QVERIFY2(qAbs(red.red() - 200) < 12 && red.green() < 50, qPrintable(red.name()));
}

void TestOcrDocuments::every_page_goes_into_the_search() {
    // What each document carries, page by page, and how it gets into the search: a PDF's
    // text layer as it is (drawn in white, so that recognition could find nothing on it), a
    // PDF of pictures and a TIFF of three pages through recognition.
    const QList<QStringList> layer = {{QStringLiteral("会议纪要第一页 alpha")},
                                      {QStringLiteral("会议纪要第二页 bravo")}};
    const QByteArray text_pdf = pdf_with_text(layer, Qt::white);
    const QByteArray picture_pdf =
        pdf_of_pictures({printed_page({QStringLiteral("Quarterly budget")}, 1200),
                         printed_page({QStringLiteral("档案管理办法")}, 1200)});
    const QByteArray tiff = tiff_of({printed_page({QStringLiteral("first sheet")}, 1000),
                                     printed_page({QStringLiteral("second sheet")}, 1000),
                                     printed_page({QStringLiteral("关于年度检查的通知")}, 1200)});
    ProgramFolder folder;
    QVERIFY(
        RegisterBuilder()
            .add(register_record({{reg::TITLE, QStringLiteral("纪要")}, {reg::SCAN1, text_pdf}}))
            .add(register_record(
                {{reg::TITLE, QStringLiteral("预算")}, {reg::scan_field(2), picture_pdf}}))
            .add(register_record({{reg::TITLE, QStringLiteral("通知")}, {reg::SCAN1, tiff}}))
            .open_in(folder.db));
    QList<qint64> ids;
    for (int r = 1; r <= 3; ++r) {
        folder.db.go_to_record(r);
        ids << folder.db.record_id();
    }
    Recognizer recognizer;
    RecognitionOptions options;
    options.register_file = folder.path(QStringLiteral("xdgj.zfq"));
    const RecognitionRun run = recognise_unread_scans(recognizer, options);
    QVERIFY2(run.ok(), qPrintable(run.problem()));
    QCOMPARE(run.recognised, 3);

    const QList<scan_text::Row> minutes = stored_rows(options.register_file, ids[0]);
    QCOMPARE(minutes.size(), 1);
    QCOMPARE(minutes[0].text,
             layer[0].join(QLatin1Char('\n')) + QStringLiteral("\n\n") + layer[1].join('\n'));
    struct Wanted {
        QString word;
        qint64 id;
    };
    const QList<Wanted> wanted = {
        {QStringLiteral("纪要第二页"), ids[0]},  {QStringLiteral("bravo"), ids[0]},
        {QStringLiteral("budget"), ids[1]},      {QStringLiteral("档案管理"), ids[1]},
        {QStringLiteral("first sheet"), ids[2]}, {QStringLiteral("年度检查"), ids[2]}};
    for (const Wanted& w : wanted) {
        const QSet<qint64> found =
            find_in_scan_text(options.register_file, body_keyword(w.word)).ids;
        QVERIFY2(found == QSet<qint64>{w.id}, qPrintable(w.word));
    }
    QVERIFY(find_in_scan_text(options.register_file, body_keyword(QStringLiteral("第三页")))
                .ids.isEmpty());
    // The text shown beside the enlarged scan is every page's.
    QVERIFY(recognised_text_to_show(options.register_file, ids[2], 1)
                .contains(QStringLiteral("second sheet"), Qt::CaseInsensitive));
}

QTEST_MAIN(TestOcrDocuments)
#include "test_ocr_documents.moc"
