/*
 * Runs the grid export against a folder that refuses the new file, for a workbook and a CSV file
 * on a full disk and in a read-only folder. The folder is prepared and given an old export first,
 * then made to refuse writing, and only then does the menu command run. The message box, the old
 * file's bytes and the folder's list of files are compared afterwards. It has a main of its own
 * and runs apart from the other print tests.
 */
#include "PrintFixture.h"

#include "gui/print/PrintCommands.h"
#include "support/Mounts.h"

#include <QApplication>
#include <QDir>
#include <QTest>

#include <optional>

using namespace korvane;
using namespace korvane::test;

// The grid exported where the disk refuses it: the user is told and nothing half-written
// stays, an old file keeps its bytes.
class TestExportFaults : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refused_export_leaves_nothing_half_written_data();
    void refused_export_leaves_nothing_half_written();
};

void TestExportFaults::refused_export_leaves_nothing_half_written_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("name");
    QTest::newRow("full disk, xlsx") << true << "登记簿.xlsx";
    QTest::newRow("full disk, csv") << true << "登记簿.csv";
    QTest::newRow("read-only folder, xlsx") << false << "登记簿.xlsx";
    QTest::newRow("read-only folder, csv") << false << "登记簿.csv";
}

void TestExportFaults::refused_export_leaves_nothing_half_written() {
    QFETCH(bool, full);
    QFETCH(QString, name);
    TestApp app;
    make_register(app.ctx, {});
    // Bodies large enough that the export cannot fit in what a full disk has left.
    for (FullDoc doc : awkward_docs()) {
        // doc is a copy, so the body can grow here. 正文 takes six bytes in UTF-8, which adds
        // 120,000 bytes to each document.
        doc.body += QByteArray("正文").repeated(20'000);
        add_full_document(app.ctx.db, doc);
    }
    auto main = make_main_window(app.ctx);
    trigger(*main, "ListAllItem");
    update_print_menu(*main, app.ctx);

    const QString folder = app.path(QStringLiteral("out"));
    QVERIFY(QDir().mkpath(folder));
    // Declared after app, so both are destroyed before it, also when a failed check or a skip
    // returns early.
    std::optional<FullDisk> disk;
    std::optional<ReadOnlyFolder> read_only;
    if (full) {
        disk.emplace(folder);
        if (!disk->mounted())
            QSKIP(qPrintable(disk->error()));
    } else {
        read_only.emplace(folder);
        if (!read_only->mounted())
            QSKIP(qPrintable(read_only->error()));
    }
    const QString old_file = folder + QLatin1Char('/') + name;
    const QByteArray old_bytes("an export of last year\r\n");
    // Written once the disk is in place but before it refuses writing; later this write would fail
    // too.
    write_file(old_file, old_bytes);
    if (full)
        QVERIFY(disk->fill());
    else
        QVERIFY2(read_only->make_read_only(), qPrintable(read_only->error()));
    // Taken after the disk is filled, so files already there count on both sides. Hidden files are
    // included because a leftover temporary file may be one.
    const QStringList before = QDir(folder).entryList(QDir::Files | QDir::Hidden);

    app.file_dialog.answers = {old_file};
    trigger(*main, "ExportGridItem");

    QCOMPARE(app.message_box.shown.size(), 1);
    QCOMPARE(app.message_box.shown.first().title, QStringLiteral("错误："));
    QVERIFY2(app.message_box.shown.first().text.startsWith(QStringLiteral("导出失败")),
             qPrintable(app.message_box.shown.first().text));
    QVERIFY(app.message_box.shown.first().text.contains(old_file));
    QCOMPARE(file_bytes(old_file), old_bytes);
    QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), before);
    if (full)
        disk->make_room();
}

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    TestExportFaults test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_print_export_faults.moc"
