/*
 * Feeds each kind of damaged register pair to the start-up path and to the floppy import, and
 * compares the folder's files byte for byte before and after. The rows come from damage_names(),
 * so a new kind of damage is tested in both places without a change here. The comparison is made
 * after the databases are closed, so that anything written on closing and any journal left behind
 * count as changes too.
 */
#include "DamagedPairs.h"
#include "RegisterModel.h"

#include "core/platform/RecordDatabase.h"
#include "core/stores/Stores.h"
#include "core/tools/FloppyTransfer.h"
#include "support/Folder.h"

#include <QDir>
#include <QDirIterator>
#include <QMap>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Enough records that both files span many pages and hold values on overflow pages.
constexpr int RECORDS = 40;

// Every file under folder, by relative path, with its bytes.
QMap<QString, QByteArray> contents(const QString& folder) {
    QMap<QString, QByteArray> found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A file that cannot be read gets a marker in place of its bytes, so it is not taken for
        // an empty one.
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

QTEST_GUILESS_MAIN(TestDamaged)
#include "test_reliability_damaged.moc"
