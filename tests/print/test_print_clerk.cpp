#include "PrintFixture.h"

#include "core/engine/sqlite/SqlPair.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/ocr/ScanTextStore.h"
#include "core/stores/Stores.h"
#include "core/tools/ListingModel.h"
#include "gui/print/PrintCommands.h"
#include "gui/tools/Listing.h"
#include "support/MainWindowParts.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QTest>

#include <sqlite3.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Text as the background reader stores it for the scan in slot 2 of record_no (whose
// document_record has a second scan), without reading a page.
void store_scan_text(AppContext& ctx, int record_no, const QString& text) {
    ctx.db.go_to_record(record_no);
    const qint64 id = ctx.db.record_id();
    const QByteArray scan = ctx.db.read_bytes(reg::scan_field(2));
    QVERIFY(!scan.isEmpty());
    ctx.db.release_reads();
    const PairPaths paths = pair_paths(ctx.path(QStringLiteral("xdgj.zfq")));
    SqlConnection connection;
    QVERIFY(connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READWRITE));
    QVERIFY(attach_database(connection, paths.edt, "edt", false));
    QVERIFY(scan_text::ensure_schema(connection));
    QVERIFY(scan_text::save(connection, {id, 2}, scan, scan.size(), scan_text::Recognised, text, {})
                .stored);
}

bool enabled(MainWindow& main, const char* item) {
    return menu_item(main, QString::fromLatin1(item))->isEnabled();
}

} // namespace

// The ledger's own menu item, the title alone in what is printed and exported, and where the
// file dialogs of printing and exporting start.
class TestPrintClerk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }
    void ledger_has_its_own_item();
    void scan_hit_marker_stays_in_the_grid_data();
    void scan_hit_marker_stays_in_the_grid();
    void export_and_pdf_start_at_home_then_the_last_folder();

private:
    // A register where 档案 is in the body of 1 and only in the scan text of 2.
    std::unique_ptr<MainWindow> search_with_a_scan_hit();

    std::unique_ptr<TestApp> app;
};

std::unique_ptr<MainWindow> TestPrintClerk::search_with_a_scan_hit() {
    make_register(
        app->ctx,
        {{QStringLiteral("正文提到档案"), QStringLiteral("1号"), QByteArray("加强档案管理"), {}},
         {QStringLiteral("扫描的来函"), QStringLiteral("2号"), QByteArray("no body words"), {}}});
    store_scan_text(app->ctx, 2, QStringLiteral("关于档案工作的来函"));
    app->ctx.db.go_to_record(1);
    auto main = make_main_window(app->ctx);
    show_body_search(*main, app->ctx, QStringLiteral("档案"));
    update_print_menu(*main, app->ctx);
    return main;
}

// 打印登记簿 stands beside 文本打印 and 影印打印, is there while the grid is shown and prints
// the ledger.
void TestPrintClerk::ledger_has_its_own_item() {
    make_register(app->ctx, office_docs(QStringLiteral("通知"), 3));
    auto main = make_main_window(app->ctx);
    QStringList items;
    for (QAction* item : main->findChild<QMenu*>(QStringLiteral("PrintStartMenu"))->actions())
        items << item->text();
    QCOMPARE(items, (QStringList{"文本打印", "影印打印", "打印登记簿"}));

    app->ctx.state.current_record_no = 1;
    main->refresh_display();
    update_print_menu(*main, app->ctx);
    QVERIFY(!enabled(*main, "PrintLedgerItem"));
    QVERIFY(enabled(*main, "PrintTextItem"));

    trigger(*main, "ListAllItem");
    update_print_menu(*main, app->ctx);
    QVERIFY(enabled(*main, "PrintLedgerItem"));
    const QString pdf = app->path(QStringLiteral("ledger.pdf"));
    print_previews_to(*app, pdf);
    trigger(*main, "PrintLedgerItem");
    QCOMPARE(app->modal_opened, QStringList{QStringLiteral("PrintPreview")});
    const QString text = pdf_text(pdf);
    QVERIFY2(text.contains(QStringLiteral("收发文登记簿")), qPrintable(text));
    QVERIFY(text.contains(QStringLiteral("通知文件3")));
}

void TestPrintClerk::scan_hit_marker_stays_in_the_grid_data() {
    QTest::addColumn<QString>("output");
    QTest::newRow("ledger") << "ledger.pdf";
    QTest::newRow("workbook") << "hits.xlsx";
    QTest::newRow("csv") << "hits.csv";
}

// The grid marks the document found only in a scan; the ledger and the exports hold its
// title alone.
void TestPrintClerk::scan_hit_marker_stays_in_the_grid() {
    QFETCH(QString, output);
    auto main = search_with_a_scan_hit();
    const ListingModel& grid = main->listing_model();
    QCOMPARE(grid.index(1, 0).data().toString(), scan_hit_marker() + QStringLiteral("扫描的来函"));

    const QString path = app->path(output);
    if (output.endsWith(QLatin1String(".pdf"))) {
        print_previews_to(*app, path);
        trigger(*main, "PrintLedgerItem");
        const QString text = pdf_text(path);
        QVERIFY2(text.contains(QStringLiteral("扫描的来函")), qPrintable(text));
        QVERIFY2(!text.contains(scan_hit_marker().trimmed()), qPrintable(text));
        return;
    }
    app->file_dialog.answers = {path};
    trigger(*main, "ExportGridItem");
    QCOMPARE(app->message_box.shown.size(), 1);
    const QString script =
        output.endsWith(QLatin1String(".csv"))
            ? QStringLiteral("import csv,sys\n"
                             "r=list(csv.reader(open(sys.argv[1],encoding='utf-8-sig')))\n"
                             "print('\\n'.join(row[0] for row in r[1:]))")
            : QStringLiteral("import openpyxl,sys\n"
                             "s=openpyxl.load_workbook(sys.argv[1]).active\n"
                             "print('\\n'.join(str(r[0].value) for r in "
                             "list(s.iter_rows())[1:]))");
    const QString titles = QString::fromUtf8(
        run_tool(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path}));
    QCOMPARE(titles.trimmed().split(QLatin1Char('\n')),
             (QStringList{"正文提到档案", "扫描的来函"}));
}

// The export's dialog starts in the home folder, then where a file was last chosen, which
// peizi.ini keeps; a PDF printed without a printer is offered there too, never in the
// program's own folder.
void TestPrintClerk::export_and_pdf_start_at_home_then_the_last_folder() {
    auto main = search_with_a_scan_hit();
    QDir(app->path(QString())).mkdir(QStringLiteral("导出"));
    const QString chosen_folder = app->path(QStringLiteral("导出"));
    app->file_dialog.answers = {chosen_folder + QStringLiteral("/hits.csv")};
    trigger(*main, "ExportGridItem");
    app->file_dialog.answers = {QString()}; // cancelled
    trigger(*main, "ExportGridItem");
    QCOMPARE(app->file_dialog.folders, (QStringList{QDir::homePath(), chosen_folder}));
    QVERIFY(QFile::exists(chosen_folder + QStringLiteral("/hits.csv")));
    QVERIFY(QFile(app->path(QStringLiteral("peizi.ini"))).open(QIODevice::ReadOnly));

    QString offered;
    app->drive_modal = [&](QDialog& dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
        QVERIFY(preview);
        if (preview->printer()->outputFormat() == QPrinter::PdfFormat)
            offered = preview->printer()->outputFileName();
        else
            offered = QStringLiteral("native printer");
    };
    trigger(*main, "PrintLedgerItem");
    if (QPrinterInfo::availablePrinters().isEmpty())
        QCOMPARE(offered, chosen_folder + QStringLiteral("/收发文登记簿.pdf"));
}

QTEST_MAIN(TestPrintClerk)
#include "test_print_clerk.moc"
