#include "ToolsFixture.h"

#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "core/tools/ListingModel.h"
#include "gui/tools/Listing.h"
#include "gui/tools/TextSearchWindow.h"
#include "gui/widgets/PictureBox.h"
#include "support/MainWindowParts.h"
#include "ui_TextSearchWindow.h"

#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

using namespace korvane;
using namespace korvane::test;

namespace {

const QStringList kHeadings = {QStringLiteral("文  件  名"),    QStringLiteral("文  件  号"),
                               QStringLiteral("主      送"),    QStringLiteral("主  题  词"),
                               QStringLiteral("发  文  人"),    QStringLiteral("发 文 时 间"),
                               QStringLiteral("原          文")};

const QDateTime kIssued(QDate(2002, 1, 1), QTime(0, 0));

QList<Doc> three_docs() {
    return {{QStringLiteral("关于市政府会议的通知"), QStringLiteral("府发1号"),
             QByteArray("市政府决定召开会议。\r\n第二行"), kIssued},
            {QStringLiteral("ABC项目报告"), QStringLiteral("府发2号"),
             QByteArray("Report on the ABC project"), kIssued.addDays(1)},
            {QStringLiteral("无正文"), QStringLiteral("府发3号"), QByteArray(), QDateTime()}};
}

ListingModel* grid_model(MainWindow& main) {
    return qobject_cast<ListingModel*>(listing_grid(main)->model());
}

// Puts another file in the register's place, its records numbered from 1 again: the
// register without its first document, so that each stored id now names the next one.
void replace_without_the_first(const TestApp& app, RecordDatabase& db) {
    const QString other = app.path(QStringLiteral("other.zfq"));
    QVERIFY(db.copy_records_to(other, [&db] { return db.record_number() > 1; }));
    db.close_database(QStringLiteral("xdgj"));
    for (const QString& suffix : {QStringLiteral(".zfq"), QStringLiteral(".edt")}) {
        const QString target = app.path(QStringLiteral("xdgj") + suffix);
        QVERIFY(QFile::remove(target));
        QVERIFY(QFile::rename(app.path(QStringLiteral("other") + suffix), target));
    }
    QVERIFY(db.open_database(app.path(QStringLiteral("xdgj.zfq"))));
}

QStringList headings(const ListingModel& model) {
    QStringList result;
    for (int column = 0; column < model.columnCount(); ++column)
        result.append(model.headerData(column, Qt::Horizontal).toString());
    return result;
}

QStringList column(const ListingModel& model, int column) {
    QStringList result;
    for (int row = 0; row < model.rowCount(); ++row)
        result.append(model.index(row, column).data().toString());
    return result;
}

// Every cell as the grid shows it, and every value as an export reads it, row by row.
struct GridContents {
    QList<QStringList> shown;
    QList<QList<QVariant>> stored;
};

GridContents contents(const ListingModel& model) {
    GridContents result;
    for (int row = 0; row < model.rowCount(); ++row) {
        QStringList shown;
        QList<QVariant> stored;
        for (int column = 0; column < model.columnCount(); ++column) {
            shown.append(model.index(row, column).data().toString());
            stored.append(model.value(row + 1, column + 1));
        }
        result.shown.append(shown);
        result.stored.append(stored);
    }
    return result;
}

// The same from a copy of the records, read back record by record through the engine's
// cursor, without the grid.
GridContents contents_of_copy(const QString& file) {
    GridContents result;
    RecordDatabase copy;
    if (!copy.open_database(file))
        return result;
    for (copy.go_first(); !copy.at_end(); copy.skip_records()) {
        QStringList shown;
        QList<QVariant> stored;
        for (int no = 1; no <= copy.field_count(); ++no) {
            stored.append(copy.read_field(no));
            shown.append(ListingModel::cell_text(stored.last()));
        }
        result.shown.append(shown);
        result.stored.append(stored);
    }
    return result;
}

// Documents whose body column is easy to get wrong: a first line alone, CRLF and LF line
// breaks, an empty first line, a first line longer than the grid shows, no body at all.
QList<Doc> body_docs() {
    return {{QStringLiteral("一行"), QStringLiteral("1"), QByteArray("只有一行。"), kIssued},
            {QStringLiteral("多行"), QStringLiteral("2"), QByteArray("第一行\r\n第二行\r\n第三行"),
             kIssued.addDays(1)},
            {QStringLiteral("换行"), QStringLiteral("3"), QByteArray("first\nsecond"), {}},
            {QStringLiteral("空首行"), QStringLiteral("4"), QByteArray("\r\n正文在第二行"), {}},
            {QStringLiteral("长行"), QStringLiteral("5"),
             QStringLiteral("很长的一行").repeated(40).toUtf8() + "\nx", kIssued},
            {QStringLiteral("无正文"), QStringLiteral("6"), QByteArray(), {}},
            {QStringLiteral("末件"), QStringLiteral("7"), QByteArray("末件正文"), kIssued}};
}

} // namespace

// 列出清单 and 特别查找: the grid's rows and headings, read from the register, its place over
// the window.
class TestListing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void listing_shows_every_document();
    void listing_of_an_empty_register();
    void cells_are_painted_within_their_columns();
    void second_listing_shows_a_new_document();
    void rows_are_read_across_blocks_data();
    void rows_are_read_across_blocks();
    void listing_shows_what_a_full_copy_showed_data();
    void listing_shows_what_a_full_copy_showed();
    void grid_never_shows_another_records_body_data();
    void grid_never_shows_another_records_body();
    void search_lists_matching_bodies_data();
    void search_lists_matching_bodies();
    void search_rows_follow_the_register_data();
    void search_rows_follow_the_register();
    void search_closed_by_its_close_box_lists_nothing();

private:
    std::unique_ptr<TestApp> app;
};

void TestListing::listing_shows_every_document() {
    make_register(app->ctx, three_docs());
    app->ctx.db.go_to_record(3);
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");

    ListingModel* model = grid_model(*main);
    QVERIFY(model);
    QCOMPARE(headings(*model), kHeadings);
    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(column(*model, 0),
             (QStringList{QStringLiteral("关于市政府会议的通知"), QStringLiteral("ABC项目报告"),
                          QStringLiteral("无正文")}));
    QCOMPARE(column(*model, 5),
             (QStringList{value_text(kIssued), value_text(kIssued.addDays(1)), QString()}));
    // The body column shows readable text: its first line.
    QCOMPARE(column(*model, 6),
             (QStringList{QStringLiteral("市政府决定召开会议。"),
                          QStringLiteral("Report on the ABC project"), QString()}));

    QTableView* grid = listing_grid(*main);
    QVERIFY(grid->isVisible());
    QCOMPARE(grid->geometry(), QRect(1, 1, 784, 521));
    QVERIFY(!scan_picture(*main)->isVisible());
    QVERIFY(!body_text_box(*main)->isVisible());
    QCOMPARE(app->ctx.db.record_number(), 1);
    // The rows come from the register itself: no extract is written for them.
    QVERIFY(!QFile::exists(app->path(QStringLiteral("qd.zfq"))));
    QVERIFY(!QFile::exists(app->path(QStringLiteral("qd.edt"))));
}

void TestListing::listing_of_an_empty_register() {
    make_register(app->ctx, {});
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    QCOMPARE(headings(*grid_model(*main)), kHeadings);
    QCOMPARE(grid_model(*main)->rowCount(), 0);
}

namespace {

// Pixels of cell (row, column) whose colour is close to colour.
int pixels_like(const QImage& image, const QRect& cell, const QColor& colour) {
    int found = 0;
    for (int y = cell.top() + 1; y < cell.bottom(); ++y) {
        for (int x = cell.left() + 1; x < cell.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                    std::abs(pixel.blue() - colour.blue()) <
                60)
                ++found;
        }
    }
    return found;
}

} // namespace

// A title too long for its column is cut inside it, never painted over the next one, and
// the selected row's text takes the selection's colour.
void TestListing::cells_are_painted_within_their_columns() {
    make_register(app->ctx, {{QString(40, QChar(0x6587)), QString(), {}, {}},
                             {QStringLiteral("短"), QString(), {}, {}}});
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    auto* grid = main->findChild<QTableView*>(QStringLiteral("ListingGrid"));
    grid->selectRow(1);
    const QImage image = grid->viewport()->grab().toImage();
    const QPalette palette = grid->palette();
    auto cell = [&](int row, int column) {
        return grid->visualRect(grid->model()->index(row, column));
    };
    const QColor text = palette.color(QPalette::Text);
    QVERIFY(pixels_like(image, cell(0, 0), text) > 100);
    QCOMPARE(pixels_like(image, cell(0, 1), text), 0);
    const QColor chosen = palette.color(QPalette::Inactive, QPalette::HighlightedText);
    QVERIFY(pixels_like(image, cell(1, 0), palette.color(QPalette::Inactive, QPalette::Highlight)) >
            0);
    QVERIFY(pixels_like(image, cell(1, 0), chosen) > 0);
    QCOMPARE(pixels_like(image, cell(1, 0), text), 0);
}

void TestListing::second_listing_shows_a_new_document() {
    make_register(app->ctx, three_docs());
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    QCOMPARE(grid_model(*main)->index(0, 1).data().toString(), QStringLiteral("府发1号"));

    add_document(app->ctx.db, {QStringLiteral("新文件"), QStringLiteral("府发4号"), {}, {}});
    trigger(*main, "ListAllItem");
    QCOMPARE(grid_model(*main)->rowCount(), 4);
    QCOMPARE(grid_model(*main)->index(3, 1).data().toString(), QStringLiteral("府发4号"));
}

void TestListing::rows_are_read_across_blocks_data() {
    QTest::addColumn<QList<int>>("purged"); // records deleted for good before the listing
    QTest::newRow("positions 1..count") << QList<int>{};
    QTest::newRow("positions with gaps")
        << QList<int>{ListingModel::kBlockRows * 2, ListingModel::kBlockRows, 3};
}

void TestListing::rows_are_read_across_blocks() {
    QFETCH(QList<int>, purged);
    // Seven distinct documents, doubled until the listing spans more blocks than are cached;
    // record r then holds document r % 7, so a row read from the wrong block shows.
    QList<Doc> seed;
    for (int i = 1; i <= 7; ++i)
        seed.append({QStringLiteral("文件%1").arg(i), QString::number(i), {}, {}});
    make_register(app->ctx, seed);
    RecordDatabase& db = app->ctx.db;
    while (db.record_count() <= ListingModel::kBlockRows * (ListingModel::kCachedBlocks + 1)) {
        QVERIFY(db.copy_records_to(QStringLiteral("seed.zfq")));
        QVERIFY(db.open_database(QStringLiteral("seed.zfq")));
        db.set_current_database(QStringLiteral("xdgj"));
        QVERIFY(db.append_records_from(QStringLiteral("seed")));
        db.close_database(QStringLiteral("seed"));
    }
    for (int record : purged) {
        db.go_to_record(record);
        QVERIFY(db.delete_and_purge());
    }
    const int count = db.record_count();
    QStringList numbers; // by rank, as the register numbers its records now
    for (int record = 1; record <= count; ++record) {
        db.go_to_record(record);
        numbers.append(db.read_text(reg::NUMBER));
    }
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    ListingModel* model = grid_model(*main);
    QCOMPARE(model->rowCount(), count);
    // Forwards over every block, then back to the first ones after they left the cache.
    for (int row : {0, ListingModel::kBlockRows - 1, ListingModel::kBlockRows, count - 1, 1,
                    2 * ListingModel::kBlockRows + 3}) {
        for (int r = 0; r < count; r += ListingModel::kBlockRows)
            model->index(r, 1).data();
        QCOMPARE(model->index(row, 1).data().toString(), numbers.at(row));
        QCOMPARE(model->value(row + 1, 2).toString(), numbers.at(row));
    }
}

void TestListing::listing_shows_what_a_full_copy_showed_data() {
    QTest::addColumn<int>("marked"); // a record marked deleted and kept, 0 for none
    QTest::addColumn<int>("purged"); // a record deleted for good, leaving a gap, 0 for none
    QTest::newRow("plain register") << 0 << 0;
    QTest::newRow("a record marked deleted") << 3 << 0;
    QTest::newRow("positions with a gap") << 0 << 2;
    QTest::newRow("marked and a gap") << 6 << 4;
}

// The grid, and what an export reads from it, hold what they held when the listing copied
// every record with its body into the extract and the grid read the extract alone: that is
// the copy made here beside the listing and read back without the grid.
void TestListing::listing_shows_what_a_full_copy_showed() {
    QFETCH(int, marked);
    QFETCH(int, purged);
    make_register(app->ctx, body_docs());
    RecordDatabase& db = app->ctx.db;
    if (purged) {
        db.go_to_record(purged);
        QVERIFY(db.delete_and_purge());
    }
    if (marked) {
        db.go_to_record(marked);
        QVERIFY(db.delete_record());
    }
    db.go_to_record(4);
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    ListingModel* model = grid_model(*main);
    QVERIFY(model);
    QCOMPARE(db.record_number(), 1);
    QCOMPARE(headings(*model), kHeadings);
    QCOMPARE(model->rowCount(), db.record_count());

    QVERIFY(db.copy_records_to(QStringLiteral("full.zfq"), {}, listing_field_names(true),
                               RecordDatabase::CopyMode::Scratch));
    const GridContents expected = contents_of_copy(QStringLiteral("full.zfq"));
    QCOMPARE(expected.shown.size(), db.record_count());
    const GridContents listed = contents(*model);
    QCOMPARE(listed.shown, expected.shown);
    QCOMPARE(listed.stored, expected.stored);
    // The copy is read back as the register holds the bodies, first lines in the grid.
    for (int row = 0; row < model->rowCount(); ++row) {
        db.go_to_record(row + 1);
        QCOMPARE(listed.stored.at(row).at(6), QVariant(db.read_bytes(reg::BODY)));
        QCOMPARE(listed.shown.at(row).at(6), ListingModel::cell_text(db.read_bytes(reg::BODY)));
    }
}

void TestListing::grid_never_shows_another_records_body_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("numbers"); // the document number each row shows afterwards
    const QStringList all = {"1", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("the first record deleted")
        << "delete" << QStringList{"", "2", "3", "4", "5", "6", "7"};
    QTest::newRow("a record marked deleted") << "mark" << all;
    QTest::newRow("a body changed") << "modify" << all;
    QTest::newRow("a record added") << "add" << all;
    QTest::newRow("the last record deleted and one added in its place")
        << "replace last" << QStringList{"1", "2", "3", "4", "5", "6", ""};
    QTest::newRow("the register replaced by one numbered otherwise")
        << "replace" << QStringList(7, QString());
}

// The register changes after the listing (the windows that change it hide the grid, but the
// rows stay behind it and a later listing replaces them): a row then shows its own record as
// it is now, or nothing once that record is gone; never another record, and the rows read
// before the change are not shown as they were.
void TestListing::grid_never_shows_another_records_body() {
    QFETCH(QString, change);
    QFETCH(QStringList, numbers);
    const QList<Doc> docs = body_docs();
    make_register(app->ctx, docs);
    RecordDatabase& db = app->ctx.db;
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    ListingModel* model = grid_model(*main);
    for (int row = 0; row < 4; ++row) // rows read before the change, and cached
        model->index(row, 6).data();

    const QByteArray changed_body("改过的正文");
    if (change == QLatin1String("delete")) {
        db.go_to_record(1);
        QVERIFY(db.delete_and_purge());
    } else if (change == QLatin1String("modify")) {
        db.go_to_record(6);
        QList<QVariant> values(reg::FIELD_COUNT);
        values[reg::BODY - 1] = changed_body;
        QVERIFY(db.modify_record(values));
    } else if (change == QLatin1String("mark")) {
        db.go_to_record(2);
        QVERIFY(db.delete_record());
    } else if (change == QLatin1String("add")) {
        add_document(db, {QStringLiteral("新件"), QStringLiteral("8"), changed_body, kIssued});
    } else if (change == QLatin1String("replace last")) {
        // The new record is stored where the deleted one was.
        db.go_to_record(7);
        QVERIFY(db.delete_and_purge());
        add_document(db, {QStringLiteral("新件"), QStringLiteral("8"), changed_body, kIssued});
    } else {
        replace_without_the_first(*app, db);
        if (QTest::currentTestFailed())
            return;
    }

    QCOMPARE(model->rowCount(), docs.size());
    // Read again past the cache too: every row from the files.
    ListingModel fresh;
    QVERIFY(fresh.show_listed(db, model->listed(), listing_field_names(true), kHeadings));
    for (const ListingModel* rows : {model, &fresh}) {
        for (int row = 0; row < docs.size(); ++row) {
            const Doc& doc = docs.at(row);
            QCOMPARE(rows->index(row, 1).data().toString(), numbers.at(row));
            QCOMPARE(rows->value(row + 1, 2).toString(), numbers.at(row));
            const QString shown = rows->index(row, 6).data().toString();
            const QByteArray stored = rows->value(row + 1, 7).toByteArray();
            QVERIFY2(shown.isEmpty() || shown == ListingModel::cell_text(doc.body) ||
                         (row == 5 && shown == QString::fromUtf8(changed_body)),
                     qPrintable(QStringLiteral("row %1 shows %2").arg(row + 1).arg(shown)));
            QVERIFY2(
                stored.isEmpty() || stored == doc.body || (row == 5 && stored == changed_body),
                qPrintable(
                    QStringLiteral("row %1 holds %2").arg(row + 1).arg(QString::fromUtf8(stored))));
        }
    }
    if (change == QLatin1String("modify")) { // the same record: the body it has now
        QCOMPARE(fresh.value(6, 7).toByteArray(), changed_body);
        QCOMPARE(model->index(5, 6).data().toString(), QString::fromUtf8(changed_body));
    }
    if (change == QLatin1String("delete"))
        QCOMPARE(fresh.value(1, 7).toByteArray(), QByteArray());
}

void TestListing::search_lists_matching_bodies_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<QStringList>("numbers");
    QTest::newRow("two characters") << QStringLiteral("政府") << QStringList{"府发1号"};
    QTest::newRow("characters not adjacent") << QStringLiteral("市府") << QStringList{};
    QTest::newRow("ASCII case") << QStringLiteral("abc") << QStringList{"府发2号"};
    QTest::newRow("spaces around") << QStringLiteral(" 政府  ") << QStringList{"府发1号"};
    QTest::newRow("single ASCII letter") << QStringLiteral("E") << QStringList{"府发2号"};
    QTest::newRow("empty") << QString() << QStringList{};
    QTest::newRow("blank") << QStringLiteral("   ") << QStringList{};
}

void TestListing::search_lists_matching_bodies() {
    QFETCH(QString, keyword);
    QFETCH(QStringList, numbers);
    make_register(app->ctx, three_docs());
    app->ctx.db.go_to_record(2);
    auto main = make_main_window(app->ctx);
    app->drive_modal = [&keyword](QDialog& dialog) {
        auto& window = dynamic_cast<TextSearchWindow&>(dialog);
        window.ui().KeywordBox->setText(keyword);
        window.ui().TryButton->click();
        QVERIFY(!window.isVisible());
    };
    trigger(*main, "SpecialSearchItem");

    QCOMPARE(app->modal_opened, QStringList{QStringLiteral("TextSearchWindow")});
    ListingModel* model = grid_model(*main);
    QVERIFY(model);
    QCOMPARE(headings(*model), kHeadings.mid(0, 6));
    QCOMPARE(column(*model, 1), numbers);
    QCOMPARE(listing_grid(*main)->geometry(), QRect(1, 1, 774, 531));
    QVERIFY(listing_grid(*main)->isVisible());
    QVERIFY(!scan_picture(*main)->isVisible());
    QCOMPARE(app->ctx.db.record_number(), 2);
    QVERIFY(app->message_box.shown.isEmpty());
}

void TestListing::search_rows_follow_the_register_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("numbers"); // the document number each row shows afterwards
    QTest::newRow("nothing changed") << "" << QStringList{"1", "3", "4"};
    QTest::newRow("a hit deleted") << "delete 3" << QStringList{"1", "", "4"};
    QTest::newRow("a record between the hits deleted") << "delete 2" << QStringList{"1", "3", "4"};
    QTest::newRow("a hit changed to match no more") << "modify" << QStringList{"1", "3", "4改"};
    QTest::newRow("a matching record added") << "add" << QStringList{"1", "3", "4"};
    QTest::newRow("the last hit deleted and a matching one added in its place")
        << "replace last" << QStringList{"1", "3", ""};
    QTest::newRow("the register replaced by one numbered otherwise")
        << "replace" << QStringList(3, QString());
}

// The search's rows are read from the register as the full listing's are: after a change a
// row shows its own record as the register holds it now, or nothing once that record is
// gone (and no row at all once the register is replaced); what was found stays the rows.
void TestListing::search_rows_follow_the_register() {
    QFETCH(QString, change);
    QFETCH(QStringList, numbers);
    make_register(app->ctx,
                  {{QStringLiteral("甲"), QStringLiteral("1"), QByteArray("通知正文一"), {}},
                   {QStringLiteral("乙"), QStringLiteral("2"), QByteArray("无关"), {}},
                   {QStringLiteral("丙"), QStringLiteral("3"), QByteArray("正文三"), {}},
                   {QStringLiteral("丁"), QStringLiteral("4"), QByteArray("另一份正文"), {}}});
    RecordDatabase& db = app->ctx.db;
    auto main = make_main_window(app->ctx);
    show_body_search(*main, app->ctx, QStringLiteral("正文"));
    ListingModel* model = grid_model(*main);
    QCOMPARE(column(*model, 1), (QStringList{"1", "3", "4"})); // read now, and cached

    const Doc added{QStringLiteral("新件"), QStringLiteral("5"), QByteArray("新的正文"), {}};
    if (change.startsWith(QLatin1String("delete"))) {
        db.go_to_record(change.back().digitValue());
        QVERIFY(db.delete_and_purge());
    } else if (change == QLatin1String("modify")) {
        db.go_to_record(4);
        QList<QVariant> values(reg::FIELD_COUNT);
        values[reg::NUMBER - 1] = QStringLiteral("4改");
        values[reg::BODY - 1] = QByteArray("改过了");
        QVERIFY(db.modify_record(values));
    } else if (change == QLatin1String("add")) {
        add_document(db, added);
    } else if (change == QLatin1String("replace last")) {
        db.go_to_record(4);
        QVERIFY(db.delete_and_purge());
        add_document(db, added);
    } else if (change == QLatin1String("replace")) {
        replace_without_the_first(*app, db);
        if (QTest::currentTestFailed())
            return;
    }

    QCOMPARE(model->rowCount(), 3);
    QCOMPARE(column(*model, 1), numbers);
    for (int row = 0; row < 3; ++row) {
        QCOMPARE(model->value(row + 1, 2).toString(), numbers.at(row));
        // A row without its record is empty in every column.
        if (numbers.at(row).isEmpty())
            QCOMPARE(model->index(row, 0).data().toString(), QString());
    }
}

void TestListing::search_closed_by_its_close_box_lists_nothing() {
    make_register(app->ctx, three_docs());
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    app->drive_modal = [](QDialog& dialog) {
        dynamic_cast<TextSearchWindow&>(dialog).ui().KeywordBox->setText(QStringLiteral("政府"));
    };
    trigger(*main, "SpecialSearchItem");
    QCOMPARE(grid_model(*main)->rowCount(), 3);
    QCOMPARE(grid_model(*main)->columnCount(), 7);
    QCOMPARE(listing_grid(*main)->geometry(), QRect(1, 1, 784, 521));
}

int run_listing_tests(int argc, char** argv) {
    TestListing test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tools_listing.moc"
