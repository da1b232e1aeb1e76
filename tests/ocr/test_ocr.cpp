#include "ScanPagesFixture.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/ocr/RecognitionPass.h"
#include "core/ocr/ScanRecognition.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/ocr/ScanTextStore.h"
#include "core/stores/Stores.h"
#include "core/tools/ListingModel.h"
#include "core/tools/TextSearch.h"
#include "support/RegisterBuilder.h"

#include <QTest>

#include <QFile>

#include <sqlite3.h>

#include <cstring>
#include <thread>

using namespace korvane;
using namespace korvane::test;

namespace {

// Runs SQL on a ".edt" file through a connection of its own, as another program would.
bool edt_sql(const QString& file, const QString& sql) {
    sqlite3* raw = nullptr;
    const bool done =
        sqlite3_open_v2(QFile::encodeName(file).constData(), &raw, SQLITE_OPEN_READWRITE,
                        nullptr) == SQLITE_OK &&
        sqlite3_exec(raw, sql.toUtf8().constData(), nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_changes(raw) == 1;
    sqlite3_close(raw);
    return done;
}

const QStringList PRINTED = {QStringLiteral("关于加强档案管理工作的通知"),
                             QStringLiteral("各区县人民政府，市政府各部门："),
                             QStringLiteral("Please submit the annual report by March 15.")};

// The register's text rows, read through a connection of the test's own.
QList<scan_text::Row> stored_rows(const QString& register_file, qint64 id) {
    SqlConnection connection;
    const PairPaths paths = pair_paths(register_file);
    if (!connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READONLY) ||
        !attach_database(connection, paths.edt, "edt", true))
        return {};
    return scan_text::rows_of(connection, id);
}

quint32 crc32_of(const QByteArray& bytes) {
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray bytes_of(std::initializer_list<quint8> values) {
    QByteArray bytes;
    for (quint8 v : values)
        bytes.append(char(v));
    return bytes;
}

QByteArray big_endian(quint32 v) {
    return bytes_of({quint8(v >> 24), quint8(v >> 16), quint8(v >> 8), quint8(v)});
}

QByteArray png_chunk(const QByteArray& type, const QByteArray& data) {
    return big_endian(quint32(data.size())) + type + data + big_endian(crc32_of(type + data));
}

// A short page as a clerk scans the top of a minute: a 48-point heading over two lines of
// 12-point body text, in the Ming face that stands for 宋体, at dpi.
QImage page_with_heading(int dpi) {
    const int heading_px = 48 * dpi / 72;
    const int body_px = 12 * dpi / 72;
    QImage page(dpi * 6, heading_px * 2 + body_px * 6, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    page.setDotsPerMeterX(int(dpi / 0.0254));
    page.setDotsPerMeterY(int(dpi / 0.0254));
    QPainter painter(&page);
    QFont font(QStringLiteral("AR PL UMing CN"));
    font.setPixelSize(heading_px);
    painter.setFont(font);
    const QString heading = QStringLiteral("会议纪要第二页");
    int y = body_px + heading_px;
    painter.drawText((page.width() - painter.fontMetrics().horizontalAdvance(heading)) / 2, y,
                     heading);
    font.setPixelSize(body_px);
    painter.setFont(font);
    y += heading_px / 2;
    for (const QString& line :
         {QStringLiteral("各区县人民政府，市政府各部门：现将通知（全文）印发给你们，"),
          QStringLiteral("请按第3条的规定认真贯彻执行。")}) {
        y += body_px * 2;
        painter.drawText(body_px * 2, y, line);
    }
    return page;
}

// A PNG of 12000 x 12000 white pixels at one bit each: 18 MB of pixels that compress to a
// few kilobytes, and a gigabyte once decoded as the reader would.
QByteArray decompression_bomb() {
    constexpr int SIDE = 12000;
    QByteArray header = big_endian(SIDE) + big_endian(SIDE);
    header += bytes_of({1, 0, 0, 0, 0}); // 1-bit grey, deflate, no filter, no interlace
    const QByteArray rows(qsizetype(SIDE) * (1 + SIDE / 8), '\0');
    const QByteArray zlib = qCompress(rows, 9).mid(4); // qCompress puts the length first
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + png_chunk("IHDR", header) +
           png_chunk("IDAT", zlib) + png_chunk("IEND", {});
}

// The 54 bytes of a BMP header that announces 8000 x 8000 pixels, and a little of them.
QByteArray huge_bitmap_header() {
    auto le = [](quint32 v) {
        return bytes_of({quint8(v), quint8(v >> 8), quint8(v >> 16), quint8(v >> 24)});
    };
    QByteArray bmp = "BM" + le(54 + 8000u * 8000u * 3) + le(0) + le(54);
    bmp += le(40) + le(8000) + le(8000) + bytes_of({1, 0, 24, 0}) + le(0) + le(8000u * 8000u * 3) +
           le(11811) + le(11811) + le(0) + le(0);
    return bmp + QByteArray(4096, '\x7f');
}

void put16(QByteArray& out, quint16 value) {
    out.append(char(value & 0xff)).append(char(value >> 8));
}

void put32(QByteArray& out, quint32 value) {
    put16(out, quint16(value & 0xffff));
    put16(out, quint16(value >> 16));
}

// A multi-page TIFF of 8-bit grey pages at 300 dpi, uncompressed, as a scanner's feeder
// makes one (Qt writes single pages only).
QByteArray multi_page_tiff(const QList<QImage>& pages) {
    QByteArray out("II*\0", 4);
    put32(out, 0);      // the first page's directory, filled in below
    qsizetype link = 4; // where the offset of the next directory goes
    for (const QImage& source : pages) {
        const QImage page = source.convertToFormat(QImage::Format_Grayscale8);
        const quint32 pixels = quint32(out.size());
        for (int y = 0; y < page.height(); ++y)
            out.append(reinterpret_cast<const char*>(page.constScanLine(y)), page.width());
        if (out.size() % 2)
            out.append('\0');
        const quint32 resolution = quint32(out.size());
        put32(out, 300);
        put32(out, 1);
        const quint32 directory = quint32(out.size());
        std::memcpy(out.data() + link, &directory, 4);
        struct Entry {
            quint16 tag, type;
            quint32 value;
        };
        const QList<Entry> entries = {{256, 4, quint32(page.width())},
                                      {257, 4, quint32(page.height())},
                                      {258, 3, 8},
                                      {259, 3, 1},
                                      {262, 3, 1},
                                      {273, 4, pixels},
                                      {277, 3, 1},
                                      {278, 4, quint32(page.height())},
                                      {279, 4, quint32(page.width() * page.height())},
                                      {282, 5, resolution},
                                      {283, 5, resolution},
                                      {296, 3, 2}};
        put16(out, quint16(entries.size()));
        for (const Entry& e : entries) {
            put16(out, e.tag);
            put16(out, e.type);
            put32(out, 1);
            if (e.type == 3) {
                put16(out, quint16(e.value));
                put16(out, 0);
            } else {
                put32(out, e.value);
            }
        }
        link = out.size();
        put32(out, 0);
    }
    return out;
}

// A PNG of 6000 x 6000 16-bit colour pixels as far as it is read before a single pixel is
// decoded: its header and first row (the whole file would take 288 MB of memory to make).
QByteArray big_deep_png_header() {
    QByteArray header = big_endian(6000) + big_endian(6000);
    header += bytes_of({16, 2, 0, 0, 0}); // 16-bit RGB, deflate, no filter, no interlace
    const QByteArray row = qCompress(QByteArray(1 + 6000 * 6, '\0'), 9).mid(4);
    return QByteArrayLiteral("\x89PNG\r\n\x1a\n") + png_chunk("IHDR", header) +
           png_chunk("IDAT", row) + png_chunk("IEND", {});
}

} // namespace

// Scans read by Tesseract in the background pass: the text comes back, is stored beside the
// record and found by the search; bad files are noted once; a stopped pass goes on where it
// was; the stored text follows every change of its scan.
class TestOcr : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void printed_pages_come_back_data();
    void printed_pages_come_back();
    void recognised_text_is_tidied_data();
    void recognised_text_is_tidied();
    void heading_and_marks_are_found_data();
    void heading_and_marks_are_found();
    void bad_scans_are_noted_once();
    void stopped_pass_resumes_without_reading_twice();
    void passes_side_by_side_share_the_scans();
    void text_follows_its_scan();
    void background_thread_reads_new_scans_and_stops_mid_page();
};

void TestOcr::printed_pages_come_back_data() {
    QTest::addColumn<QByteArray>("format");
    QTest::newRow("TIFF") << QByteArray("tiff");
    QTest::newRow("JPEG") << QByteArray("jpeg");
    QTest::newRow("TIFF of two pages") << QByteArray("tiff pages");
}

void TestOcr::printed_pages_come_back() {
    QFETCH(QByteArray, format);
    ProgramFolder folder;
    // Two pages, as a scanner's feeder makes them: the second holds the last line.
    const QByteArray scan = format == "tiff pages"
                                ? multi_page_tiff({printed_page(PRINTED.mid(0, PRINTED.size() - 1)),
                                                   printed_page(PRINTED.mid(PRINTED.size() - 1))})
                                : image_file(printed_page(PRINTED), format.constData());
    QVERIFY(RegisterBuilder()
                .add(register_record({{reg::TITLE, QStringLiteral("无影印")}}))
                .add(register_record({{reg::TITLE, QStringLiteral("通知")},
                                      {reg::BODY, QByteArray("body without the words")},
                                      {reg::scan_field(2), scan}}))
                .open_in(folder.db));
    folder.db.go_to_record(2);
    const qint64 id = folder.db.record_id();

    Recognizer recognizer;
    RecognitionOptions options;
    options.register_file = folder.path(QStringLiteral("xdgj.zfq"));
    const RecognitionRun run = recognise_unread_scans(recognizer, options);
    QVERIFY2(run.ok(), qPrintable(run.problem()));
    QCOMPARE(run.recognised, 1);
    QCOMPARE(run.counts.done, 1);

    const QList<scan_text::Row> rows = stored_rows(options.register_file, id);
    QCOMPARE(rows.size(), 1);
    QCOMPARE(rows[0].slot, 2);
    QCOMPARE(rows[0].status, scan_text::Recognised);
    // Of a file of two pages both are read, one after the other.
    QCOMPARE(rows[0].note, QString());
    const double accuracy = character_accuracy(PRINTED.join(QLatin1Char('\n')), rows[0].text);
    qInfo("%s: %.1f%% of the characters: %s", format.constData(), accuracy * 100,
          qPrintable(rows[0].text));
    QVERIFY2(accuracy >= 0.9, qPrintable(rows[0].text));
    // The body field is left as it was.
    QCOMPARE(folder.db.read_bytes(reg::BODY), QByteArray("body without the words"));

    // The body-text search finds a Chinese word and a Latin one (any case) of the page, marks
    // the row as found in a scan, and leaves it out when only bodies are searched.
    ScanTextReader scans;
    for (const QString& word : {QStringLiteral("档案管理"), QStringLiteral("ANNUAL report")}) {
        const FoldedTerm term = body_keyword(word);
        QVERIFY2(find_in_scan_text(options.register_file, term).ids.contains(id), qPrintable(word));
        for (bool bodies_only : {false, true}) {
            const SearchMatches matches = find_search_matches(folder.db, scans, word, bodies_only);
            ListingModel grid;
            QVERIFY(grid.show_listed(folder.db, matches.listed, listing_field_names(false), {},
                                     matches.scan_only));
            QCOMPARE(grid.rowCount(), bodies_only ? 0 : 1);
            if (!bodies_only)
                QCOMPARE(grid.index(0, 0).data().toString(),
                         scan_hit_marker() + QStringLiteral("通知"));
        }
    }
    QVERIFY(find_in_scan_text(options.register_file, body_keyword(QStringLiteral("市府")))
                .ids.isEmpty());
}

void TestOcr::recognised_text_is_tidied_data() {
    QTest::addColumn<QString>("read");
    QTest::addColumn<QString>("stored");
    auto row = [](const char* name, const char* read, const char* stored) {
        QTest::newRow(name) << QString::fromUtf8(read) << QString::fromUtf8(stored);
    };
    row("blanks between Chinese characters", "会 议 纪 要", "会议纪要");
    row("Latin words keep theirs", "Please keep  the originals", "Please keep  the originals");
    row("parentheses in Chinese text", "现将会议纪要 (全文) 印发", "现将会议纪要（全文）印发");
    row("《 closed by )", "《全文)", "（全文）");
    row("〈 closed by ）", "现将通知〈全文）印发", "现将通知（全文）印发");
    row("a title in 《》 stays", "根据《档案法》第十二条", "根据《档案法》第十二条");
    row("colon and comma after Chinese", "各部门: 现将通知如下, 请", "各部门：现将通知如下，请");
    row("Latin punctuation in Latin text", "Room 5 (east), at 10:30.", "Room 5 (east), at 10:30.");
    row("a year in parentheses", "年度报告 (2026)", "年度报告 (2026)");
    row("document number", "市政办发 (2026] ]5号", "市政办发〔2026〕15号");
    row("] read for 1 in a date", "自2027年]月1日起", "自2027年1月1日起");
    row("] that closes a bracket", "see [1] above", "see [1] above");
    row("blank lines close up", "a\n\n\n\nb\n\n", "a\n\nb");
}

void TestOcr::recognised_text_is_tidied() {
    QFETCH(QString, read);
    QFETCH(QString, stored);
    QCOMPARE(tidy_recognised_text(read), stored);
}

void TestOcr::heading_and_marks_are_found_data() {
    QTest::addColumn<int>("dpi");
    QTest::newRow("200 dpi") << 200;
    QTest::newRow("300 dpi") << 300;
}

// What a person sees on the page is in its text: the heading's words (found by the search
// over scan text), the full-width parentheses of "（全文）" and the 第 of "第3条".
void TestOcr::heading_and_marks_are_found() {
    QFETCH(int, dpi);
    ProgramFolder folder;
    QVERIFY(
        RegisterBuilder()
            .add(register_record({{reg::TITLE, QStringLiteral("纪要")},
                                  {reg::scan_field(1), image_file(page_with_heading(dpi), "png")}}))
            .open_in(folder.db));
    folder.db.go_to_record(1);
    const qint64 id = folder.db.record_id();
    Recognizer recognizer;
    RecognitionOptions options;
    options.register_file = folder.path(QStringLiteral("xdgj.zfq"));
    const RecognitionRun run = recognise_unread_scans(recognizer, options);
    QVERIFY2(run.ok(), qPrintable(run.problem()));
    const QList<scan_text::Row> rows = stored_rows(options.register_file, id);
    QCOMPARE(rows.size(), 1);
    qInfo("%d dpi: %s", dpi, qPrintable(rows[0].text));
    for (const QString& word :
         {QStringLiteral("纪要"), QStringLiteral("（全文）"), QStringLiteral("第3条")})
        QVERIFY2(find_in_scan_text(options.register_file, body_keyword(word)).ids.contains(id),
                 qPrintable(word + QStringLiteral(" not in: ") + rows[0].text));
}

void TestOcr::bad_scans_are_noted_once() {
    const QByteArray page = image_file(printed_page({QStringLiteral("Truncated page")}), "jpeg");
    const QByteArray png = image_file(printed_page({QStringLiteral("Truncated page")}), "png");
    struct Bad {
        const char* what;
        QByteArray bytes;
        QString reason;
        const char* stored_as = "v"; // how another program may have stored it
    };
    const QList<Bad> bad = {
        {"not an image", QStringLiteral("这不是图片，是一段文字").toUtf8(),
         QStringLiteral("不是图片或PDF文件")},
        {"8000 x 8000", huge_bitmap_header(), QStringLiteral("图片太大（8000×8000像素）")},
        {"bomb", decompression_bomb(), QStringLiteral("图片太大（12000×12000像素）")},
        {"cut JPEG", page.left(page.size() * 6 / 10), QStringLiteral("图片已损坏")},
        {"cut PNG", png.left(png.size() * 6 / 10), QStringLiteral("图片已损坏")},
        {"no value", "x", QStringLiteral("影印文件没有内容"), "NULL"},
        {"16-bit colour over the decoder's limit", big_deep_png_header(),
         QStringLiteral("图片太大（6000×6000像素")},
        {"stored as text", png, QStringLiteral("影印文件存为文字"), "CAST(v AS TEXT)"},
    };
    ProgramFolder folder;
    RegisterBuilder builder;
    for (const Bad& b : bad)
        builder.add(
            register_record({{reg::TITLE, QString::fromLatin1(b.what)}, {reg::SCAN1, b.bytes}}));
    QVERIFY(builder.open_in(folder.db));
    for (int i = 0; i < bad.size(); ++i) {
        folder.db.go_to_record(i + 1);
        QVERIFY(edt_sql(folder.path(QStringLiteral("xdgj.edt")),
                        QStringLiteral("UPDATE f%1 SET v = %2 WHERE id = %3")
                            .arg(reg::SCAN1)
                            .arg(QLatin1String(bad[i].stored_as))
                            .arg(folder.db.record_id())));
    }

    Recognizer recognizer;
    RecognitionOptions options;
    options.register_file = folder.path(QStringLiteral("xdgj.zfq"));
    const RecognitionRun first = recognise_unread_scans(recognizer, options);
    QVERIFY2(first.ok(), qPrintable(first.problem()));
    QCOMPARE(first.failed, int(bad.size()));
    QCOMPARE(first.recognised, 0);
    for (int i = 0; i < bad.size(); ++i) {
        folder.db.go_to_record(i + 1);
        const QList<scan_text::Row> rows =
            stored_rows(options.register_file, folder.db.record_id());
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows[0].status, scan_text::Failed);
        QVERIFY2(
            rows[0].note.startsWith(bad[i].reason),
            qPrintable(QString::fromLatin1(bad[i].what) + QStringLiteral(": ") + rows[0].note));
        QVERIFY(rows[0].text.isEmpty());
    }
    // Noted once: the next pass finds nothing left to read.
    const RecognitionRun second = recognise_unread_scans(recognizer, options);
    QVERIFY(second.ok());
    QCOMPARE(second.failed + second.recognised, 0);
    QCOMPARE(second.counts.done, int(bad.size()));
}

void TestOcr::stopped_pass_resumes_without_reading_twice() {
    ProgramFolder folder;
    RegisterBuilder builder;
    const QStringList words = {QStringLiteral("alpha"), QStringLiteral("bravo"),
                               QStringLiteral("charlie"), QStringLiteral("delta")};
    for (const QString& word : words)
        builder.add(register_record(
            {{reg::TITLE, word}, {reg::SCAN1, image_file(printed_page({word}, 600), "png")}}));
    QVERIFY(builder.open_in(folder.db));
    RecognitionOptions options;
    options.register_file = folder.path(QStringLiteral("xdgj.zfq"));

    // A pass that ends after one scan, as when the program is closed between pages.
    Recognizer recognizer;
    options.max_scans = 1;
    const RecognitionRun first = recognise_unread_scans(recognizer, options);
    QCOMPARE(first.recognised, 1);

    // A pass stopped while the next page is being read: that page is given up, not stored.
    std::atomic<bool> stop{false};
    options.max_scans = -1;
    options.stop = &stop;
    options.progress = [&](const scan_text::Counts& counts) {
        if (counts.done == 2)
            stop = true; // the pass is then on its second page, which the stop cuts short
    };
    const RecognitionRun second = recognise_unread_scans(recognizer, options);
    QVERIFY(second.stopped);
    QCOMPARE(second.recognised, 1);
    QCOMPARE(second.counts.done, 2);

    // The restarted program (a new recognizer, a new connection) reads the other two only.
    Recognizer restarted;
    options.stop = nullptr;
    options.progress = {};
    const RecognitionRun third = recognise_unread_scans(restarted, options);
    QCOMPARE(third.recognised, 2);
    QCOMPARE(third.counts.done, 4);
    QCOMPARE(first.recognised + second.recognised + third.recognised, int(words.size()));
    for (int i = 0; i < words.size(); ++i) {
        folder.db.go_to_record(i + 1);
        const QList<scan_text::Row> rows =
            stored_rows(options.register_file, folder.db.record_id());
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].text.contains(words[i], Qt::CaseInsensitive), qPrintable(rows[0].text));
    }
}

// Two passes at once (one per core) never take the same scan, and between them read all.
void TestOcr::passes_side_by_side_share_the_scans() {
    ProgramFolder folder;
    RegisterBuilder builder;
    const QStringList words = {QStringLiteral("alpha"), QStringLiteral("bravo"),
                               QStringLiteral("charlie"), QStringLiteral("delta")};
    for (const QString& word : words)
        builder.add(register_record(
            {{reg::TITLE, word}, {reg::SCAN1, image_file(printed_page({word}, 600), "png")}}));
    QVERIFY(builder.open_in(folder.db));
    const QString file = folder.path(QStringLiteral("xdgj.zfq"));

    // A scan taken is not given to the next claim until it is released.
    ScanClaims claims;
    {
        SqlConnection connection;
        const PairPaths paths = pair_paths(file);
        QVERIFY(connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READONLY));
        QVERIFY(attach_database(connection, paths.edt, "edt", true));
        scan_text::ScanRef first, second, again;
        QVERIFY(claims.claim_next(connection, first));
        QVERIFY(claims.claim_next(connection, second));
        QVERIFY(first.valid() && second.valid());
        QVERIFY(first.id != second.id);
        claims.release(first);
        QVERIFY(claims.claim_next(connection, again));
        QCOMPARE(again.id, first.id);
        claims.release(again);
        claims.release(second);
    }

    RecognitionRun runs[2];
    {
        std::vector<std::thread> passes;
        for (RecognitionRun& run : runs)
            passes.emplace_back([&] {
                keep_recognition_to_one_thread();
                Recognizer recognizer;
                RecognitionOptions options;
                options.register_file = file;
                options.claims = &claims;
                run = recognise_unread_scans(recognizer, options);
            });
        for (std::thread& pass : passes)
            pass.join();
    }
    QVERIFY2(runs[0].ok() && runs[1].ok(), qPrintable(runs[0].problem() + runs[1].problem()));
    QCOMPARE(runs[0].recognised + runs[1].recognised, int(words.size()));
    for (int i = 0; i < words.size(); ++i) {
        folder.db.go_to_record(i + 1);
        const QList<scan_text::Row> rows = stored_rows(file, folder.db.record_id());
        QCOMPARE(rows.size(), 1);
        QVERIFY2(rows[0].text.contains(words[i], Qt::CaseInsensitive), qPrintable(rows[0].text));
    }
}

// No recognition here: texts are stored as the pass stores them, and every way a scan
// changes must take its text away in the same write.
void TestOcr::text_follows_its_scan() {
    ProgramFolder folder;
    const QByteArray one("scan one");
    const QByteArray two("scan two");
    QVERIFY(
        RegisterBuilder()
            .add(register_record(
                {{reg::TITLE, QStringLiteral("a")}, {reg::SCAN1, one}, {reg::scan_field(3), two}}))
            .add(register_record({{reg::TITLE, QStringLiteral("b")}, {reg::SCAN1, one}}))
            .open_in(folder.db));
    const QString file = folder.path(QStringLiteral("xdgj.zfq"));
    SqlConnection connection;
    const PairPaths paths = pair_paths(file);
    QVERIFY(connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READWRITE));
    QVERIFY(attach_database(connection, paths.edt, "edt", false));
    QVERIFY(scan_text::ensure_schema(connection));
    folder.db.go_to_record(1);
    const qint64 a = folder.db.record_id();
    folder.db.go_to_record(2);
    const qint64 b = folder.db.record_id();
    auto store = [&](qint64 id, int slot, const QByteArray& bytes) {
        return scan_text::save(connection, {id, slot}, bytes, bytes.size(), scan_text::Recognised,
                               QStringLiteral("text"), {});
    };
    QVERIFY(store(a, 1, one).stored);
    QVERIFY(store(a, 3, two).stored);
    QVERIFY(store(b, 1, one).stored);
    // Bytes that are no longer the scan's: a replaced scan is not given the old one's text.
    QVERIFY(!store(a, 1, two).stored);
    QCOMPARE(stored_rows(file, a).size(), 2);

    // Replacing scan 1 of record a and emptying its scan 3 leaves it no text.
    folder.db.go_to_record(1);
    QList<QVariant> values =
        register_record({{reg::TITLE, QStringLiteral("a")}, {reg::SCAN1, two}});
    values[reg::scan_field(3) - 1] = QByteArray();
    QVERIFY(folder.db.modify_record(values));
    QVERIFY(stored_rows(file, a).isEmpty());
    // A record that is deleted and purged takes its text along.
    QCOMPARE(stored_rows(file, b).size(), 1);
    folder.db.go_to_record(2);
    QVERIFY(folder.db.delete_and_purge());
    QVERIFY(stored_rows(file, b).isEmpty());
}

// The program's background reader: it reads what is there, then a scan added later once
// woken, tells its progress on the thread that started it, and a stop ends the page it is on.
void TestOcr::background_thread_reads_new_scans_and_stops_mid_page() {
    ProgramFolder folder;
    QVERIFY(
        RegisterBuilder()
            .add(register_record(
                {{reg::TITLE, QStringLiteral("one")},
                 {reg::SCAN1, image_file(printed_page({QStringLiteral("first")}, 600), "png")}}))
            .open_in(folder.db));
    const QString file = folder.path(QStringLiteral("xdgj.zfq"));
    QList<QPair<int, int>> told;
    {
        ScanRecognition recognition;
        connect(&recognition, &ScanRecognition::progress, this, [&](int done, int scans) {
            told.append({done, scans});
        });
        connect(&recognition, &ScanRecognition::held_off, this, [&] { folder.db.release_reads(); });
        recognition.start(file);
        QTRY_VERIFY_WITH_TIMEOUT(told.contains(qMakePair(1, 1)), 60000);
        // A second scan stored by the user's own connection meanwhile (the first one is
        // left as it is: an invalid value is an omitted one).
        folder.db.go_to_record(1);
        QList<QVariant> values = register_record({{reg::TITLE, QStringLiteral("one")}});
        values[reg::SCAN1 - 1] = QVariant();
        values[reg::scan_field(2) - 1] =
            image_file(printed_page({QStringLiteral("second")}, 600), "png");
        QVERIFY(folder.db.modify_record(values));
        // The user's connection reads the new scan and keeps that read open, as the window
        // does after showing a record: the text waits for it to end, and is stored then.
        QVERIFY(!folder.db.read_bytes(reg::scan_field(2)).isEmpty());
        recognition.wake();
        QTRY_VERIFY_WITH_TIMEOUT(told.contains(qMakePair(2, 2)), 60000);
    }
    folder.db.go_to_record(1);
    const QList<scan_text::Row> rows = stored_rows(file, folder.db.record_id());
    QCOMPARE(rows.size(), 2);
    QVERIFY2(rows[1].text.contains(QStringLiteral("second"), Qt::CaseInsensitive),
             qPrintable(rows[1].text));

    // A full page is being read when the program closes: the stop gives it up, unstored.
    QVERIFY(folder.db.add_record(register_record(
        {{reg::SCAN1,
          image_file(printed_page(QStringList(30, PRINTED[0] + PRINTED[1]), 2480), "png")}})));
    told.clear();
    ScanRecognition recognition;
    connect(&recognition, &ScanRecognition::progress, this, [&](int done, int scans) {
        told.append({done, scans});
    });
    recognition.start(file);
    QTRY_VERIFY_WITH_TIMEOUT(told.contains(qMakePair(2, 3)), 60000);
    recognition.stop();
    QVERIFY(!recognition.running());
    QCOMPARE(stored_rows(file, folder.db.record_id()).size(), 0);
}

QTEST_MAIN(TestOcr)
#include "test_ocr.moc"
