#include "core/engine/RecordDatabase.h"
#include "core/platform/Register.h"
#include "support/Folder.h"
#include "support/Mounts.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>

using namespace korvane;
using namespace korvane::test;

namespace {

struct Run {
    int code = -1;
    QString err;
};

Run run_import(const QString& table) {
    QProcess process;
    process.setProgram(QStringLiteral(KORVANE_PROGRAM));
    process.setArguments(
        {QStringLiteral("--folder"), QDir::currentPath(), QStringLiteral("--import-table"), table});
    process.start();
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.code = process.exitCode();
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

QStringList titles() {
    RecordDatabase db;
    QStringList result;
    if (!db.open_database(reg::zfq_file()))
        return {QStringLiteral("<unreadable: %1>").arg(db.last_error())};
    for (db.go_first(); !db.at_end(); db.skip_records())
        result.append(db.read_text(reg::TITLE));
    return result;
}

} // namespace

// The spreadsheet import where the program's folder refuses writes: a full disk and a
// read-only one. The clerk is told why, and the register, and the folder, are as they were.
class TestImportDisk : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void refused_import_leaves_the_register_data();
    void refused_import_leaves_the_register();
};

void TestImportDisk::refused_import_leaves_the_register_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full disk") << true << "disk is full";
    QTest::newRow("read-only folder") << false << "不能写入";
}

void TestImportDisk::refused_import_leaves_the_register() {
    QFETCH(bool, full);
    QFETCH(QString, reason);
    QTemporaryDir tables;
    QVERIFY(tables.isValid());
    const QString csv = tables.filePath(QStringLiteral("登记簿.csv"));
    QFile file(csv);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QByteArray rows = "收文日期,来文单位,文号,标题\r\n";
    for (int i = 1; i <= 40; ++i)
        rows += QStringLiteral("2026-01-05,县人民政府,县政发〔2026〕%1号,关于第%1项工作的通知\r\n")
                    .arg(i)
                    .toUtf8();
    file.write(rows);
    file.close();

    Folder folder;
    std::optional<FullDisk> disk;
    std::optional<ReadOnlyFolder> read_only;
    if (full)
        disk.emplace(folder.path());
    else
        read_only.emplace(folder.path());
    const TmpfsMount& mount = full ? static_cast<const TmpfsMount&>(*disk) : *read_only;
    if (!mount.mounted())
        QSKIP(qPrintable(mount.error()));
    QVERIFY(RegisterBuilder()
                .add(register_record({{reg::TITLE, QStringLiteral("已在登记簿中的文件")}}))
                .write());
    const QStringList before = titles();
    // The instance lock's empty file stays in the folder whatever a run does.
    const auto files = [&folder] {
        QStringList entries = folder.entries();
        entries.removeAll(QStringLiteral("korvane.lock"));
        return entries;
    };
    const QStringList entries = files();
    if (full)
        QVERIFY(disk->fill());
    else
        QVERIFY2(read_only->make_read_only(), qPrintable(read_only->error()));

    const Run run = run_import(csv);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(reason), qPrintable(run.err));
    if (full)
        disk->make_room();
    QCOMPARE(titles(), before);
    QCOMPARE(files(), entries);
}

QTEST_GUILESS_MAIN(TestImportDisk)
#include "test_import_disk.moc"
