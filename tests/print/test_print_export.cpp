#include "PrintFixture.h"

#include "core/export/XlsxWorkbook.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "core/tools/ListingModel.h"
#include "gui/print/PrintCommands.h"
#include "gui/tools/Listing.h"
#include "support/MainWindowParts.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Reads a workbook with openpyxl: its rows (dates in ISO form), whether the top row is bold,
// the frozen cell and the number format of a cell of each column in the second row.
const char* kReadXlsx = R"(
import json, sys, openpyxl
sheet = openpyxl.load_workbook(sys.argv[1]).active
rows = [["" if c.value is None else (c.value.isoformat() if hasattr(c.value, "isoformat") else str(c.value)) for c in row] for row in sheet.iter_rows()]
print(json.dumps({"rows": rows,
                  "bold": all(c.font.b for c in sheet[1]),
                  "frozen": sheet.freeze_panes,
                  "formats": [c.number_format for c in sheet[2]] if sheet.max_row > 1 else [],
                  "widths": [sheet.column_dimensions[chr(65 + i)].width for i in range(sheet.max_column)]}))
)";

// Reads a CSV file with Python's csv module, taking the byte-order mark off, and says of each
// cell of the date column (the sixth) whether it reads as an ISO 8601 date.
const char* kReadCsv = R"(
import csv, datetime, json, sys
with open(sys.argv[1], newline="", encoding="utf-8-sig") as f:
    rows = list(csv.reader(f))
def is_date(text):
    try:
        datetime.datetime.fromisoformat(text)
        return True
    except ValueError:
        return False
print(json.dumps({"rows": rows, "dates": [is_date(r[5]) for r in rows[1:] if len(r) > 5 and r[5]]}))
)";

QJsonObject read_back(const QString& path) {
    const bool csv = path.endsWith(QLatin1String(".csv"));
    const QByteArray out =
        run_tool(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), QString::fromLatin1(csv ? kReadCsv : kReadXlsx), path});
    return QJsonDocument::fromJson(out).object();
}

QList<QStringList> rows_of(const QJsonObject& read) {
    QList<QStringList> rows;
    for (const QJsonValue& row : read.value(QStringLiteral("rows")).toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : row.toArray())
            cells.append(cell.toString());
        rows.append(cells);
    }
    return rows;
}

// What the file must hold: the grid's titles, then each document's values as the register
// has them; dates as date cells (ISO from openpyxl) or in ISO 8601 (CSV), which
// spreadsheet programs take for dates. A cell of
// a workbook breaks its lines with a line feed alone, as spreadsheet programs do.
QList<QStringList> expected_rows(const QList<FullDoc>& docs, bool with_body, bool csv,
                                 const QStringList& titles) {
    QList<QStringList> rows = {titles};
    for (const FullDoc& doc : docs) {
        QString date;
        if (doc.issued.isValid())
            date = !csv ? doc.issued.toString(Qt::ISODate)
                        : doc.issued.toString(doc.issued.time() == QTime(0, 0)
                                                  ? QStringLiteral("yyyy-MM-dd")
                                                  : QStringLiteral("yyyy-MM-dd HH:mm:ss"));
        QStringList row = {doc.title, doc.number, doc.addressee, doc.subject, doc.issuer, date};
        if (with_body)
            row.append(QString::fromUtf8(doc.body));
        if (!csv)
            for (QString& cell : row)
                cell.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        rows.append(row);
    }
    return rows;
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void export_reads_back_value_by_value_data();
    void export_reads_back_value_by_value();
    void existing_file_is_replaced_whole();
    void cancelled_dialog_writes_nothing();
    void long_body_data();
    void long_body();
    void listing_output_as_from_a_full_copy_data();
    void listing_output_as_from_a_full_copy();

private:
    std::unique_ptr<MainWindow> show_grid(bool listing) {
        make_register(app->ctx, {});
        for (const FullDoc& doc : awkward_docs())
            add_full_document(app->ctx.db, doc);
        auto main = make_main_window(app->ctx);
        if (listing)
            trigger(*main, "ListAllItem");
        else
            show_body_search(*main, app->ctx, QStringLiteral("e"));
        update_print_menu(*main, app->ctx);
        return main;
    }

    std::unique_ptr<TestApp> app;
};

void TestExport::export_reads_back_value_by_value_data() {
    QTest::addColumn<bool>("listing");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("listing to xlsx") << true << "登记簿.xlsx"
                                     << "登记簿.xlsx";
    QTest::newRow("listing to csv") << true << "登记簿.CSV"
                                    << "登记簿.CSV";
    QTest::newRow("no extension") << true << "登记簿"
                                  << "登记簿.xlsx";
    QTest::newRow("another extension") << true << "登记簿.txt"
                                       << "登记簿.txt.xlsx";
    QTest::newRow("search to csv") << false << "查找.csv"
                                   << "查找.csv";
    QTest::newRow("search to xlsx") << false << "查找.xlsx"
                                    << "查找.xlsx";
}

void TestExport::export_reads_back_value_by_value() {
    QFETCH(bool, listing);
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    auto main = show_grid(listing);
    QVERIFY(menu_item(*main, QStringLiteral("ExportGridItem"))->isEnabled());
    app->file_dialog.answers = {app->path(chosen)};
    trigger(*main, "ExportGridItem");

    const QString path = app->path(written);
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown.first().text, QStringLiteral("表格已导出到 %1").arg(path));
    const bool csv = written.endsWith(QLatin1String(".CSV"), Qt::CaseInsensitive);
    if (csv)
        QVERIFY(file_bytes(path).startsWith("\xEF\xBB\xBF"));
    const QJsonObject read = read_back(csv ? [&] {
        // Python's reader goes by the lower-case extension only here; the file is the same.
        const QString copy = app->path(QStringLiteral("read.csv"));
        QFile::copy(path, copy);
        return copy;
    }() : path);

    QList<FullDoc> docs = awkward_docs();
    if (!listing) // the search for "e" finds the one body holding an e
        docs = {docs.at(1)};
    // The headings without the blanks that space them out in the window.
    QStringList titles = {QStringLiteral("文件名"), QStringLiteral("文件号"),
                          QStringLiteral("主送"),   QStringLiteral("主题词"),
                          QStringLiteral("发文人"), QStringLiteral("发文时间")};
    if (listing)
        titles.append(QStringLiteral("原文"));
    const QList<QStringList> expected = expected_rows(docs, listing, csv, titles);
    const QList<QStringList> rows = rows_of(read);
    QCOMPARE(rows.size(), expected.size());
    for (int r = 0; r < rows.size(); ++r)
        QCOMPARE(rows.at(r), expected.at(r));

    if (csv) {
        // Every date a date to a spreadsheet.
        const QJsonArray dates = read.value(QStringLiteral("dates")).toArray();
        QCOMPARE(dates.size(),
                 int(std::count_if(docs.cbegin(), docs.cend(),
                                   [](const FullDoc& doc) { return doc.issued.isValid(); })));
        for (const QJsonValue& date : dates)
            QVERIFY(date.toBool());
    }
    if (!csv) {
        QVERIFY(read.value(QStringLiteral("bold")).toBool());
        QCOMPARE(read.value(QStringLiteral("frozen")).toString(), QStringLiteral("A2"));
        // The date column shows dates as the program does.
        QVERIFY(read.value(QStringLiteral("formats"))
                    .toArray()
                    .at(5)
                    .toString()
                    .contains(QStringLiteral("年")));
        for (const QJsonValue& width : read.value(QStringLiteral("widths")).toArray())
            QVERIFY(width.toDouble() >= 8);
    }
    QCOMPARE(
        QDir(app->dir.path()).entryList({QStringLiteral("*.new-*")}, QDir::Files | QDir::Hidden),
        QStringList());
}

void TestExport::existing_file_is_replaced_whole() {
    auto main = show_grid(true);
    const QString path = app->path(QStringLiteral("old.csv"));
    write_file(path, QByteArray("old contents, much longer than nothing at all\n").repeated(500));
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    app->file_dialog.answers = {path};
    trigger(*main, "ExportGridItem");
    const QByteArray bytes = file_bytes(path);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"
                             "\"文件名\"") ||
            bytes.startsWith("\xEF\xBB\xBF文件名"));
    QVERIFY(!bytes.contains("old contents"));
    QVERIFY(bytes.endsWith("\r\n"));
    // The new file keeps the old one's permissions.
    QCOMPARE(QFile::permissions(path) & (QFile::ReadGroup | QFile::ReadOther),
             QFile::Permissions());
}

void TestExport::cancelled_dialog_writes_nothing() {
    auto main = show_grid(true);
    const QStringList before = QDir(app->dir.path()).entryList(QDir::Files);
    trigger(*main, "ExportGridItem"); // no answer queued: cancelled
    QCOMPARE(QDir(app->dir.path()).entryList(QDir::Files), before);
    QVERIFY(app->message_box.shown.isEmpty());
}

void TestExport::long_body_data() {
    QTest::addColumn<QString>("body");
    QTest::addColumn<bool>("cut"); // too long for a workbook's cell
    QTest::newRow("49,000 characters")
        << QStringLiteral("开头") + QString(48'996, QChar(0x653F)) + QStringLiteral("结尾") << true;
    QTest::newRow("32,767 characters fit") << QString(32'767, QLatin1Char('a')) << false;
    // A character outside the BMP takes two of Excel's characters; the cut never halves one.
    QString pairs;
    for (int i = 0; i < 20'000; ++i)
        pairs += QString::fromUcs4(U"\U0001F600");
    QTest::newRow("pairs of surrogates") << pairs << true;
}

// A body longer than a workbook's cell can hold is cut there, says so in the cell, and the
// message names the document and says that a CSV file keeps it whole, as it does.
void TestExport::long_body() {
    QFETCH(QString, body);
    QFETCH(bool, cut);
    make_register(app->ctx, {});
    QList<FullDoc> docs = awkward_docs();
    docs[1].body = body.toUtf8();
    for (const FullDoc& doc : docs)
        add_full_document(app->ctx.db, doc);
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    update_print_menu(*main, app->ctx);
    const QString xlsx = app->path(QStringLiteral("long.xlsx"));
    const QString csv = app->path(QStringLiteral("long.csv"));
    app->file_dialog.answers = {xlsx, csv};
    trigger(*main, "ExportGridItem");
    trigger(*main, "ExportGridItem");

    QCOMPARE(app->message_box.shown.size(), 2);
    const QString told = app->message_box.shown.first().text;
    QVERIFY(told.startsWith(QStringLiteral("表格已导出到 %1").arg(xlsx)));
    const QList<QStringList> rows = rows_of(read_back(xlsx));
    QCOMPARE(rows.size(), 4);
    const QString cell = rows.at(2).at(6);
    if (cut) {
        QVERIFY2(told.contains(QStringLiteral("第 2 行  A,B-2  引号\"标题\"测试")),
                 qPrintable(told));
        QVERIFY(told.contains(QStringLiteral("CSV")));
        QCOMPARE(app->message_box.shown.first().style, MB_ICONWARNING);
        QVERIFY(cell.endsWith(xlsx_cut_note()));
        QVERIFY(cell.size() <= kXlsxCellMaxChars);
        const QString kept = cell.chopped(xlsx_cut_note().size());
        QVERIFY(kept.size() >= kXlsxCellMaxChars - xlsx_cut_note().size() - 1);
        QVERIFY(body.startsWith(kept));
    } else {
        QCOMPARE(told, QStringLiteral("表格已导出到 %1").arg(xlsx));
        QCOMPARE(cell, body);
    }
    // The other documents as they are.
    QCOMPARE(rows.at(1).at(6),
             QString::fromUtf8(docs[0].body).replace(QLatin1String("\r\n"), QLatin1String("\n")));
    // The CSV file holds the body whole.
    QCOMPARE(app->message_box.shown.at(1).text, QStringLiteral("表格已导出到 %1").arg(csv));
    QCOMPARE(rows_of(read_back(csv)).at(2).at(6), body);
}

void TestExport::listing_output_as_from_a_full_copy_data() {
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("gap"); // a record deleted for good first, leaving a gap
    QTest::newRow("csv") << "grid.csv" << false;
    QTest::newRow("xlsx") << "grid.xlsx" << false;
    QTest::newRow("ledger") << "ledger.pdf" << false;
    QTest::newRow("csv, positions with a gap") << "grid.csv" << true;
    QTest::newRow("ledger, positions with a gap") << "ledger.pdf" << true;
}

// The listing's export and its ledger are what they were when the listing copied every body
// into the extract and the grid showed the extract: that grid is made here beside the
// listing's own, over such a copy, and both write the same file (a workbook, which carries
// the time it was made, the same cells).
void TestExport::listing_output_as_from_a_full_copy() {
    QFETCH(QString, output);
    QFETCH(bool, gap);
    make_register(app->ctx, {});
    QList<FullDoc> docs = awkward_docs();
    docs.append(docs.first());
    docs.last().body = QByteArray("第一行很长").repeated(30) + "\n第二行\r\n第三行";
    for (const FullDoc& doc : docs)
        add_full_document(app->ctx.db, doc);
    if (gap) {
        app->ctx.db.go_to_record(2);
        QVERIFY(app->ctx.db.delete_and_purge());
        docs.removeAt(1);
    }
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    update_print_menu(*main, app->ctx);

    const bool ledger = output.endsWith(QLatin1String(".pdf"));
    auto write = [&](const QString& name) {
        const QString path = app->path(name);
        if (ledger) {
            print_previews_to(*app, path);
            trigger(*main, "PrintTextItem");
        } else {
            app->file_dialog.answers = {path};
            trigger(*main, "ExportGridItem");
        }
        return path;
    };
    const QString listed = write(QStringLiteral("listed-") + output);
    RecordDatabase& db = app->ctx.db;
    QVERIFY(db.copy_records_to(QStringLiteral("full.zfq"), {}, listing_field_names(true),
                               RecordDatabase::CopyMode::Scratch));
    QStringList titles;
    for (int column = 0; column < main->listing_model().columnCount(); ++column)
        titles.append(main->listing_model().headerData(column, Qt::Horizontal).toString());
    // The copy, numbered 1..n afresh and holding nothing but the listed fields, in the grid.
    QVERIFY(db.open_database(QStringLiteral("full.zfq")));
    QVERIFY(main->listing_model().show_records(db, listing_field_names(true), titles));
    db.set_current_database(QStringLiteral("xdgj"));
    const QString copied = write(QStringLiteral("copied-") + output);

    if (ledger) {
        QCOMPARE(pdf_pages(listed), pdf_pages(copied));
        const QString text = pdf_text(listed);
        QVERIFY(text.contains(QStringLiteral("第一行很长")));
        QCOMPARE(text, pdf_text(copied));
    } else if (output.endsWith(QLatin1String(".csv"))) {
        const QByteArray bytes = file_bytes(listed);
        QVERIFY(bytes.contains("第二行\r\n第三行"));
        QCOMPARE(bytes, file_bytes(copied));
    } else {
        const QJsonObject read = read_back(listed);
        QCOMPARE(rows_of(read).size(), docs.size() + 1);
        QCOMPARE(rows_of(read).last().last(),
                 QString::fromUtf8(docs.last().body)
                     .replace(QLatin1String("\r\n"), QLatin1String("\n")));
        QCOMPARE(read, read_back(copied));
    }
}

int run_export_tests(int argc, char** argv) {
    TestExport test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_export.moc"
