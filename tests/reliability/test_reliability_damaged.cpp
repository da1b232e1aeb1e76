#include "DamagedPairs.h"
#include "RegisterModel.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/platform/Values.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/Snapshots.h"
#include "core/stores/Stores.h"
#include "core/tools/FloppyTransfer.h"
#include "core/tools/TextSearch.h"
#include "support/Folder.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <sqlite3.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// Enough records that both files span many pages and hold values on overflow pages.
constexpr int RECORDS = 40;

// Every file under folder, by relative path, with its bytes; not the notes the program keeps
// of its own writes to the register (".xdgj.zfq-written"), which every snapshot starts anew.
QMap<QString, QByteArray> contents(const QString& folder) {
    QMap<QString, QByteArray> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String("-written")))
            continue;
        QFile file(path);
        found.insert(QDir(folder).relativeFilePath(path),
                     file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>"));
    }
    return found;
}

// Two passes are needed: the first finds changed and removed files, the second those that only
// exist afterwards. An empty result means that nothing changed.
QString changed_files(const QMap<QString, QByteArray>& before,
                      const QMap<QString, QByteArray>& after) {
    QStringList changed;
    for (auto it = before.cbegin(); it != before.cend(); ++it) {
        if (after.value(it.key(), "<gone>") != it.value())
            changed.append(it.key());
    }
    for (auto it = after.cbegin(); it != after.cend(); ++it) {
        if (!before.contains(it.key()))
            changed.append(it.key() + QStringLiteral(" (new)"));
    }
    return changed.join(QStringLiteral(", "));
}

// The page of a table's leaves at offset, by SQLite's own page statistics; 0 when none.
int leaf_page(const QString& file, const char* table, int offset) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int page = 0;
    const QByteArray sql = QByteArray("SELECT pageno FROM dbstat WHERE name = '") + table +
                           "' AND pagetype = 'leaf' ORDER BY pageno LIMIT 1 OFFSET " +
                           QByteArray::number(offset);
    if (sqlite3_open_v2(QFile::encodeName(file).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, sql.constData(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        page = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return page;
}

quint32 change_counter(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly) || !in.seek(24))
        return 0;
    return qFromBigEndian<quint32>(in.read(4).constData());
}

} // namespace

// Damaged register pairs met at start-up and at the floppy import: a clear message, no file
// changed, nothing crashes.
class TestDamaged : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void damaged_register_at_start_data();
    void damaged_register_at_start();
    void damaged_floppy_import_data();
    void damaged_floppy_import();
    void register_switched_to_wal_data();
    void register_switched_to_wal();
    void damaged_page_of_bodies_data();
    void damaged_page_of_bodies();
    void damaged_register_into_the_store_data();
    void damaged_register_into_the_store();
};

void TestDamaged::damaged_register_at_start_data() {
    QTest::addColumn<QString>("damage");
    for (const QString& damage : damage_names())
        QTest::newRow(qPrintable(damage)) << damage;
}

void TestDamaged::damaged_register_at_start() {
    QFETCH(QString, damage);
    Folder place;
    QVERIFY(write_damaged_register(place.dir.path(), damage, RECORDS));
    const QMap<QString, QByteArray> before = contents(place.dir.path());

    RecordDatabase db;
    const StoreResult opened = open_register(db);
    if (opened.ok()) {
        // Only a damaged page that opening does not read can pass; reading the records
        // then must report the damage, not pass empty values off as data.
        QVERIFY2(damage.contains(QLatin1String("zeroed")), qPrintable(damage));
        // Opening left no error, so the one checked after read_register() must come from reading
        // the records.
        QVERIFY(db.last_error().isEmpty());
        read_register(db);
        QVERIFY2(db.last_error().contains(QStringLiteral("xdgj.zfq")) &&
                     db.last_error().contains(QStringLiteral("malformed")),
                 qPrintable(db.last_error()));
    } else {
        QCOMPARE(opened.status, StoreResult::Damaged);
        QVERIFY2(opened.problem().contains(QStringLiteral("xdgj")), qPrintable(opened.problem()));
        // A refused register must not stay half open: no fields means that no table is left in
        // use.
        QCOMPARE(db.field_count(), 0);
    }
    db.close_all_databases();
    const QString changed = changed_files(before, contents(place.dir.path()));
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
}

void TestDamaged::damaged_floppy_import_data() {
    damaged_register_at_start_data();
}

void TestDamaged::damaged_floppy_import() {
    QFETCH(QString, damage);
    Folder place;
    QVERIFY(QDir().mkdir(QStringLiteral("floppy")));
    QVERIFY(write_damaged_register(QStringLiteral("floppy"), damage, RECORDS));
    // The register in use is healthy and has 3 records against the floppy's 40, so data taken over
    // from the floppy would show.
    QVERIFY(write_damaged_register(place.dir.path(), QStringLiteral("none"), 3));
    RecordDatabase db;
    QVERIFY(open_register(db).ok());
    const RegisterModel held = read_register(db);
    const QMap<QString, QByteArray> before = contents(place.dir.path());

    const Outcome outcome = import_register(db, QStringLiteral("floppy"));
    QVERIFY2(!outcome.ok(), qPrintable(damage));
    QVERIFY(!outcome.problem().isEmpty());
    // The import has to open the floppy's pair as well; afterwards the program's own register must
    // be the current one again.
    QCOMPARE(db.current_alias(), QStringLiteral("xdgj"));
    // Read through the connection that was open during the import, so this checks what the running
    // program sees; the bytes on disk are compared after closing.
    const QString difference = model_difference(held, read_register(db));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
    db.close_all_databases();
    const QString changed = changed_files(before, contents(place.dir.path()));
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
}

void TestDamaged::damaged_register_into_the_store_data() {
    damaged_register_at_start_data();
}

// The day's snapshot of a damaged register into a store that holds a sound day already: the
// register is not touched, the sound day is still rebuilt as it was, and the damaged day is
// either not made or refused by the checks of its rebuilt pair, which come before anything
// could be replaced.
void TestDamaged::damaged_register_into_the_store() {
    QFETCH(QString, damage);
    Folder place;
    QVERIFY(write_damaged_register(place.dir.path(), QStringLiteral("none"), RECORDS));
    const QDateTime first(QDate(2026, 12, 13), QTime(9, 0));
    QVERIFY(take_daily_snapshot(first, true));
    RegisterModel sound;
    {
        RecordDatabase db;
        QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
        sound = read_register(db);
    }
    QVERIFY(QFile::remove(QStringLiteral("xdgj.zfq")) && QFile::remove(QStringLiteral("xdgj.edt")));
    QVERIFY(QDir().mkdir(QStringLiteral("damaged")));
    QVERIFY(write_damaged_register(QStringLiteral("damaged"), damage, RECORDS));
    for (const QString& name : QDir(QStringLiteral("damaged")).entryList(QDir::Files))
        QVERIFY(QFile::rename(QStringLiteral("damaged/") + name, name));
    QVERIFY(QDir().rmdir(QStringLiteral("damaged")));
    const auto register_files = [&place] {
        QMap<QString, QByteArray> files = contents(place.dir.path());
        files.removeIf([](const auto& file) { return file.key().startsWith(SNAPSHOT_STORE_NAME); });
        return files;
    };
    const QMap<QString, QByteArray> before = register_files();

    const QDateTime second = first.addDays(1);
    const bool made = take_daily_snapshot(second, true);
    const QString changed = changed_files(before, register_files());
    QVERIFY2(changed.isEmpty(), qPrintable(changed));
    if (made) {
        QVERIFY(QDir().mkdir(QStringLiteral("second")));
        const Outcome rebuilt = rebuild_snapshot_day(date_text(second), QStringLiteral("second"));
        QVERIFY2(!rebuilt.ok(), qPrintable(damage));
        QVERIFY2(rebuilt.problem().contains(date_text(second)), qPrintable(rebuilt.problem()));
        QVERIFY(QDir(QStringLiteral("second")).isEmpty());
    }
    QVERIFY(QDir().mkdir(QStringLiteral("first")));
    const Outcome rebuilt = rebuild_snapshot_day(date_text(first), QStringLiteral("first"));
    QVERIFY2(rebuilt.ok(), qPrintable(rebuilt.problem()));
    RecordDatabase copy;
    QVERIFY(copy.open_database(QStringLiteral("first/xdgj.zfq")));
    const QString difference = model_difference(sound, read_register(copy));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

// A zeroed page among the bodies, which opening does not read: the index is not built over
// and over (the damage is the bodies', not the index's), and the search lists what can be
// read and says that the register is damaged.
void TestDamaged::damaged_page_of_bodies_data() {
    QTest::addColumn<int>("leaf"); // which of the bodies' leaves is zeroed
    QTest::newRow("an early page") << 1;
    QTest::newRow("a later page") << 5;
}

void TestDamaged::damaged_page_of_bodies() {
    QFETCH(int, leaf);
    constexpr int records = 60;
    Folder place;
    RegisterModel model;
    for (int i = 1; i <= records; ++i)
        model.append({document_values(QStringLiteral("D%1").arg(i), i), false});
    QVERIFY(write_register(QStringLiteral("xdgj.zfq"), register_layout(), model));
    const int page =
        leaf_page(QStringLiteral("xdgj.edt"), large_table(reg::BODY).constData(), leaf);
    QVERIFY(page > 1);
    {
        QFile edt(QStringLiteral("xdgj.edt"));
        QVERIFY(edt.open(QIODevice::ReadWrite) && edt.seek(qint64(page - 1) * 4096));
        QCOMPARE(edt.write(QByteArray(4096, 0)), qint64(4096));
    }
    RecordDatabase db;
    const StoreResult opened = open_register(db);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    const QString alias = db.current_alias();

    bool refused = false;
    for (int step = 0; step < 3 * records && !refused; ++step)
        refused = !db.build_body_index_step(alias, 5);
    QVERIFY2(refused, "the index is built over and over");
    QVERIFY2(db.last_error().contains(QStringLiteral("已损坏")), qPrintable(db.last_error()));
    QVERIFY(db.body_index_percent(alias) < 100);
    const quint32 writes = change_counter(QStringLiteral("xdgj.edt"));
    for (int step = 0; step < 3; ++step)
        QVERIFY(!db.build_body_index_step(alias, 5));
    QCOMPARE(change_counter(QStringLiteral("xdgj.edt")), writes);

    // Every body begins with "正文".
    ScanTextReader scans;
    const SearchMatches matches = find_search_matches(db, scans, QStringLiteral("正文"), true);
    QVERIFY(matches.listed.count > 0 && matches.listed.count < records);
    QVERIFY2(matches.damage.startsWith(QStringLiteral("登记簿已损坏：%1份文件的正文读不出来")
                                           .arg(records - matches.listed.count)),
             qPrintable(matches.damage));
    QVERIFY2(matches.damage.contains(QStringLiteral("其余%1份").arg(matches.listed.count)),
             qPrintable(matches.damage));
    db.close_all_databases();
}

// Another tool switched the register to WAL and changed it, leaving the change in the WAL
// file: the program switches it back, with the change, and works on as before.
void TestDamaged::register_switched_to_wal_data() {
    QTest::addColumn<QString>("file");
    QTest::newRow("main file") << QStringLiteral("xdgj.zfq");
    QTest::newRow("companion file") << QStringLiteral("xdgj.edt");
}

void TestDamaged::register_switched_to_wal() {
    QFETCH(QString, file);
    Folder place;
    RegisterModel model;
    for (int i = 1; i <= 5; ++i)
        model.append({document_values(QStringLiteral("W%1").arg(i), i), false});
    QVERIFY(write_register(QStringLiteral("xdgj.zfq"), register_layout(), model));
    const bool main_file = file.endsWith(QLatin1String(".zfq"));
    sqlite3* other = nullptr;
    QVERIFY(sqlite3_open(QFile::encodeName(file).constData(), &other) == SQLITE_OK);
    // The change stays in the WAL: the tool does not fold it into the file when it closes.
    sqlite3_db_config(other, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const QByteArray change = main_file
                                  ? "UPDATE records SET f1 = '另一工具改的' WHERE pos = 2"
                                  : "UPDATE f9 SET v = CAST('另一工具改的' AS BLOB) WHERE id = 2";
    QVERIFY(sqlite3_exec(other, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; " + change,
                         nullptr, nullptr, nullptr) == SQLITE_OK);
    sqlite3_close(other);
    QVERIFY(QFileInfo(file + QStringLiteral("-wal")).size() > 0);

    RecordDatabase db;
    const StoreResult opened = open_register(db);
    QVERIFY2(opened.ok(), qPrintable(opened.problem()));
    db.go_to_record(2);
    QCOMPARE(main_file ? db.read_text(reg::TITLE) : QString::fromUtf8(db.read_bytes(reg::BODY)),
             QStringLiteral("另一工具改的"));
    QVERIFY2(db.modify_record(register_record({{reg::TITLE, QStringLiteral("改回以后")}})),
             qPrintable(db.last_error()));
    db.close_all_databases();
    QVERIFY(!QFileInfo::exists(file + QStringLiteral("-wal")));
    QFile switched(file);
    QVERIFY(switched.open(QIODevice::ReadOnly));
    QCOMPARE(switched.read(20).mid(18, 2), QByteArray("\x01\x01", 2));
    QCOMPARE(integrity_of(file), QStringLiteral("ok"));
}

QTEST_GUILESS_MAIN(TestDamaged)
#include "test_reliability_damaged.moc"
