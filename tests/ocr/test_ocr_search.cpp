#include "../tools/ToolsFixture.h"
#include "core/engine/sqlite/BodyGrams.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/ocr/ScanTextIndex.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/ocr/ScanTextStore.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/Snapshots.h"
#include "core/stores/Stores.h"
#include "core/tools/FloppyTransfer.h"
#include "core/tools/ListingModel.h"
#include "gui/tools/TextSearchWindow.h"
#include "support/MainWindowParts.h"
#include "ui_TextSearchWindow.h"

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>

#include <sqlite3.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Text as the background reader stores it for the scan in slot 2 of record_no (whose
// document_record has a second scan), without reading a page.
void store_scan_text(AppContext& ctx, int record_no, const QString& text) {
    // This moves the current record, so a caller that cares about the position has to set it again
    // afterwards.
    ctx.db.go_to_record(record_no);
    const qint64 id = ctx.db.record_id();
    // The text is saved together with the bytes and size of the scan it belongs to, so they are
    // read from the record itself rather than made up.
    const QByteArray scan = ctx.db.read_bytes(reg::scan_field(2));
    QVERIFY(!scan.isEmpty());
    ctx.db.release_reads(); // as the program does when the background reader asks
    const PairPaths paths = pair_paths(ctx.path(QStringLiteral("xdgj.zfq")));
    SqlConnection connection;
    QVERIFY(connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READWRITE));
    QVERIFY(attach_database(connection, paths.edt, "edt", false));
    QVERIFY(scan_text::ensure_schema(connection));
    QVERIFY(scan_text::save(connection, {id, 2}, scan, scan.size(), scan_text::Recognised, text, {})
                .stored);
}

// The titles the grid shows, or (stored) the values an export or the ledger writes.
QStringList titles(MainWindow& main, bool stored = false) {
    // If the grid holds another kind of model the cast gives null, the loop never runs and the
    // list is empty.
    const auto* model = qobject_cast<ListingModel*>(listing_grid(main)->model());
    QStringList result;
    for (int row = 0; model && row < model->rowCount(); ++row)
        result.append(stored ? model->value(row + 1, 1).toString()
                             : model->index(row, 0).data().toString());
    return result;
}

// The recognised texts of a register pair, by record number ("2/2: text"), and whether its
// index is trusted with nothing left to catch up.
struct StoredText {
    QStringList texts;
    bool indexed = false;
};
StoredText stored_text(const QString& register_file) {
    StoredText stored;
    const PairPaths paths = pair_paths(register_file);
    SqlConnection connection;
    if (!connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READWRITE) ||
        !attach_database(connection, paths.edt, "edt", false) ||
        !register_body_tokenizer(connection.handle()) || !scan_text::has_table(connection))
        return stored;
    SqlStatement rows(connection.handle(),
                      "SELECT (SELECT count(*) FROM main.records r2 WHERE r2.pos <= r.pos),"
                      " t.slot, t.text FROM edt.scan_text t JOIN main.records r ON r.id = t.id"
                      " ORDER BY r.pos, t.slot");
    while (rows.next_row())
        stored.texts.append(QStringLiteral("%1/%2: %3")
                                .arg(rows.column_int(0))
                                .arg(rows.column_int(1))
                                .arg(rows.column_text(2)));
    rows.finalize();
    qint64 stale = -1;
    stored.indexed = scan_text::index_trusted(connection) &&
                     single_int(connection, "SELECT count(*) FROM edt.scan_index_stale", stale) &&
                     stale == 0 && scan_text::index_agrees(connection);
    return stored;
}

} // namespace

// 特别查找 over bodies and the text read from scans: the grid lists both, in record order,
// the titles of documents found only in a scan marked; 只查正文 leaves scans out.
class TestOcrSearch : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }
    void search_finds_scan_text_data();
    void search_finds_scan_text();
    void copies_keep_scan_text_data();
    void copies_keep_scan_text();

private:
    std::unique_ptr<TestApp> app;
};

void TestOcrSearch::search_finds_scan_text_data() {
    QTest::addColumn<QString>("keyword");
    QTest::addColumn<bool>("bodies_only");
    QTest::addColumn<QStringList>("titles");
    // Record 2 has the keywords only in its scan text, so its expected title carries the marker in
    // front.
    const QString marked = scan_hit_marker() + QStringLiteral("扫描的来函");
    QTest::newRow("body and scan")
        << QStringLiteral("档案") << false << QStringList{QStringLiteral("正文提到档案"), marked};
    QTest::newRow("bodies only") << QStringLiteral("档案") << true
                                 << QStringList{QStringLiteral("正文提到档案")};
    QTest::newRow("scan only, Latin case")
        << QStringLiteral("ARCHIVE") << false << QStringList{marked};
    // Record 3 holds the word in its body as well as in its scan; the body hit decides, and the
    // title stays plain.
    QTest::newRow("in body and scan: not marked")
        << QStringLiteral("通知") << false << QStringList{QStringLiteral("通知正文")};
    QTest::newRow("nowhere") << QStringLiteral("市府") << false << QStringList{};
}

void TestOcrSearch::search_finds_scan_text() {
    QFETCH(QString, keyword);
    QFETCH(bool, bodies_only);
    QFETCH(QStringList, titles);
    make_register(
        app->ctx,
        {{QStringLiteral("正文提到档案"), QStringLiteral("1号"), QByteArray("加强档案管理"), {}},
         {QStringLiteral("扫描的来函"), QStringLiteral("2号"), QByteArray("no body words"), {}},
         {QStringLiteral("通知正文"), QStringLiteral("3号"), QByteArray("一份通知"), {}}});
    store_scan_text(app->ctx, 2, QStringLiteral("关于档案工作的来函\narchive of 2026"));
    store_scan_text(app->ctx, 3, QStringLiteral("会议通知"));
    app->ctx.db.go_to_record(1);
    auto main = make_main_window(app->ctx);
    app->drive_modal = [&](QDialog& dialog) {
        auto& window = dynamic_cast<TextSearchWindow&>(dialog);
        QCOMPARE(window.ui().BodiesOnlyBox->text(), QStringLiteral("只查正文"));
        QVERIFY(!window.ui().BodiesOnlyBox->isChecked());
        window.ui().KeywordBox->setText(keyword);
        window.ui().BodiesOnlyBox->setChecked(bodies_only);
        window.ui().TryButton->click();
    };
    trigger(*main, "SpecialSearchItem");
    QCOMPARE(::titles(*main), titles);
    // An export and the ledger write the title alone, without the grid's marker.
    QStringList stored = titles;
    for (QString& title : stored)
        title.remove(scan_hit_marker());
    QCOMPARE(::titles(*main, true), stored);
    QCOMPARE(app->ctx.db.record_number(), 1);
}

void TestOcrSearch::copies_keep_scan_text_data() {
    QTest::addColumn<bool>("restore"); // a snapshot restored, or the backup folder's copy
    QTest::newRow("snapshot restored") << true;
    QTest::newRow("backup folder, out and back") << false;
}

// The text read from scans goes with the register wherever the register is copied: into the
// backup folder and back, into the "恢复前" copy and back from a snapshot; a scan is never
// read twice, and 特别查找 finds it in scans at once.
void TestOcrSearch::copies_keep_scan_text() {
    QFETCH(bool, restore);
    make_register(
        app->ctx,
        {{QStringLiteral("先删的"), QStringLiteral("0号"), QByteArray("无"), {}},
         {QStringLiteral("正文提到档案"), QStringLiteral("1号"), QByteArray("加强档案管理"), {}},
         {QStringLiteral("扫描的来函"), QStringLiteral("2号"), QByteArray("no body words"), {}},
         {QStringLiteral("通知正文"), QStringLiteral("3号"), QByteArray("一份通知"), {}}});
    // Record ids no longer follow the numbers: a copy numbers its records afresh.
    app->ctx.db.go_to_record(1);
    QVERIFY(app->ctx.db.delete_and_purge());
    store_scan_text(app->ctx, 2, QStringLiteral("关于档案工作的来函"));
    store_scan_text(app->ctx, 3, QStringLiteral("会议通知"));
    const QStringList texts = {QStringLiteral("2/2: 关于档案工作的来函"),
                               QStringLiteral("3/2: 会议通知")};
    QCOMPARE(stored_text(app->path(QStringLiteral("xdgj.zfq"))).texts, texts);

    const QDateTime day(QDate(2026, 12, 13), QTime(9, 0));
    const QString floppy = app->path(QStringLiteral("floppy"));
    if (restore) {
        QVERIFY(take_daily_snapshot(day));
        app->ctx.db.go_to_record(3);
        QVERIFY(app->ctx.db.delete_and_purge()); // a day's work that the restore undoes
        const RestoreOutcome restored = restore_snapshot(
            app->ctx.db, app->path(QStringLiteral("2026年12月13日")), day.addDays(1), nullptr);
        QVERIFY2(restored, qPrintable(restored.problem()));
        // The register as it was before the restore kept its text too.
        const StoredText kept =
            stored_text(QDir(app->path(restored.kept_folder)).filePath(QStringLiteral("xdgj.zfq")));
        QCOMPARE(kept.texts, QStringList{texts.first()});
        QVERIFY(kept.indexed);
    } else {
        QVERIFY(QDir().mkpath(floppy));
        const Outcome exported = export_register(app->ctx.db, floppy);
        QVERIFY2(exported, qPrintable(exported.problem()));
        const StoredText on_floppy = stored_text(QDir(floppy).filePath(QStringLiteral("xdgj.zfq")));
        QCOMPARE(on_floppy.texts, texts);
        QVERIFY(on_floppy.indexed);
        const Outcome imported = import_register(app->ctx.db, floppy, nullptr);
        QVERIFY2(imported, qPrintable(imported.problem()));
    }
    const StoredText back = stored_text(app->path(QStringLiteral("xdgj.zfq")));
    QCOMPARE(back.texts, texts);
    QVERIFY(back.indexed);

    // Found in the scan at once, through the index, without a page being read again.
    app->ctx.db.go_to_record(1);
    auto main = make_main_window(app->ctx);
    app->drive_modal = [&](QDialog& dialog) {
        auto& window = dynamic_cast<TextSearchWindow&>(dialog);
        window.ui().KeywordBox->setText(QStringLiteral("档案"));
        window.ui().TryButton->click();
    };
    trigger(*main, "SpecialSearchItem");
    QCOMPARE(::titles(*main), (QStringList{QStringLiteral("正文提到档案"),
                                           scan_hit_marker() + QStringLiteral("扫描的来函")}));
}

QTEST_MAIN(TestOcrSearch)
#include "test_ocr_search.moc"
