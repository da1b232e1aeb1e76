#include "ToolsFixture.h"

#include "core/platform/IniFile.h"
#include "core/platform/Values.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/Snapshots.h"
#include "core/stores/Stores.h"
#include "gui/tools/RestoreSnapshotWindow.h"
#include "support/MainWindowParts.h"
#include "ui_RestoreSnapshotWindow.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QDateTime kSnapshotDay(QDate(2026, 12, 13), QTime(9, 0));
const QDateTime kRestoreTime(QDate(2026, 12, 14), QTime(10, 32, 5));
const QString kDay = QStringLiteral("2026年12月13日");
// Folder in which a restore at kRestoreTime keeps the register it replaces. The digits are the
// clock time without separators, so 10:32:05 gives 103205. It has to change together with
// kRestoreTime.
const QString kKept = QStringLiteral("2026年12月14日 恢复前 103205");

// Reads a folder's register through a database object of its own, so the application's open
// register and its current record are not disturbed. A register that can't be opened gives an
// empty list, which fails a comparison with expected records.
QList<QList<QVariant>> values_in(const QString& folder) {
    RecordDatabase db;
    if (!db.open_database(QDir(folder).filePath(QStringLiteral("xdgj.zfq"))))
        return {};
    return all_values(db);
}

// Not the notes the program keeps of its own writes to the register (".xdgj.zfq-written").
QStringList everything_in(const QString& folder) {
    QStringList found;
    const QDir dir(folder);
    for (const QString& name :
         dir.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name)) {
        if (name.endsWith(QLatin1String("-written")))
            continue;
        found.append(name);
        if (QFileInfo(dir.filePath(name)).isDir())
            for (const QString& inner : everything_in(dir.filePath(name)))
                found.append(name + QLatin1Char('/') + inner);
    }
    return found;
}

QDateTime stamp(const QString& text) {
    const QDateTime value = date_from_text(text);
    // A mistyped date in a test row stops a debug build here. Q_ASSERT is compiled out in release
    // builds, where the invalid value would go on into the comparison.
    Q_ASSERT(value.isValid());
    return value;
}

QList<QDateTime> stamps(const QStringList& texts) {
    QList<QDateTime> list;
    for (const QString& text : texts)
        list.append(stamp(text));
    return list;
}

// The row of the window's list showing that folder, -1 when it is not listed.
int row_of(const RestoreSnapshotWindow& window, const QString& folder) {
    // The index found here is also used as the table row, so the window's snapshot list and its
    // table must stay in the same order.
    for (int row = 0; row < window.snapshots().size(); ++row) {
        if (window.snapshots()[row].folder == folder)
            return row;
    }
    return -1;
}

} // namespace

// 恢复快照 and the retention of snapshots.
class TestRestore : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test runs init and cleanup around every test function and around every data row, so no
    // clock value, scripted answer or recorded message box carries over from one case to the next.
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void restore_round_trip_keeps_the_replaced_register();
    void answering_no_changes_nothing();
    void day_folders_go_into_the_store_when_agreed_data();
    void day_folders_go_into_the_store_when_agreed();
    void bad_snapshot_is_never_restored_data();
    void bad_snapshot_is_never_restored();
    void retention_rule_data();
    void retention_rule();
    void pruning_removes_only_snapshots();

private:
    // Opens 恢复快照 and lets `drive` act in the window.
    void in_restore_window(MainWindow& main,
                           const std::function<void(RestoreSnapshotWindow&)>& drive) {
        // The handler must be in place before the menu item is triggered, since the dialog is
        // modal and is driven while it is open. A failing QVERIFY or QCOMPARE in the handler or in
        // `drive` leaves only that function, and the calling test carries on with its next line.
        app->drive_modal = [&](QDialog& dialog) {
            auto* window = qobject_cast<RestoreSnapshotWindow*>(&dialog);
            QVERIFY(window);
            drive(*window);
        };
        trigger(main, "RestoreSnapshotItem");
        // Catches a menu item that opens some other dialog.
        QCOMPARE(app->modal_opened.last(), QStringLiteral("RestoreSnapshotWindow"));
    }

    std::unique_ptr<TestApp> app;
};

// Restores a snapshot over a changed register, then restores the register that was set aside, so
// that both directions are proved with the same two sets of records, `snapshot` and `changed`.
void TestRestore::restore_round_trip_keeps_the_replaced_register() {
    make_register(app->ctx, office_docs(QStringLiteral("府"), 3));
    QVERIFY(take_daily_snapshot(kSnapshotDay));
    const auto snapshot = all_values(app->ctx.db);
    // The bytes are kept as well as the records, to show later that restoring reads the snapshot
    // without altering its files.
    const QByteArray snapshot_zfq = file_bytes(kDay + QStringLiteral("/xdgj.zfq"));
    const QByteArray snapshot_edt = file_bytes(kDay + QStringLiteral("/xdgj.edt"));

    // A day's work: a new document, a changed one and a deleted one.
    add_document(app->ctx.db, {QStringLiteral("后来加的"), QStringLiteral("新-1"), "新正文", {}});
    app->ctx.db.go_to_record(1);
    QList<QVariant> changed_title(reg::FIELD_COUNT);
    // Field numbers count from 1 and the list from 0, hence the - 1.
    changed_title[reg::TITLE - 1] = QStringLiteral("改过的标题");
    QVERIFY(app->ctx.db.modify_record(changed_title));
    app->ctx.db.go_to_record(2);
    QVERIFY(app->ctx.db.delete_and_purge());
    const auto changed = all_values(app->ctx.db);
    // Three documents, plus one added, minus one deleted. The count equals the snapshot's, so the
    // later checks have to compare values and not just sizes.
    QCOMPARE(changed.size(), 3);

    // Set before the restore because the name of the folder that keeps the replaced register comes
    // from this clock.
    app->clock.value = kRestoreTime;
    auto main = make_main_window(app->ctx);
    app->message_box.answers = {ANSWER_YES};
    in_restore_window(*main, [&](RestoreSnapshotWindow& window) {
        QTableWidget& table = *window.ui().SnapshotTable;
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.item(0, 0)->text(), kDay);
        QCOMPARE(table.item(0, 1)->text(), QStringLiteral("3"));
        QVERIFY(window.ui().RestoreButton->isEnabled());
        table.selectRow(0);
        QTest::mouseClick(window.ui().RestoreButton, Qt::LeftButton);
        QVERIFY(!window.isVisible());
    });

    // One question before the restore and one notice after it. The notice has to name both the
    // snapshot restored and the folder where the replaced register went, as that folder is the way
    // back.
    QCOMPARE(app->message_box.shown.size(), 2);
    QCOMPARE(app->message_box.shown[0].style, MB_YESNO_QUESTION);
    QVERIFY(app->message_box.shown[0].text.contains(kDay));
    QCOMPARE(app->message_box.shown[1].style, MB_ICONINFORMATION);
    QVERIFY(app->message_box.shown[1].text.contains(kDay));
    QVERIFY2(app->message_box.shown[1].text.contains(kKept), qPrintable(kKept));

    // The restore must leave the register open under its usual alias, with the main window's
    // number list already showing the restored records.
    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(all_values(app->ctx.db), snapshot);
    QCOMPARE(document_number_list(*main)->count(), 3);
    QCOMPARE(document_number_list(*main)->itemText(1), QStringLiteral("府-2"));
    // The register it replaced is a snapshot of its own, and the one restored is untouched.
    QCOMPARE(values_in(kKept), changed);
    QCOMPARE(file_bytes(kDay + QStringLiteral("/xdgj.zfq")), snapshot_zfq);
    QCOMPARE(file_bytes(kDay + QStringLiteral("/xdgj.edt")), snapshot_edt);
    // The full listing proves that no temporary file or folder outlives a successful restore.
    QCOMPARE(everything_in(QDir::currentPath()),
             (QStringList{".xdgj-snapshot", kDay, kDay + "/xdgj.edt", kDay + "/xdgj.zfq", kKept,
                          kKept + "/xdgj.edt", kKept + "/xdgj.zfq", "xdgj.edt", "xdgj.zfq"}));

    // The restore undone: the snapshot taken before it is listed first and brings the day's
    // work back.
    app->clock.value = kRestoreTime.addSecs(60);
    // The recorded boxes are not cleared between the two restores, so the total below goes from 2
    // to 4.
    app->message_box.answers = {ANSWER_YES};
    in_restore_window(*main, [&](RestoreSnapshotWindow& window) {
        QCOMPARE(window.ui().SnapshotTable->rowCount(), 2);
        QCOMPARE(window.snapshots()[0].folder, kKept);
        QCOMPARE(window.ui().SnapshotTable->item(0, 0)->text(),
                 QStringLiteral("2026年12月14日 10:32:05 恢复前"));
        QCOMPARE(window.snapshots()[1].folder, kDay);
        window.ui().SnapshotTable->selectRow(0);
        QTest::mouseClick(window.ui().RestoreButton, Qt::LeftButton);
    });
    QCOMPARE(app->message_box.shown.size(), 4);
    QCOMPARE(all_values(app->ctx.db), changed);
    // One minute after 10:32:05 gives 103305. This folder holds the state just before the second
    // restore, which is what the first restore had brought back.
    QCOMPARE(values_in(QStringLiteral("2026年12月14日 恢复前 103305")), snapshot);
}

void TestRestore::answering_no_changes_nothing() {
    make_register(app->ctx, office_docs(QStringLiteral("府"), 2));
    QVERIFY(take_daily_snapshot(kSnapshotDay));
    // Makes the register differ from its snapshot, 3 records against 2, so a restore that went
    // ahead despite the answer would show in the record count.
    add_document(app->ctx.db, {QStringLiteral("后来加的"), QStringLiteral("新-1"), {}, {}});
    // The databases are closed before the bytes are read, here and again at the end, so both
    // readings are of closed files. The register is then reopened for the window to work on.
    app->ctx.db.close_all_databases();
    const QByteArray zfq = file_bytes(QStringLiteral("xdgj.zfq"));
    const QByteArray edt = file_bytes(QStringLiteral("xdgj.edt"));
    QVERIFY(app->ctx.db.open_database(QStringLiteral("xdgj.zfq")));
    const QStringList files = everything_in(QDir::currentPath());

    app->clock.value = kRestoreTime;
    auto main = make_main_window(app->ctx);
    app->message_box.answers = {ANSWER_NO};
    in_restore_window(*main, [&](RestoreSnapshotWindow& window) {
        window.ui().SnapshotTable->selectRow(0);
        QTest::mouseClick(window.ui().RestoreButton, Qt::LeftButton);
        // Declining returns to the window rather than closing it, so another snapshot can be
        // chosen.
        QVERIFY(window.isVisible());
    });
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(app->ctx.db.record_count(), 3);
    QCOMPARE(everything_in(QDir::currentPath()), files);
    app->ctx.db.close_all_databases();
    QCOMPARE(file_bytes(QStringLiteral("xdgj.zfq")), zfq);
    QCOMPARE(file_bytes(QStringLiteral("xdgj.edt")), edt);
}

void TestRestore::day_folders_go_into_the_store_when_agreed_data() {
    QTest::addColumn<bool>("agreed");
    QTest::newRow("agreed") << true;
    QTest::newRow("not agreed") << false;
}

// A day folder of plain files, as earlier versions kept the days, is offered to the snapshot
// store; taken in, the day is listed from the store, restored from it, and its folder is gone.
void TestRestore::day_folders_go_into_the_store_when_agreed() {
    QFETCH(bool, agreed);
    make_register(app->ctx, office_docs(QStringLiteral("府"), 3));
    QVERIFY(take_daily_snapshot(kSnapshotDay));
    const auto snapshot = all_values(app->ctx.db);
    add_document(app->ctx.db, {QStringLiteral("后来加的"), QStringLiteral("新-1"), {}, {}});
    const QStringList files = everything_in(QDir::currentPath());
    app->clock.value = kRestoreTime;
    auto main = make_main_window(app->ctx);
    app->message_box.answers = {agreed ? ANSWER_YES : ANSWER_NO};
    in_restore_window(*main, [&](RestoreSnapshotWindow& window) {
        QVERIFY(window.ui().TakeInButton->isVisibleTo(&window));
        QTest::mouseClick(window.ui().TakeInButton, Qt::LeftButton);
        QCOMPARE(window.ui().TakeInButton->isVisibleTo(&window), !agreed);
        QCOMPARE(window.snapshots().size(), 1);
        QCOMPARE(window.snapshots()[0].in_store, agreed);
        QCOMPARE(window.ui().SnapshotTable->item(0, 0)->text(), kDay);
        QCOMPARE(window.ui().SnapshotTable->item(0, 1)->text(), QStringLiteral("3"));
        window.reject();
    });
    QCOMPARE(app->message_box.shown.size(), agreed ? 2 : 1);
    QVERIFY(app->message_box.shown[0].text.contains(QStringLiteral("1个")));
    if (!agreed) {
        QCOMPARE(everything_in(QDir::currentPath()), files);
        return;
    }
    QCOMPARE(app->message_box.shown[1].style, MB_ICONINFORMATION);
    QVERIFY(!QFileInfo::exists(kDay));

    app->message_box.answers = {ANSWER_YES};
    in_restore_window(*main, [&](RestoreSnapshotWindow& window) {
        window.ui().SnapshotTable->selectRow(0);
        QTest::mouseClick(window.ui().RestoreButton, Qt::LeftButton);
    });
    QCOMPARE(app->message_box.shown.size(), 4);
    QCOMPARE(app->message_box.shown[3].style, MB_ICONINFORMATION);
    QCOMPARE(all_values(app->ctx.db), snapshot);
    QCOMPARE(values_in(kKept).size(), 4);
}

// `listed` and `offered` separate three outcomes: a folder that is left out of the list, one that
// is shown but can't be chosen for restoring, and one that looks usable and fails only during the
// restore.
void TestRestore::bad_snapshot_is_never_restored_data() {
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("listed");  // shown in the window at all
    QTest::addColumn<bool>("offered"); // shown as a snapshot that can be restored
    const QString partial = kDay + QStringLiteral(".partial-a1B2c3");
    QTest::newRow("header overwritten") << "header" << kDay << true << false;
    // Opening reads only the first pages; the damage shows when the restore reads it all.
    QTest::newRow("bodies overwritten") << "bodies" << kDay << true << true;
    QTest::newRow("half-written folder") << "none" << partial << false << false;
    QTest::newRow("day's name, other files") << "other files" << kDay << false << false;
    QTest::newRow("companion file missing") << "no edt" << kDay << false << false;
    QTest::newRow("password store, not a register") << "password" << kDay << true << false;
}

// Each row damages one snapshot folder, tries it through the window and then by a direct call, and
// expects the current register to be unchanged byte for byte.
void TestRestore::bad_snapshot_is_never_restored() {
    QFETCH(QString, damage);
    QFETCH(QString, folder);
    QFETCH(bool, listed);
    QFETCH(bool, offered);

    QVERIFY(QDir().mkdir(folder));
    const QString zfq = QDir(folder).filePath(QStringLiteral("xdgj.zfq"));
    const QString edt = QDir(folder).filePath(QStringLiteral("xdgj.edt"));
    make_register_file(zfq, office_docs(QStringLiteral("旧"), 3, 40000));
    const QByteArray bytes = file_bytes(edt);
    // The page size is stored high byte first: bytes 0x10 and 0x00 give 4096. The casts to quint8
    // matter because a plain char may be signed, and a byte of 0x80 or more would then turn
    // negative.
    const int page = (quint8(bytes[16]) << 8) | quint8(bytes[17]);
    if (damage == QLatin1String("header")) {
        // Replaces the first 100 bytes and keeps the rest, so the file's length gives nothing
        // away.
        write_file(zfq, QByteArray(100, '\xa5') + file_bytes(zfq).mid(100));
    } else if (damage == QLatin1String("bodies")) {
        // Every page after the schema and the pair's mark: the bodies' tables.
        write_file(edt, bytes.left(2 * page) + QByteArray(bytes.size() - 2 * page, '\xa5'));
    } else if (damage == QLatin1String("other files")) {
        QVERIFY(QFile::remove(zfq) && QFile::remove(edt));
        write_file(QDir(folder).filePath(QStringLiteral("年终总结.doc")), "不是登记簿");
    } else if (damage == QLatin1String("no edt")) {
        QVERIFY(QFile::remove(edt));
    } else if (damage == QLatin1String("password")) {
        // The register pair is removed first, then a database with a different layout is created
        // under the same name. The folder looks right from outside, and only its contents rule it
        // out.
        QVERIFY(QFile::remove(zfq) && QFile::remove(edt));
        RecordDatabase db;
        QVERIFY(db.create_database(zfq, password_layout()));
    }

    make_register(app->ctx, office_docs(QStringLiteral("府"), 2));
    const auto before = all_values(app->ctx.db);
    app->ctx.db.close_all_databases();
    const QByteArray register_zfq = file_bytes(QStringLiteral("xdgj.zfq"));
    const QByteArray register_edt = file_bytes(QStringLiteral("xdgj.edt"));
    QVERIFY(app->ctx.db.open_database(QStringLiteral("xdgj.zfq")));
    // Taken after the damaged folder and the register exist, so the comparison at the end fails on
    // anything a refused restore leaves behind, including a folder for the replaced register.
    const QStringList files = everything_in(QDir::currentPath());

    app->clock.value = kRestoreTime;
    auto main = make_main_window(app->ctx);
    app->message_box.answers = {ANSWER_YES, ANSWER_OK};
    in_restore_window(*main, [&](RestoreSnapshotWindow& window) {
        const int row = row_of(window, folder);
        QCOMPARE(row >= 0, listed);
        // Leaves only this callback. The rows that are not listed are not offered either, so the
        // checks after the window expect no message box.
        if (row < 0)
            return;
        QCOMPARE(window.snapshots()[row].usable, offered);
        QCOMPARE(window.ui().SnapshotTable->item(row, 1)->text() == QStringLiteral("不能恢复"),
                 !offered);
        window.ui().SnapshotTable->selectRow(row);
        QCOMPARE(window.ui().RestoreButton->isEnabled(), offered);
        if (offered)
            QTest::mouseClick(window.ui().RestoreButton, Qt::LeftButton);
    });
    // The damage that shows late gets past the question, so an error box follows it. In the other
    // rows the button is disabled or the folder is absent, and nothing is asked.
    if (offered) {
        QCOMPARE(app->message_box.shown.size(), 2);
        QCOMPARE(app->message_box.shown[1].style, MB_ICONERROR);
        QVERIFY(app->message_box.shown[1].text.contains(kDay));
    } else {
        QVERIFY(app->message_box.shown.isEmpty());
    }
    // Asked directly, the restore refuses it too.
    const RestoreOutcome direct = restore_snapshot(app->ctx.db, folder, kRestoreTime);
    QVERIFY(!direct.ok());
    QVERIFY(!direct.problem().isEmpty());

    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(all_values(app->ctx.db), before);
    QCOMPARE(everything_in(QDir::currentPath()), files);
    app->ctx.db.close_all_databases();
    QCOMPARE(file_bytes(QStringLiteral("xdgj.zfq")), register_zfq);
    QCOMPARE(file_bytes(QStringLiteral("xdgj.edt")), register_edt);
}

void TestRestore::retention_rule_data() {
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("keep_days");
    QTest::addColumn<QStringList>("kept");

    const QDate today(2026, 12, 14);
    const QStringList days = {"20261214", "20261213", "20261210", "20261208", "20261207",
                              "20261201", "20261130", "20261115", "20261103", "20261020",
                              "20260105", "20251231", "20251201"};
    // Zero and negative values switch pruning off rather than keeping nothing.
    QTest::newRow("0 keeps all") << days << today << 0 << days;
    QTest::newRow("negative keeps all") << days << today << -3 << days;
    // The seven days include today, so they run from 8 to 14 December and the 7th falls out. Older
    // dates stay only as the earliest of their month: 1 December stays, while 30 and 15 November
    // give way to the 3rd.
    QTest::newRow("7: last seven days and each month's first")
        << days << today << 7
        << QStringList{"20261214", "20261213", "20261210", "20261208", "20261201",
                       "20261103", "20261020", "20260105", "20251201"};
    QTest::newRow("1: today and each month's first")
        << days << today << 1
        << QStringList{"20261214", "20261201", "20261103", "20261020", "20260105", "20251201"};
    QTest::newRow("month's first is its earliest, not the 1st")
        << QStringList{"20261130", "20261115", "20261103", "20261102"} << today << 7
        << QStringList{"20261102"};
    QTest::newRow("days after today (clock set back) stay")
        << QStringList{"20270102", "20261220", "20261130"} << today << 7
        << QStringList{"20270102", "20261220", "20261130"};
    // Both entries of 14 December are inside the seven days. For December's first, the 3rd without
    // a time comes before 11:00 on the same day, and 5 November comes before the 6th.
    QTest::newRow("before-restore snapshots by their date")
        << QStringList{"2026年12月14日 10:32:05", "20261214",
                       "2026年12月03日 11:00:00", "20261203",
                       "2026年11月05日 16:00:00", "2026年11月06日 08:00:00"}
        << today << 7
        << QStringList{"2026年12月14日 10:32:05", "20261214", "20261203",
                       "2026年11月05日 16:00:00"};
    QTest::newRow("a day's own snapshot comes before that day's restores")
        << QStringList{"2026年11月01日 09:00:00", "20261101"} << today << 7
        << QStringList{"20261101"};
}

void TestRestore::retention_rule() {
    QFETCH(QStringList, taken);
    QFETCH(QDate, today);
    QFETCH(int, keep_days);
    QFETCH(QStringList, kept);
    // Lists are compared in order, so the rule must also return the dates in the order they were
    // given.
    QCOMPARE(snapshots_to_keep(stamps(taken), today, keep_days), stamps(kept));
}

void TestRestore::pruning_removes_only_snapshots() {
    // The setting reads as 0, meaning keep everything, when it is unset, not a number or negative.
    // A bad entry therefore can't cause snapshots to be deleted.
    QCOMPARE(snapshot_keep_days(app->ctx.settings()), 0);
    QVERIFY(app->ctx.settings().write(QStringLiteral("快照"), QStringLiteral("快照.保留天数"),
                                      QStringLiteral("七")));
    QCOMPARE(snapshot_keep_days(app->ctx.settings()), 0);
    QVERIFY(
        app->ctx.settings().write_int(QStringLiteral("快照"), QStringLiteral("快照.保留天数"), -2));
    QCOMPARE(snapshot_keep_days(app->ctx.settings()), 0);
    QVERIFY(
        app->ctx.settings().write_int(QStringLiteral("快照"), QStringLiteral("快照.保留天数"), 7));
    const int keep_days = snapshot_keep_days(app->ctx.settings());
    QCOMPARE(keep_days, 7);

    make_register(app->ctx, office_docs(QStringLiteral("府"), 1));
    for (const QString& name : QStringList{"2026年12月14日", "2026年12月14日 恢复前 103205",
                                           "2026年12月02日", "2026年12月01日", "2026年11月20日",
                                           "2026年11月02日 恢复前 090000", "2026年11月03日"}) {
        QVERIFY(QDir().mkdir(name));
        QVERIFY(app->ctx.db.copy_records_to(name + QStringLiteral("/xdgj.zfq")));
    }
    // Not snapshots, or not only: what else is there stays.
    write_file(QStringLiteral("2026年11月20日/说明.txt"), "自己放的");
    QVERIFY(QDir().mkdir(QStringLiteral("2026年10月01日")));
    write_file(QStringLiteral("2026年10月01日/xdgj.zfq"), "没有配套文件");
    QVERIFY(QDir().mkdir(QStringLiteral("2026年10月02日.partial-x1y2z3")));

    // With 0 days nothing is removed. The listing then counts the seven copied registers and skips
    // the folder without a companion file and the partial one.
    QCOMPARE(prune_snapshots(QDate(2026, 12, 14), 0), 0);
    QCOMPARE(list_snapshots().size(), 7);
    // Both of 14 December are within seven days, 1 December is its month's first, and the one kept
    // before a restore on 2 November is November's. That leaves 2 December, 20 November and 3
    // November to be removed.
    QCOMPARE(prune_snapshots(QDate(2026, 12, 14), keep_days), 3);
    const QStringList left =
        QDir::current().entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    QCOMPARE(left, (QStringList{"2026年10月01日", "2026年10月02日.partial-x1y2z3",
                                "2026年11月02日 恢复前 090000", "2026年11月20日", "2026年12月01日",
                                "2026年12月14日", "2026年12月14日 恢复前 103205"}));
    // The folder of 20 November counts as pruned, yet it survives: its register files are deleted,
    // and the user's own file keeps the folder in place.
    QCOMPARE(QDir(QStringLiteral("2026年11月20日")).entryList(QDir::Files),
             QStringList{QStringLiteral("说明.txt")});
    QCOMPARE(QDir(QStringLiteral("2026年10月01日")).entryList(QDir::Files),
             QStringList{QStringLiteral("xdgj.zfq")});
}

// Returns what QTest::qExec returns, which is 0 when every test passed.
int run_restore_tests(int argc, char** argv) {
    TestRestore test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tools_restore.moc"
