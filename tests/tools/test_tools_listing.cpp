#include "ToolsFixture.h"

#include "core/platform/Values.h"
#include "core/tools/ListingModel.h"
#include "gui/tools/TextSearchWindow.h"
#include "gui/widgets/PictureBox.h"
#include "support/MainWindowParts.h"
#include "ui_TextSearchWindow.h"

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

} // namespace

// 列出清单 and 特别查找: the extract, the grid's rows and headings, its place over the window.
class TestListing : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void listing_shows_every_document();
    void listing_of_an_empty_register();
    void second_listing_shows_a_new_document();
    void rows_are_read_across_blocks();
    void search_lists_matching_bodies_data();
    void search_lists_matching_bodies();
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
    QVERIFY(QFile::exists(app->path(QStringLiteral("qd.edt"))));
}

void TestListing::listing_of_an_empty_register() {
    make_register(app->ctx, {});
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    QCOMPARE(headings(*grid_model(*main)), kHeadings);
    QCOMPARE(grid_model(*main)->rowCount(), 0);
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

void TestListing::rows_are_read_across_blocks() {
    // Seven distinct documents, doubled until the listing spans more blocks than are cached;
    // record r then holds document r % 7, so a row read from the wrong block shows.
    QList<Doc> seed;
    for (int i = 1; i <= 7; ++i)
        seed.append({QStringLiteral("文件%1").arg(i), QString::number(i), {}, {}});
    make_register(app->ctx, seed);
    RecordDatabase& db = app->ctx.db;
    while (db.record_count() <= ListingModel::BLOCK_ROWS * (ListingModel::CACHED_BLOCKS + 1)) {
        QVERIFY(db.copy_records_to(QStringLiteral("seed.zfq")));
        QVERIFY(db.open_database(QStringLiteral("seed.zfq")));
        db.set_current_database(QStringLiteral("xdgj"));
        QVERIFY(db.append_records_from(QStringLiteral("seed")));
        db.close_database(QStringLiteral("seed"));
    }
    const int count = db.record_count();
    auto main = make_main_window(app->ctx);
    trigger(*main, "ListAllItem");
    ListingModel* model = grid_model(*main);
    QCOMPARE(model->rowCount(), count);
    // Forwards over every block, then back to the first ones after they left the cache.
    for (int row : {0, ListingModel::BLOCK_ROWS - 1, ListingModel::BLOCK_ROWS, count - 1, 1,
                    2 * ListingModel::BLOCK_ROWS + 3}) {
        for (int r = 0; r < count; r += ListingModel::BLOCK_ROWS)
            model->index(r, 1).data();
        QCOMPARE(model->index(row, 1).data().toString(), QString::number(row % 7 + 1));
    }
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
