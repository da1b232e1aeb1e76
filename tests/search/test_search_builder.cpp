#include "ToolsFixture.h"

#include "core/tools/ListingModel.h"
#include "gui/tools/BodyIndexBuilder.h"
#include "gui/tools/Listing.h"

#include <QStatusBar>
#include <QTest>

#include <sqlite3.h>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString REGISTER = QStringLiteral("xdgj");

// The document numbers the body-text search puts in the grid.
QStringList searched(MainWindow& main, AppContext& ctx, const QString& keyword) {
    show_body_search(main, ctx, keyword);
    QStringList numbers;
    const ListingModel& model = main.listing_model();
    for (int row = 0; row < model.rowCount(); ++row)
        numbers.append(model.data(model.index(row, 1)).toString());
    return numbers;
}

} // namespace

// The main window builds a register's missing body index a step at a time, with its
// progress in the status line; the search answers the same before and after, and a build
// stopped by the end of the program goes on at the next start.
class TestSearchBuilder : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }
    void missing_index_is_built_in_steps_and_resumed();
    void build_goes_on_after_the_file_was_held();
    void damaged_index_is_found_and_built_anew();

private:
    std::unique_ptr<TestApp> app;
};

void TestSearchBuilder::missing_index_is_built_in_steps_and_resumed() {
    make_register(app->ctx, office_docs(QStringLiteral("府"), 250, 1500));
    RecordDatabase& db = app->ctx.db;
    QCOMPARE(db.body_index_percent(REGISTER), 0);
    auto main = make_main_window(app->ctx);
    const QStringList before = searched(*main, app->ctx, QStringLiteral("正文24"));
    QCOMPARE(before.size(), 11); // 24 and 240 to 249

    QStringList shown;
    {
        BodyIndexBuilder builder(db, REGISTER);
        // The program ends right after the first step has shown its progress: the builder
        // goes at once, and what it built stays.
        const auto watched = QObject::connect(main->statusBar(), &QStatusBar::messageChanged,
                                              main.get(), [&shown, &builder](const QString& text) {
                                                  const bool first =
                                                      !text.isEmpty() && shown.isEmpty();
                                                  shown.append(text);
                                                  if (first)
                                                      builder.stop();
                                              });
        builder.start(main.get());
        QTRY_VERIFY(!shown.isEmpty());
        QObject::disconnect(watched);
    }
    QCOMPARE(shown.first(), QStringLiteral("正在建立全文索引 40%"));
    const int stopped_at = db.body_index_percent(REGISTER);
    QVERIFY2(stopped_at > 0 && stopped_at < 100, qPrintable(QString::number(stopped_at)));
    QCOMPARE(searched(*main, app->ctx, QStringLiteral("正文24")), before);

    // The next start goes on from there.
    main.reset();
    db.close_all_databases();
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(db.body_index_percent(REGISTER), stopped_at);
    main = make_main_window(app->ctx);
    shown.clear();
    QObject::connect(main->statusBar(), &QStatusBar::messageChanged, main.get(),
                     [&shown](const QString& text) { shown.append(text); });
    BodyIndexBuilder builder(db, REGISTER);
    builder.start(main.get());
    QTRY_COMPARE(db.body_index_percent(REGISTER), 100);
    QTRY_VERIFY(main->statusBar()->currentMessage().isEmpty());
    QVERIFY(main->statusBar()->isHidden()); // no empty line left at the window's foot
    QVERIFY(!shown.isEmpty() && shown.first().startsWith(QStringLiteral("正在建立全文索引")));
    QVERIFY(db.body_index_agrees(REGISTER));
    QCOMPARE(searched(*main, app->ctx, QStringLiteral("正文24")), before);
    QVERIFY(app->message_box.shown.isEmpty());
}

// Another connection (the recognition of scans, say) holds the ".edt" file while a step
// would write: the step is refused, and the building goes on once the file is free.
void TestSearchBuilder::build_goes_on_after_the_file_was_held() {
    make_register(app->ctx, office_docs(QStringLiteral("府"), 250, 1500));
    RecordDatabase& db = app->ctx.db;
    auto main = make_main_window(app->ctx);
    sqlite3* holder = nullptr;
    QVERIFY(sqlite3_open("xdgj.edt", &holder) == SQLITE_OK);
    QVERIFY(sqlite3_exec(holder, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr) == SQLITE_OK);
    BodyIndexBuilder builder(db, REGISTER);
    builder.start(main.get());
    QTRY_VERIFY2(db.last_error().contains(QStringLiteral("locked")), qPrintable(db.last_error()));
    QCOMPARE(db.body_index_percent(REGISTER), 0);
    sqlite3_exec(holder, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(holder);
    QTRY_COMPARE_WITH_TIMEOUT(db.body_index_percent(REGISTER), 100, 20000);
}

// An index damaged inside (a leaf of its segments gone) but reading back its first and last
// texts: once complete in the session the builder checks it against the bodies, sets it
// aside and builds it anew.
void TestSearchBuilder::damaged_index_is_found_and_built_anew() {
    make_register(app->ctx, office_docs(QStringLiteral("府"), 1000, 3000));
    RecordDatabase& db = app->ctx.db;
    while (db.body_index_percent(REGISTER) < 100)
        QVERIFY(db.build_body_index_step(REGISTER, 1000));
    for (bool more = true; more;)
        QVERIFY(db.tidy_body_index(REGISTER, 1000, more));
    db.close_all_databases();
    sqlite3* other = nullptr;
    QVERIFY(sqlite3_open("xdgj.edt", &other) == SQLITE_OK);
    QVERIFY2(
        sqlite3_exec(other,
                     "DELETE FROM body_index_data WHERE id = (SELECT id FROM body_index_data"
                     " WHERE id >= 1 << 36 ORDER BY id LIMIT 1 OFFSET (SELECT count(*) / 2 FROM"
                     " body_index_data WHERE id >= 1 << 36))",
                     nullptr, nullptr, nullptr) == SQLITE_OK &&
            sqlite3_changes(other) == 1,
        sqlite3_errmsg(other));
    sqlite3_close(other);
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(db.body_index_percent(REGISTER), 100);
    QVERIFY(!db.body_index_agrees(REGISTER));

    auto main = make_main_window(app->ctx);
    BodyIndexBuilder builder(db, REGISTER);
    builder.start(main.get());
    QTRY_VERIFY_WITH_TIMEOUT(
        db.body_index_percent(REGISTER) == 100 && db.body_index_agrees(REGISTER), 20000);
    QVERIFY(app->message_box.shown.isEmpty());
}

QTEST_MAIN(TestSearchBuilder)
#include "test_search_builder.moc"
