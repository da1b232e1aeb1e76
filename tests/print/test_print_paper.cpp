#include "../ocr/DocumentFilesFixture.h"
#include "PrintFixture.h"

#include "core/print/LedgerLayout.h"
#include "core/print/RecordCard.h"
#include "core/tools/ListingModel.h"
#include "gui/print/PrintCommands.h"
#include "gui/print/PrintPreview.h"
#include "gui/print/RecordCardPrint.h"
#include "gui/tools/Listing.h"
#include "support/MainWindowParts.h"

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Tests that look for this name set it as the unit's name before they print. The record card test
// expects it as often as there are pages.
const QString kUnit = QStringLiteral("江南市人民政府办公室");

// Layout text pads and wraps where the page does, so wanted and found text are both compared
// without white space: "文  件  名" becomes "文件名". Form feeds go as well, so a text must be split
// into pages before it is squeezed.
QString squeezed(QString text) {
    return text.remove(QRegularExpression(QStringLiteral("\\s")));
}

QByteArray picture_bytes(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

bool menu_enabled(MainWindow& main, const char* name) {
    QAction* action = menu_item(main, QString::fromLatin1(name));
    return action && action->isEnabled();
}

// Cancels the ledger's progress dialog the n-th time one shows (1: while the preview is
// made, 2: while the ledger goes to the PDF file).
class CancelProgress : public QObject {
public:
    explicit CancelProgress(int at)
        : at(at) {}
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show &&
            watched->objectName() == QLatin1String("LedgerProgress")) {
            auto* progress = qobject_cast<QProgressDialog*>(watched);
            if (++shown == at) {
                maximum = progress->maximum();
                progress->cancel();
            }
        }
        return false;
    }
    const int at;
    int shown = 0;
    int maximum = -1;
};

// The text of a PDF in the order it was drawn (pdftotext -raw): a cell's lines one after
// another, whichever column they stand in.
QString pdf_raw_text(const QString& pdf) {
    return QString::fromUtf8(
        run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), QStringLiteral("-enc"),
                                               QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
}

// Every page says "第 n 页 共 m 页" with n its own number and m the document's page count.
void check_page_numbers(const QString& text, int pages) {
    // pdftotext ends each page with a form feed, which leaves an empty part after the last one;
    // skipping empty parts drops it. A page without any text would drop out too and make the count
    // below fall short.
    const QStringList sheets = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    // A mismatch returns from this helper here, which keeps sheets.at() within its range in the
    // loop.
    QCOMPARE(sheets.size(), pages);
    for (int page = 1; page <= pages; ++page)
        QVERIFY2(squeezed(sheets.at(page - 1)).contains(squeezed(page_number_text(page, pages))),
                 qPrintable(page_number_text(page, pages)));
}

} // namespace

class TestPrint : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs before every data row, so each row has its own register, message box record and PDF
    // path.
    void init() {
        app = std::make_unique<TestApp>();
        pdf = app->path(QStringLiteral("print.pdf"));
    }
    void cleanup() { app.reset(); }

    void menu_follows_what_is_shown();
    void record_card_flows_over_pages_data();
    void record_card_flows_over_pages();
    void card_lines_print_once_data();
    void card_lines_print_once();
    void scans_print_one_per_page();
    void scans_of_several_pages_print_every_page();
    void document_without_scans_says_so();
    void ledger_prints_what_the_grid_shows_data();
    void ledger_prints_what_the_grid_shows();
    void ledger_prints_every_value_whole_data();
    void ledger_prints_every_value_whole();
    void ledger_print_can_be_cancelled_data();
    void ledger_print_can_be_cancelled();
    void proposed_pdf_name_is_a_file_data();
    void proposed_pdf_name_is_a_file();
    void failed_print_is_told();

private:
    // record_no counts from 1 in the order of docs; 0 leaves no record shown. The number is set
    // once the window exists, then the display is refreshed and the menu updated last, because the
    // menu depends on what is shown.
    std::unique_ptr<MainWindow> show_record(const QList<FullDoc>& docs, int record_no) {
        make_register(app->ctx, {});
        for (const FullDoc& doc : docs)
            add_full_document(app->ctx.db, doc);
        app->ctx.state.unit_name = kUnit;
        auto main = make_main_window(app->ctx);
        app->ctx.state.current_record_no = record_no;
        main->refresh_display();
        update_print_menu(*main, app->ctx);
        return main;
    }

    std::unique_ptr<TestApp> app;
    QString pdf;
};

void TestPrint::menu_follows_what_is_shown() {
    // First refresh of a run: no record is shown, nothing to print or export.
    auto main = show_record(awkward_docs(), 0);
    QVERIFY(!menu_enabled(*main, "PrintStartMenu"));
    QVERIFY(!menu_enabled(*main, "ExportGridItem"));
    // print_text is called directly, past the disabled menu item, to show that the command itself
    // opens no preview without a record.
    print_previews_to(*app, pdf);
    print_text(*main, app->ctx);
    QVERIFY(app->modal_opened.isEmpty());

    app->ctx.state.current_record_no = 2;
    main->refresh_display();
    update_print_menu(*main, app->ctx);
    QVERIFY(menu_enabled(*main, "PrintStartMenu"));
    QVERIFY(menu_enabled(*main, "PrintTextItem"));
    QVERIFY(menu_enabled(*main, "PrintScanItem"));
    QVERIFY(!menu_enabled(*main, "ExportGridItem"));

    trigger(*main, "ListAllItem");
    update_print_menu(*main, app->ctx);
    QVERIFY(menu_enabled(*main, "PrintTextItem"));
    QVERIFY(!menu_enabled(*main, "PrintScanItem"));
    QVERIFY(menu_enabled(*main, "ExportGridItem"));

    // Leaves the listing for the single record again, which has no grid to export.
    main->refresh_display();
    update_print_menu(*main, app->ctx);
    QVERIFY(!menu_enabled(*main, "ExportGridItem"));
}

void TestPrint::record_card_flows_over_pages_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QStringList>("body_texts"); // in the order they must print
    QTest::addColumn<int>("min_pages");

    QTest::newRow("short body") << QByteArray("市政府决定召开会议。\r\n请各单位报名。")
                                << QStringList{QStringLiteral("市政府决定召开会议。"),
                                               QStringLiteral("请各单位报名。")}
                                << 1;
    // The numbers are padded to three digits, 001 to 300. The row asks for at least 5 pages, a
    // lower bound that leaves the exact line count of a page open.
    QByteArray lines;
    for (int i = 1; i <= 300; ++i)
        lines += QStringLiteral("第%1行正文内容\n").arg(i, 3, 10, QLatin1Char('0')).toUtf8();
    QTest::newRow("three hundred lines")
        << lines
        << QStringList{QStringLiteral("第001行正文内容"), QStringLiteral("第150行正文内容"),
                       QStringLiteral("第300行正文内容")}
        << 5;
    // A megabyte without a single line break still wraps and flows.
    QByteArray megabyte =
        QByteArray("开头") + QByteArray("政").repeated(350'000) + QByteArray("结尾");
    // 政 takes three bytes in UTF-8, so 350,000 of them make 1,050,000 bytes. The marks at both
    // ends show that the text was neither cut at the start nor at the end.
    QTest::newRow("a megabyte in one line")
        << megabyte << QStringList{QStringLiteral("开头"), QStringLiteral("结尾")} << 50;
}

void TestPrint::record_card_flows_over_pages() {
    QFETCH(QByteArray, body);
    QFETCH(QStringList, body_texts);
    QFETCH(int, min_pages);
    FullDoc doc = awkward_docs().first();
    doc.body = body;
    // Another document comes first, so a print that took the first record instead of the current
    // one would fail the order check.
    auto main = show_record({awkward_docs().at(1), doc}, 2);
    QVERIFY(menu_enabled(*main, "PrintTextItem"));
    print_previews_to(*app, pdf);
    trigger(*main, "PrintTextItem");
    QCOMPARE(app->modal_opened, QStringList{QStringLiteral("PrintPreview")});

    const int pages = pdf_pages(pdf);
    QVERIFY2(pages >= min_pages, qPrintable(QString::number(pages)));
    const QString text = pdf_text(pdf);
    check_page_numbers(text, pages);
    // Heading, the eleven labelled values in display order, then the body.
    QStringList order = {kUnit, doc.title, doc.number};
    // The expected labels and values come from the card as the program reads it, so this part
    // tests that they reach the paper in order. One value is compared with a fixed date further
    // down.
    const RecordCard card = read_record_card(app->ctx.db, 2);
    QCOMPARE(card.fields.size(), 11);
    for (const CardField& field : card.fields) {
        order.append(field.label);
        // A value with line breaks prints on several lines, so each of its lines is looked for by
        // itself.
        for (const QString& line : field.value.split(QRegularExpression(QStringLiteral("[\r\n]+"))))
            order.append(squeezed(line));
    }
    order.append(body_texts);
    const QString missing = first_out_of_order(squeezed(text), [&order] {
        QStringList squeezed_order;
        for (const QString& item : order)
            squeezed_order.append(squeezed(item));
        return squeezed_order;
    }());
    QVERIFY2(missing.isEmpty(), qPrintable(missing));
    QCOMPARE(text.count(kUnit), pages);
    QCOMPARE(card.fields.at(2).value, QStringLiteral("2002年01月05日"));

    // The Chinese is real text (the unit's name above was found as the characters it is
    // made of) in an embedded font: every font of the file is embedded, a Chinese one too.
    const QString fonts = pdf_fonts(pdf);
    // The first two lines of pdffonts' table are the column titles and the rule under them.
    const QStringList table = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QVERIFY2(!table.filter(QRegularExpression(QStringLiteral("Ming|CJK"))).isEmpty(),
             qPrintable(fonts));
    for (const QString& line : table) {
        // Counted from the right, because a font's type may itself contain spaces. The last five
        // parts are embedded, subset, unicode and the two numbers of the object ID, so the fifth
        // from the end says whether the font is embedded.
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        QVERIFY2(columns.size() >= 5 && columns.at(columns.size() - 5) == QLatin1String("yes"),
                 qPrintable(line));
    }
    // Printing moved the register nowhere.
    QCOMPARE(app->ctx.db.record_number(), 2);
}

void TestPrint::card_lines_print_once_data() {
    QTest::addColumn<QString>("line"); // %1: its number, which is looked for
    QTest::addColumn<int>("lines");
    QTest::newRow("short lines over pages") << QStringLiteral("第%1行内容") << 400;
    // Each paragraph wraps over two lines, so that breaks fall inside paragraphs too.
    QTest::newRow("wrapped paragraphs over pages")
        << QStringLiteral("第%1段") + QStringLiteral("政府工作报告全文").repeated(8) << 200;
}

// A line at a page break prints on one page only: the text layer holds each line once.
void TestPrint::card_lines_print_once() {
    QFETCH(QString, line);
    QFETCH(int, lines);
    QStringList texts;
    QStringList numbers;
    for (int i = 1; i <= lines; ++i) {
        const QString number = QString(line).left(line.indexOf(QLatin1String("%1")) + 2);
        numbers.append(number.arg(i, 3, 10, QLatin1Char('0')));
        texts.append(line.arg(i, 3, 10, QLatin1Char('0')));
    }
    FullDoc doc = awkward_docs().first();
    doc.body = texts.join(QLatin1Char('\n')).toUtf8();
    auto main = show_record({doc}, 1);
    print_previews_to(*app, pdf);
    trigger(*main, "PrintTextItem");
    QVERIFY(pdf_pages(pdf) > 2);
    const QString text = squeezed(pdf_text(pdf));
    for (const QString& number : numbers)
        QVERIFY2(text.count(number) == 1,
                 qPrintable(QStringLiteral("%1: %2").arg(number).arg(text.count(number))));
}

void TestPrint::scans_print_one_per_page() {
    QImage wide(200, 100, QImage::Format_RGB32);
    wide.fill(Qt::red);
    // 8000 x 8000 pixels: a JPEG prints, decoded no finer than the paper needs; a PNG that
    // would have to be decoded whole is left out with a note.
    QByteArray huge_jpeg;
    QByteArray huge_png;
    {
        QImage huge(8000, 8000, QImage::Format_Grayscale8);
        huge.fill(200);
        huge_jpeg = picture_bytes(huge, "JPEG");
        huge_png = picture_bytes(huge.convertToFormat(QImage::Format_Mono), "PNG");
    }
    FullDoc doc = awkward_docs().first();
    // The empty third slot gets no page and no number: five slots make four pages, and slots 4 and
    // 5 print as 3/4 and 4/4. The unreadable picture keeps its page, with a note in place of the
    // image.
    doc.scans = {picture_bytes(wide, "PNG"), QByteArray("not a picture"), {}, huge_jpeg, huge_png};
    auto main = show_record({doc}, 1);
    print_previews_to(*app, pdf);
    trigger(*main, "PrintScanItem");

    QCOMPARE(pdf_pages(pdf), 4);
    const QStringList sheets = pdf_text(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(sheets.size(), 4);
    for (int k = 1; k <= 4; ++k) {
        const QString caption = squeezed(doc.number + QStringLiteral("影印 %1/4").arg(k));
        QVERIFY2(squeezed(sheets.at(k - 1)).contains(caption), qPrintable(caption));
        QVERIFY(sheets.at(k - 1).contains(kUnit));
    }
    QVERIFY(squeezed(sheets.at(1)).contains(squeezed(unreadable_scan_note())));
    QVERIFY(squeezed(sheets.at(3)).contains(squeezed(oversized_scan_note())));

    // pdfimages: one picture on pages 1 and 3, its shape kept, the large one decoded smaller.
    const QStringList images =
        QString::fromUtf8(run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .mid(2);
    // Four pages but two pictures, since pages 2 and 4 carry only their notes.
    QCOMPARE(images.size(), 2);
    const QStringList first = images.at(0).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QStringList last = images.at(1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The columns of the list start with page, number, type, width and height. The first scan is
    // 200 by 100, so its width must be twice its height at whatever size it was stored.
    QCOMPARE(first.at(0), QStringLiteral("1"));
    QCOMPARE(first.at(3).toInt(), 2 * first.at(4).toInt());
    QCOMPARE(last.at(0), QStringLiteral("3"));
    QCOMPARE(last.at(3).toInt(), last.at(4).toInt());
    // Less than half of the 8000 pixels the scan has on each side.
    QVERIFY(last.at(3).toInt() < 4000);
}

void TestPrint::scans_of_several_pages_print_every_page() {
    // A PDF of two pages, a TIFF of three and a PDF that wants a password: six sheets, each
    // page captioned with its scan and its page, the locked one saying why it is not printed.
    QImage sheet(300, 420, QImage::Format_Grayscale8);
    sheet.fill(150);
    FullDoc doc = awkward_docs().first();
    doc.scans = {test::pdf_with_text({{QStringLiteral("甲")}, {QStringLiteral("乙")}}),
                 test::tiff_of({sheet, sheet, sheet}), test::locked_pdf()};
    auto main = show_record({doc}, 1);
    print_previews_to(*app, pdf);
    trigger(*main, "PrintScanItem");

    QCOMPARE(pdf_pages(pdf), 6);
    const QStringList sheets = pdf_text(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(sheets.size(), 6);
    const QStringList captions = {
        QStringLiteral("影印 1/3 第 1/2 页"), QStringLiteral("影印 1/3 第 2/2 页"),
        QStringLiteral("影印 2/3 第 1/3 页"), QStringLiteral("影印 2/3 第 2/3 页"),
        QStringLiteral("影印 2/3 第 3/3 页"), QStringLiteral("影印 3/3")};
    for (int k = 0; k < 6; ++k)
        QVERIFY2(squeezed(sheets.at(k)).contains(squeezed(doc.number + captions[k])),
                 qPrintable(captions[k]));
    QVERIFY(
        squeezed(sheets.at(5))
            .contains(squeezed(QStringLiteral("此影印文件未能打印：PDF文件有密码保护，无法打开"))));
    // Every page that could be drawn is a picture on its sheet.
    const QStringList images =
        QString::fromUtf8(run_tool(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf}))
            .split(QLatin1Char('\n'), Qt::SkipEmptyParts)
            .mid(2);
    QCOMPARE(images.size(), 5);
}

void TestPrint::document_without_scans_says_so() {
    auto main = show_record(awkward_docs(), 1);
    // Set although no preview is expected: one that opened by mistake would be recorded in
    // modal_opened instead of stopping the run.
    print_previews_to(*app, pdf);
    trigger(*main, "PrintScanItem");
    QVERIFY(app->modal_opened.isEmpty());
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown.first().text,
             QStringLiteral("这份文件没有影印文件，无可打印。"));
}

void TestPrint::ledger_prints_what_the_grid_shows_data() {
    QTest::addColumn<bool>("listing");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("pages");
    // A4 landscape (595 points high) with 12 mm margins leaves 527 points: less 44 for the
    // head and foot, 30 for the title, 16 each for the date line and the column titles, that
    // is 26 rows of 16 points.
    QTest::newRow("listing, 60 rows") << true << 60 << 3;
    // 527 less 44, 30, 16 and 16 leaves 421 points, room for 26 rows with 5 points over. This row
    // sits on the limit, the next has one row too many and needs a second page, and 60 rows split
    // into 26, 26 and 8.
    QTest::newRow("listing, 26 rows fill one page") << true << 26 << 1;
    QTest::newRow("search, 27 rows") << false << 27 << 2;
    // Without rows the ledger still prints one page with its heads and column titles.
    QTest::newRow("empty listing") << true << 0 << 1;
}

void TestPrint::ledger_prints_what_the_grid_shows() {
    QFETCH(bool, listing);
    QFETCH(int, rows);
    QFETCH(int, pages);
    make_register(app->ctx, office_docs(QStringLiteral("登记"), rows));
    app->ctx.state.unit_name = kUnit;
    auto main = make_main_window(app->ctx);
    // The searched text occurs in the body of every document, so both grids hold all the rows.
    // They differ in the body column, which only the listing has.
    if (listing)
        trigger(*main, "ListAllItem");
    else
        show_body_search(*main, app->ctx, QStringLiteral("登记正文"));
    update_print_menu(*main, app->ctx);
    QVERIFY(menu_enabled(*main, "PrintTextItem"));
    print_previews_to(*app, pdf);
    trigger(*main, "PrintTextItem");

    QCOMPARE(pdf_pages(pdf), pages);
    const QString text = pdf_text(pdf);
    check_page_numbers(text, pages);
    const QStringList sheets = text.split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    const QStringList titles = {QStringLiteral("文件名"), QStringLiteral("文件号"),
                                QStringLiteral("主送"),   QStringLiteral("主题词"),
                                QStringLiteral("发文人"), QStringLiteral("发文时间")};
    // Counts the rows found on the pages so far. Each page must go on where the one before ended,
    // and the total at the end shows that no row was lost or printed twice at a page break.
    int row = 0;
    for (const QString& sheet : sheets) {
        const QString page = squeezed(sheet);
        QStringList heads = {kUnit, LEDGER_TITLE, QStringLiteral("打印日期：2026年12月13日")};
        heads += titles;
        if (listing)
            heads.append(QStringLiteral("原文"));
        // Comparing with an empty text, rather than testing for one, makes a failure print the
        // first head that is missing.
        QCOMPARE(first_out_of_order(page, heads), QString());
        if (!listing)
            QVERIFY(!page.contains(QStringLiteral("原文")));
        // The rows of this page, whole and in order, each with its cells.
        const int on_page = int(page.count(QStringLiteral("登记文件")));
        // The title text occurs once in a row, so its count is the number of rows on this page.
        // With 60 rows the second page has 26 and the loop below looks for 27 to 52.
        QVERIFY(on_page <= 26);
        QStringList cells;
        for (int i = row + 1; i <= row + on_page; ++i) {
            cells += {QStringLiteral("登记文件%1").arg(i), QStringLiteral("登记-%1").arg(i)};
            // The fixture's dates run through January; later documents have none.
            if (i <= 31)
                cells.append(QStringLiteral("2002年01月%1日").arg(i, 2, 10, QLatin1Char('0')));
            if (listing)
                cells.append(QStringLiteral("登记正文%1").arg(i));
        }
        QCOMPARE(first_out_of_order(page, cells), QString());
        row += on_page;
    }
    QCOMPARE(row, rows);
}

void TestPrint::ledger_prints_every_value_whole_data() {
    QTest::addColumn<QString>("number"); // %1: the document's number in the list
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("addressee");
    QTest::addColumn<int>("documents");
    // As long as the register takes them: 20 characters of 文号, 35 of 文名.
    QTest::newRow("long numbers and titles")
        << QStringLiteral("豫府办发〔2012〕%1号补充通知")
        << QStringLiteral("关于进一步加强和改进全市机关事业单位公文处理工作的实施意见的通知")
        << QStringLiteral("各县(市、区)人民政府，市政府各部门") << 60;
    QTest::newRow("Latin without a space")
        << QStringLiteral("GOVDOC-2012-%1-SUPPLEMENT-ABCDEFGHIJ")
        << QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH")
        << QStringLiteral("x") << 30;
    QTest::newRow("an addressee over lines")
        << QStringLiteral("府发〔2002〕%1号") << QStringLiteral("通知")
        << QStringLiteral("第一行各乡镇人民政府\n第二行各部门\n第三行") << 30;
}

// Every value of the grid prints whole, over as many lines as it needs, and a row stays on
// one page.
void TestPrint::ledger_prints_every_value_whole() {
    QFETCH(QString, number);
    QFETCH(QString, title);
    QFETCH(QString, addressee);
    QFETCH(int, documents);
    make_register(app->ctx, {});
    for (int i = 1; i <= documents; ++i) {
        FullDoc doc = awkward_docs().first();
        doc.title = title;
        doc.number = number.arg(i);
        doc.addressee = addressee;
        doc.subject = QStringLiteral("主题%1").arg(i);
        add_full_document(app->ctx.db, doc);
    }
    app->ctx.state.unit_name = kUnit;
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    const QAbstractItemModel& grid = main->listing_model();
    QCOMPARE(grid.rowCount(), documents);
    print_previews_to(*app, pdf);
    trigger(*main, "PrintTextItem");

    const int pages = pdf_pages(pdf);
    QVERIFY(pages > 1);
    check_page_numbers(pdf_text(pdf), pages);
    const QStringList sheets = pdf_raw_text(pdf).split(QLatin1Char('\f'), Qt::SkipEmptyParts);
    QCOMPARE(sheets.size(), pages);
    QVERIFY(!sheets.join(QString()).contains(QStringLiteral("…")));
    // Each row's values whole, in order, all on one page; the pages in the rows' order.
    int sheet = 0;
    qsizetype from = 0;
    for (int row = 0; row < documents; ++row) {
        QStringList values;
        for (int column = 0; column < 5; ++column)
            values.append(squeezed(grid.index(row, column).data().toString()));
        QVERIFY2(values.at(1).endsWith(number.arg(row + 1).right(6)), qPrintable(values.at(1)));
        for (; sheet < sheets.size(); ++sheet, from = 0) {
            const QString page = squeezed(sheets.at(sheet));
            // The row's own subject finds it on its page, not a longer number's digits.
            const qsizetype at = page.indexOf(values.at(0) + values.at(1), from);
            if (at >= 0) {
                QCOMPARE(first_out_of_order(page.mid(at), values), QString());
                from = at + values.at(0).size();
                break;
            }
        }
        QVERIFY2(sheet < sheets.size(), qPrintable(values.join(QLatin1Char('|'))));
    }
}

void TestPrint::ledger_print_can_be_cancelled_data() {
    QTest::addColumn<int>("cancel_at");
    QTest::newRow("while the preview is made") << 1;
    QTest::newRow("while printing to a PDF file") << 2;
}

// 取消 cancels: no preview opens, no PDF file stays, the user is told what became of it.
void TestPrint::ledger_print_can_be_cancelled() {
    QFETCH(int, cancel_at);
    make_register(app->ctx, office_docs(QStringLiteral("登记"), 200));
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    CancelProgress cancel(cancel_at);
    qApp->installEventFilter(&cancel);
    bool printed = false;
    app->drive_modal = [&](QDialog& dialog) {
        if (cancel_at == 1) {
            // Closed before it could be seen, without a message.
            QVERIFY(dialog.testAttribute(Qt::WA_DontShowOnScreen));
            QTRY_VERIFY(!dialog.isVisible());
            return;
        }
        auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
        QPrinter* printer = preview->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        Q_EMIT preview->paintRequested(printer);
        printed = true;
    };
    trigger(*main, "PrintTextItem");
    qApp->removeEventFilter(&cancel);
    QCOMPARE(cancel.shown, cancel_at);
    // 200 rows measured, then painted.
    QCOMPARE(cancel.maximum, 400);
    QCOMPARE(printed, cancel_at == 2);
    QVERIFY(!QFile::exists(pdf));
    if (cancel_at == 1) {
        QVERIFY(app->message_box.shown.isEmpty());
    } else {
        QCOMPARE(app->message_box.shown.size(), 1);
        QCOMPARE(app->message_box.shown.first().text, pdf_cancelled_text(pdf));
    }
}

void TestPrint::proposed_pdf_name_is_a_file_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("name"); // what the print dialog proposes, with ".pdf"
    QTest::newRow("card, a title with a slash")
        << "PrintTextItem" << QStringLiteral("=1+2/3 关于\"通知\"的*说明*")
        << QStringLiteral("=1+2_3 关于_通知_的_说明_");
    QTest::newRow("card, a title of dots")
        << "PrintTextItem" << QStringLiteral("../..") << QStringLiteral("_");
    QTest::newRow("card, a title of blanks")
        << "PrintTextItem" << QStringLiteral("  ") << QStringLiteral("Korvane");
    QTest::newRow("card, a title with a tab")
        << "PrintTextItem" << QStringLiteral("-a\tb ") << QStringLiteral("a_b");
    // A scan's caption is the number and "影印 1/1".
    QTest::newRow("scans") << "PrintScanItem" << QStringLiteral("有影印")
                           << QStringLiteral("府发〔2002〕1号 影印 1_1");
}

// The name a print is given is the name the print dialog proposes for its PDF, in a folder:
// it must make a file there.
void TestPrint::proposed_pdf_name_is_a_file() {
    QFETCH(QString, item);
    QFETCH(QString, title);
    QFETCH(QString, name);
    FullDoc doc = awkward_docs().first();
    doc.title = title;
    QImage scan(40, 40, QImage::Format_RGB32);
    scan.fill(Qt::white);
    doc.scans = {picture_bytes(scan, "PNG")};
    auto main = show_record({doc}, 1);
    QString proposed;
    app->drive_modal = [&](QDialog& dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
        QPrinter* printer = preview->printer();
        proposed = printer->docName();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(app->path(proposed + QStringLiteral(".pdf")));
        Q_EMIT preview->paintRequested(printer);
    };
    trigger(*main, qPrintable(item));
    QCOMPARE(proposed, name);
    QVERIFY(app->message_box.shown.isEmpty());
    QCOMPARE(pdf_pages(app->path(name + QStringLiteral(".pdf"))), 1);
}

void TestPrint::failed_print_is_told() {
    auto main = show_record(awkward_docs(), 1);
    // The folder is never made, so the PDF cannot be created. This fails whatever rights the user
    // running the tests has, and needs no special disk.
    print_previews_to(*app, app->path(QStringLiteral("no such folder/print.pdf")));
    trigger(*main, "PrintTextItem");
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown.first().text, printer_failure_text());
    QCOMPARE(app->message_box.shown.first().title, QStringLiteral("错误："));
}

// Called by the main that runs the export tests after these. qExec returns 0 when all tests pass,
// and main adds up the results of both runs.
int run_print_tests(int argc, char** argv) {
    TestPrint test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_paper.moc"
