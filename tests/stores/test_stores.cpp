#include "core/engine/RecordDatabase.h"
#include "core/engine/RecordHistory.h"
#include "core/platform/IniFile.h"
#include "core/stores/Password.h"
#include "core/stores/RegisterBin.h"
#include "core/stores/Stores.h"
#include "support/RegisterBuilder.h"
#include "support/TestCoreServices.h"

#include <QFile>
#include <QTest>

using namespace korvane;

namespace {

// Every permission bit for group and others. A file whose permissions have nothing in common with
// this mask can be reached by its owner only.
const QFile::Permissions kOthers = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                   QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;

// The layout of an older register: the first fourteen fields of today's.
FieldList older_layout() {
    // Cut from today's layout, so a field has the same number before and after the upgrade and can
    // be compared position by position.
    return register_layout().mid(0, 14);
}

// Depends on i alone, so the writer and the checker get the same record. The remainders keep dates
// valid in every month, as no day goes past 28: i = 25 gives 2005-02-26 and a block of 125 bytes,
// each of value 25. The run of blanks and the line end in the note would show any trimming. The
// order must follow the layout's first fourteen fields.
QList<QVariant> older_values(int i) {
    return {QStringLiteral("关于第%1号事项的通知").arg(i),
            QStringLiteral("X府发〔2024〕%1号").arg(i),
            QStringLiteral("各区政府"),
            QStringLiteral("通知"),
            QStringLiteral("市政府办公室"),
            QDateTime(QDate(2000 + i % 20, 1 + i % 12, 1 + i % 28), QTime(0, 0)),
            QStringLiteral("档案室"),
            QStringLiteral("市委"),
            QStringLiteral("正文%1：市政府决定……").arg(i).toUtf8(),
            QByteArray(100 + i, char(i)),
            QStringLiteral("备忘%1   2024年01月01日\r\n").arg(i),
            QStringLiteral("收%1").arg(i),
            QDateTime(QDate(2024, 2, 1 + i % 28), QTime(0, 0)),
            QStringLiteral("归%1").arg(i)};
}

// Each record brings fourteen values whatever the layout, so with 20 or 21 fields the last ones
// are not given. The builder writes the .edt companion next to the named .zfq file.
void make_register(const QString& file, const FieldList& layout, int records) {
    test::RegisterBuilder builder(layout);
    for (int i = 1; i <= records; ++i)
        builder.add(older_values(i));
    QVERIFY(builder.write(file));
}

QByteArray file_bytes(const QString& name) {
    QFile file(name);
    // The marker makes a missing file differ from an empty one, so a before-and-after comparison
    // also notices a file that was created or removed.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Given no bytes, this still creates a file of length zero, which the "empty file" row needs.
void write_file(const QString& name, const QByteArray& bytes) {
    QFile file(name);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
}

// Records and fields count from 1 but the list from 0, hence field - 1. Fields 15 to 20 did not
// exist in the older layout and must read as empty both as text and as bytes.
void verify_older_records(RecordDatabase& db, int records) {
    QCOMPARE(db.field_count(), reg::FIELD_COUNT);
    QCOMPARE(db.record_count(), records);
    for (int i = 1; i <= records; ++i) {
        db.go_to_record(i);
        const QList<QVariant> expected = older_values(i);
        for (int field = 1; field <= 14; ++field)
            QCOMPARE(db.read_field(field), expected.at(field - 1));
        for (int field = 15; field <= 20; ++field)
            QVERIFY(db.read_text(field).isEmpty() && db.read_bytes(field).isEmpty());
    }
}

} // namespace

// The register, the password store and the register upgrade.
class TestStores : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<test::ProgramFolder>(); }
    // Destroys the old folder object before init builds the next one; the assignment in init alone
    // would build the new one first.
    void cleanup() { app.reset(); }

    void first_run_creates_an_empty_register();
    void upgrade_keeps_every_old_value();
    void current_layouts_open_unchanged_data();
    void current_layouts_open_unchanged();
    void damaged_register_is_refused_data();
    void damaged_register_is_refused();
    void companion_file_alone_is_never_replaced();
    void interrupted_upgrade_is_recovered_data();
    void interrupted_upgrade_is_recovered();
    void start_keeps_the_bin_for_its_days_data();
    void start_keeps_the_bin_for_its_days();
    void password_store_starts_with_the_empty_password();
    void password_hash_data();
    void password_hash();

private:
    std::unique_ptr<test::ProgramFolder> app;
};

void TestStores::start_keeps_the_bin_for_its_days_data() {
    QTest::addColumn<QString>("settings"); // "peizi.ini"
    QTest::addColumn<int>("bin_days");
    QTest::addColumn<int>("history_days");
    QTest::addColumn<int>("left_in_bin"); // of documents deleted 5, 20 and 40 days ago
    QTest::newRow("missing: 30 days, every entry") << "" << 30 << 0 << 2;
    QTest::newRow("10 days") << "[回收站]\n回收站.保留天数=10\n" << 10 << 0 << 1;
    QTest::newRow("0: until emptied") << "[回收站]\n回收站.保留天数=0\n" << 0 << 0 << 3;
    QTest::newRow("not a number: 30 days")
        << "[回收站]\n回收站.保留天数=abc\n修改记录.保留天数=-3\n"
        << 30 << 0 << 2;
    QTest::newRow("history of 25 days") << "[回收站]\n修改记录.保留天数=25\n" << 30 << 25 << 2;
}

// What a start does with the register's bin and history, as "peizi.ini" says.
void TestStores::start_keeps_the_bin_for_its_days() {
    QFETCH(QString, settings);
    QFETCH(int, bin_days);
    QFETCH(int, history_days);
    QFETCH(int, left_in_bin);
    QFile ini(QStringLiteral("peizi.ini"));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write(settings.toUtf8());
    ini.close();
    const IniFile file(QStringLiteral("peizi.ini"));
    QCOMPARE(bin_keep_days(file), bin_days);
    QCOMPARE(history_keep_days(file), history_days);

    test::TestClock clock;
    const QDateTime today = clock.value;
    RecordDatabase& db = app->db;
    db.set_clock(&clock);
    QVERIFY(open_register(db).ok());
    for (const int ago : {40, 20, 5}) {
        clock.value = today.addDays(-ago - 1);
        QVERIFY(db.add_record(older_values(ago)));
        clock.value = today.addDays(-ago);
        QVERIFY(db.delete_and_purge(db.record_key()));
    }
    clock.value = today;
    RecordHistory history(db);
    QVERIFY(keep_bin_and_history(db, today, file).ok());
    QCOMPARE(history.bin_entries().entries.size(), size_t(left_in_bin));
    HistoryFilter every;
    every.limit = 0;
    for (const HistoryEntry& entry : history.recent_history(every).entries)
        QVERIFY(history_days == 0 || entry.when >= today.addDays(-history_days));
    if (history_days == 0)
        QCOMPARE(history.recent_history(every).entries.size(), size_t(6 + 3 - left_in_bin));
}

void TestStores::first_run_creates_an_empty_register() {
    RecordDatabase& db = app->db;
    QVERIFY(open_register(db).ok());
    QCOMPARE(db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(db.fields(), register_layout());
    QCOMPARE(db.record_count(), 0);
    for (const char* name : {"xdgj.zfq", "xdgj.edt"})
        QCOMPARE(QFile::permissions(QString::fromLatin1(name)) & kOthers, QFile::Permissions());
    QVERIFY(!QFile::exists(QStringLiteral("xdgj2.zfq")));
}

void TestStores::upgrade_keeps_every_old_value() {
    make_register(QStringLiteral("xdgj.zfq"), older_layout(), 50);
    RecordDatabase& db = app->db;
    QVERIFY(open_register(db).ok());
    QCOMPARE(db.fields(), register_layout());
    verify_older_records(db, 50);
    // Both the working pair and the pair set aside must be gone once the upgrade is complete.
    for (const char* name : {"xdgj2.zfq", "xdgj2.edt", "xdgj-old.zfq", "xdgj-old.edt"})
        QVERIFY2(!QFile::exists(QString::fromLatin1(name)), name);
}

void TestStores::current_layouts_open_unchanged_data() {
    QTest::addColumn<int>("extra");
    QTest::newRow("20 fields") << 0;
    QTest::newRow("21 fields") << 1;
}

void TestStores::current_layouts_open_unchanged() {
    QFETCH(int, extra);
    // A register with more fields than today's layout is not cut back or rebuilt: with one extra
    // field, all 21 must still be there after opening.
    FieldList layout = register_layout();
    for (int i = 0; i < extra; ++i)
        layout.append({QStringLiteral("extra%1").arg(i), FIELD_TEXT, 20});
    make_register(QStringLiteral("xdgj.zfq"), layout, 3);
    RecordDatabase& db = app->db;
    QVERIFY(open_register(db).ok());
    QCOMPARE(db.fields(), layout);
    QCOMPARE(db.record_count(), 3);
    db.go_to_record(2);
    QCOMPARE(db.read_text(reg::NUMBER), QStringLiteral("X府发〔2024〕2号"));
}

void TestStores::damaged_register_is_refused_data() {
    QTest::addColumn<QByteArray>("zfq");
    QTest::addColumn<bool>("with_edt");
    QTest::newRow("random bytes") << QByteArray(8192, '\x5a') << true;
    QTest::newRow("empty file") << QByteArray() << true;
    // Here the empty bytes are not file content. Together with false they select the branch that
    // builds a good register and then removes its companion.
    QTest::newRow("main file alone") << QByteArray() << false;
}

void TestStores::damaged_register_is_refused() {
    QFETCH(QByteArray, zfq);
    QFETCH(bool, with_edt);
    // The main file is intact in this case, so the refusal can come only from the missing
    // xdgj.edt.
    if (zfq.isEmpty() && !with_edt) {
        make_register(QStringLiteral("xdgj.zfq"), register_layout(), 2);
        QFile::remove(QStringLiteral("xdgj.edt"));
    } else {
        write_file(QStringLiteral("xdgj.zfq"), zfq);
        write_file(QStringLiteral("xdgj.edt"), QByteArray(4096, '\x01'));
    }
    // Refusing must leave the files as they were. Without a companion, before_edt holds the
    // missing-file marker, so creating a new xdgj.edt would fail the comparison too.
    const QByteArray before_zfq = file_bytes(QStringLiteral("xdgj.zfq"));
    const QByteArray before_edt = file_bytes(QStringLiteral("xdgj.edt"));

    const StoreResult result = open_register(app->db);
    QCOMPARE(result.status, StoreResult::Damaged);
    QVERIFY(result.problem().contains(QStringLiteral("xdgj")));
    QCOMPARE(file_bytes(QStringLiteral("xdgj.zfq")), before_zfq);
    QCOMPARE(file_bytes(QStringLiteral("xdgj.edt")), before_edt);
    QVERIFY(!QFile::exists(QStringLiteral("xdgj2.zfq")));
}

// With no main file the folder resembles a first run, but creating a register now would overwrite
// the large data still held in xdgj.edt. The open must report the missing xdgj.zfq and write
// nothing.
void TestStores::companion_file_alone_is_never_replaced() {
    make_register(QStringLiteral("xdgj.zfq"), register_layout(), 2);
    QVERIFY(QFile::remove(QStringLiteral("xdgj.zfq")));
    const QByteArray before = file_bytes(QStringLiteral("xdgj.edt"));

    const StoreResult result = open_register(app->db);
    QCOMPARE(result.status, StoreResult::Damaged);
    QVERIFY(result.problem().contains(QStringLiteral("xdgj.zfq")));
    QCOMPARE(file_bytes(QStringLiteral("xdgj.edt")), before);
    QVERIFY(!QFile::exists(QStringLiteral("xdgj.zfq")));
}

void TestStores::interrupted_upgrade_is_recovered_data() {
    // Which files of the swap had been renamed when the program stopped.
    QTest::addColumn<QStringList>("moves");
    QTest::addColumn<bool>("new_kept");
    // Each row is a longer beginning of the same four renames, written as "from>to". Only when all
    // four are done does the new pair count; after one, two or three the old pair must come back.
    QTest::newRow("old main file aside") << QStringList{"xdgj.zfq>xdgj-old.zfq"} << false;
    QTest::newRow("old pair aside")
        << QStringList{"xdgj.zfq>xdgj-old.zfq", "xdgj.edt>xdgj-old.edt"} << false;
    QTest::newRow("new main file in place")
        << QStringList{"xdgj.zfq>xdgj-old.zfq", "xdgj.edt>xdgj-old.edt", "xdgj2.zfq>xdgj.zfq"}
        << false;
    QTest::newRow("new pair in place")
        << QStringList{"xdgj.zfq>xdgj-old.zfq", "xdgj.edt>xdgj-old.edt", "xdgj2.zfq>xdgj.zfq",
                       "xdgj2.edt>xdgj.edt"}
        << true;
}

void TestStores::interrupted_upgrade_is_recovered() {
    QFETCH(QStringList, moves);
    QFETCH(bool, new_kept);
    // The record counts tell the pairs apart: 5 means the old one was restored, 7 that the new one
    // was kept. A restored pair must then be upgraded in the same call, since verify_older_records
    // expects the full number of fields.
    make_register(QStringLiteral("xdgj.zfq"), older_layout(), 5);
    make_register(QStringLiteral("xdgj2.zfq"), register_layout(), 7);
    // QFile::rename does not overwrite, so the order in the row matters: xdgj.zfq has to be moved
    // aside before xdgj2.zfq can take its name.
    for (const QString& move : moves)
        QVERIFY(QFile::rename(move.section(QLatin1Char('>'), 0, 0),
                              move.section(QLatin1Char('>'), 1, 1)));

    RecordDatabase& db = app->db;
    QVERIFY(open_register(db).ok());
    if (new_kept)
        QCOMPARE(db.record_count(), 7);
    else
        verify_older_records(db, 5);
    for (const char* name : {"xdgj2.zfq", "xdgj2.edt", "xdgj-old.zfq", "xdgj-old.edt"})
        QVERIFY2(!QFile::exists(QString::fromLatin1(name)), name);
}

void TestStores::password_store_starts_with_the_empty_password() {
    RecordDatabase& db = app->db;
    QVERIFY(open_password_store(db).ok());
    QCOMPARE(db.current_alias(), QStringLiteral("daik"));
    QCOMPARE(db.record_count(), 1);
    // The store opens already standing on its single record, so the password can be read without
    // go_to_record.
    QCOMPARE(db.record_number(), 1);
    QVERIFY(password_matches(db.read_text(pwd::PASSWORD), QString()));
    QVERIFY(!password_matches(db.read_text(pwd::PASSWORD), QStringLiteral(" ")));

    // Replaces the current record. Opening again must find this hash and still one record, not add
    // or restore a starting one.
    QVERIFY(db.modify_record({hash_password(QStringLiteral("机关2024")), QVariant()}));
    db.close_all_databases();
    QVERIFY(open_password_store(db).ok());
    QCOMPARE(db.record_count(), 1);
    QVERIFY(password_matches(db.read_text(pwd::PASSWORD), QStringLiteral("机关2024")));
}

// Passwords match only character for character: case, a trailing blank and full-width letters all
// count. The pair of 200 and 199 characters would match if the hash ignored the end of a long
// password.
void TestStores::password_hash_data() {
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("matches");
    QTest::newRow("same") << "Secret 1"
                          << "Secret 1" << true;
    QTest::newRow("letter case") << "Secret"
                                 << "secret" << false;
    QTest::newRow("trailing blank") << "Secret"
                                    << "Secret " << false;
    QTest::newRow("full-width") << "ABC"
                                << "ＡＢＣ" << false;
    QTest::newRow("long") << QString(200, QLatin1Char('x')) << QString(200, QLatin1Char('x'))
                          << true;
    QTest::newRow("long, one character short")
        << QString(200, QLatin1Char('x')) << QString(199, QLatin1Char('x')) << false;
    QTest::newRow("empty new password") << ""
                                        << "" << true;
}

void TestStores::password_hash() {
    QFETCH(QString, password);
    QFETCH(QString, typed);
    QFETCH(bool, matches);
    const QString stored = hash_password(password);
    QVERIFY(stored.startsWith(QStringLiteral("$argon2id$")));
    // Every string contains the empty one, so this check has meaning only for a password with
    // characters in it.
    QVERIFY(!stored.contains(password) || password.isEmpty());
    // The hash is stored in this field and has to fit whole, or it could not be matched later.
    QVERIFY(stored.size() <= password_layout().first().max_length);
    QCOMPARE(password_matches(stored, typed), matches);
}

QTEST_GUILESS_MAIN(TestStores)
#include "test_stores.moc"
