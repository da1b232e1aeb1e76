#include "EngineFixture.h"

#include "core/engine/sqlite/RecordFile.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"

#include <QMap>
#include <QRandomGenerator>

using namespace korvane;
using namespace korvane::test;

namespace {

// Maps each entry's name to its bytes. Comparing two such snapshots catches a changed byte as well
// as a file added or removed, for example a journal left over from a refused open.
QMap<QString, QByteArray> folder_contents(const Folder& folder) {
    QMap<QString, QByteArray> contents;
    for (const QString& name : folder.entries())
        contents.insert(name, file_bytes(name));
    return contents;
}

// Compares for equality rather than testing bits, so a single group, other or execute permission
// makes it false. Qt reports the owner's rights and the current user's rights as separate flags,
// hence the two sets.
bool owner_only(const QString& path) {
    return QFile::permissions(path) ==
           (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

// Replaces the whole content. An empty array is valid input: write() then returns 0, which equals
// the size, and a zero-byte file remains. A short write counts as failure.
bool write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

// Database pairs as files: opening, refusing, creating, copying, appending, atomic writes.
class TestEngineFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // QtTest runs these slots in the order declared. A slot ending in _data is not a test itself:
    // it fills the table for the slot of the same name, which then runs once per row with a new
    // Folder.
    void open_missing_opens_nothing();
    void open_twice_keeps_records();
    void file_names_with_uri_characters();
    void damaged_pairs_refused_data();
    void damaged_pairs_refused();
    void bad_field_lists_create_nothing_data();
    void bad_field_lists_create_nothing();
    void create_replaces_open_pair();
    void copy_records_to_data();
    void copy_records_to();
    void scratch_copy_replaces_or_leaves_nothing();
    void listed_rows_read_large_values_by_id();
    void append_older_layout_keeps_every_value();
    void append_converts_by_name_data();
    void append_converts_by_name();
    void append_from_itself_and_from_closed_alias();
    void interrupted_write_rolled_back_at_open();
    void gaps_in_positions_read_as_numbers();
    void damaged_large_table_read_to_the_end();
    void add_is_all_or_nothing_data();
    void add_is_all_or_nothing();
    void record_file_reads_closed_pair();
};

// SQLite by default creates a database that it is asked to open and does not find, so the failed
// open is also checked for leaving no file behind.
void TestEngineFiles::open_missing_opens_nothing() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(!db.open_database("xdgj.zfq"));
    QVERIFY(db.last_error().contains("xdgj.zfq"));
    QCOMPARE(db.field_count(), 0);
    QVERIFY(!db.is_open("xdgj"));
    QVERIFY(folder.entries().isEmpty());
    // With no current database an add has nowhere to go and must report failure.
    QVERIFY(!db.add_empty_record());
}

// Opening a pair that is already open only makes it current again. Alias a is left on record 2, b
// takes over, and the second open of a must come back to record 2 instead of starting afresh at
// record 1.
void TestEngineFiles::open_twice_keeps_records() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "a.zfq", 3));
    QVERIFY(make_records(db, "b.zfq", 1));
    db.set_current_database("a");
    QCOMPARE(db.current_alias(), QString("a"));
    db.go_to_record(2);
    QVERIFY(db.open_database("b.zfq"));
    QVERIFY(db.open_database("a.zfq"));
    QCOMPARE(db.current_alias(), QString("a"));
    QCOMPARE(db.record_count(), 3);
    QCOMPARE(db.record_number(), 2);
    QCOMPARE(db.read_text(1), QString("r2"));
    db.close_database("a");
    // Closing the current alias does not promote another one: b is still open, yet there is no
    // current database, so the field count is 0.
    QCOMPARE(db.field_count(), 0);
    QVERIFY(db.is_open("b"));
}

// In an SQLite URI, # starts a fragment, ? starts a query and %3F decodes to ?. A name handled as
// a URI without escaping would therefore lead to some other file. The alias is the file name
// without its .zfq ending, special characters included.
void TestEngineFiles::file_names_with_uri_characters() {
    Folder folder;
    const QString name = "登记 #1%3F?.zfq";
    RecordDatabase db;
    QVERIFY(make_records(db, name, 2));
    QCOMPARE(db.current_alias(), QString("登记 #1%3F?"));
    QVERIFY(db.copy_records_to("副本 #2.zfq"));
    // The exact list also rules out a stray file under a shortened or decoded name.
    QCOMPARE(folder.entries(),
             QStringList({"副本 #2.edt", "副本 #2.zfq", "登记 #1%3F?.edt", "登记 #1%3F?.zfq"}));
    QVERIFY(db.open_database("副本 #2.zfq"));
    QVERIFY(db.append_records_from("登记 #1%3F?"));
    // The copy became current when it was opened, so it receives the append: its own 2 records
    // plus 2 from the source.
    QCOMPARE(db.record_count(), 4);
    const auto file = RecordFile::open(name).file;
    QVERIFY(file);
    QCOMPARE(file->value(2, 1), QVariant("r2"));
}

// The file column names both the file to be damaged and the file that the error has to mention.
// The message column is a fragment searched for in the error, not its full text.
void TestEngineFiles::damaged_pairs_refused_data() {
    QTest::addColumn<QString>("file");   // t.zfq or t.edt
    QTest::addColumn<QString>("damage"); // what is done to it
    QTest::addColumn<QString>("message");

    const QString damaged = "不是本程序的资料库或已损坏";
    QTest::newRow("random bytes") << "t.zfq"
                                  << "random" << damaged;
    QTest::newRow("empty file") << "t.zfq"
                                << "empty" << damaged;
    QTest::newRow("cut at 100 bytes") << "t.zfq"
                                      << "cut100" << damaged;
    QTest::newRow("cut at half") << "t.zfq"
                                 << "half" << damaged;
    // A sound SQLite file with an unrelated table in it: being readable by SQLite is not enough to
    // be accepted.
    QTest::newRow("another program's database") << "t.zfq"
                                                << "plain" << damaged;
    QTest::newRow("newer program") << "t.zfq"
                                   << "newer"
                                   << "更新版本";
    // From here on the main file is intact and the fault lies in the companion, so the error must
    // name t.edt although the caller asked for t.zfq.
    QTest::newRow("no companion") << "t.edt"
                                  << "missing"
                                  << "缺少配套文件";
    QTest::newRow("companion of another register") << "t.edt"
                                                   << "foreign"
                                                   << "不属于";
    QTest::newRow("companion random") << "t.edt"
                                      << "random" << damaged;
    QTest::newRow("companion cut at half") << "t.edt"
                                           << "half" << damaged;
    QTest::newRow("companion of a newer program") << "t.edt"
                                                  << "newer"
                                                  << "更新版本";
}

// Builds a good pair, damages one of its files, then expects both ways of opening to refuse it
// with the same message and without changing a byte in the folder.
void TestEngineFiles::damaged_pairs_refused() {
    QFETCH(QString, file);
    QFETCH(QString, damage);
    QFETCH(QString, message);
    Folder folder;
    {
        // The inner scope ends the session before the files are measured and damaged.
        RecordDatabase db;
        // Several pages in both files, so that half a file is missing whole pages.
        QVERIFY(make_records(db, "t.zfq", 3));
        QVERIFY(db.add_empty_records(600));
        // The third field is a large one, so these 20000 bytes make t.edt grow, while the 600
        // empty records make t.zfq grow.
        QVERIFY(db.modify_record({{}, {}, QByteArray(20000, 'b')}));
        // Needed only for the foreign case, which puts this pair's well-formed companion in the
        // place of t.edt.
        QVERIFY(db.create_database("o.zfq", small_layout()));
    }
    const qint64 size = QFileInfo(file).size();
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    QRandomGenerator random(7);
    QByteArray noise(8192, 0);
    for (char& c : noise)
        c = char(random.bounded(256));
    if (damage == "random")
        QVERIFY(write_file(file, noise));
    else if (damage == "empty")
        QVERIFY(write_file(file, {}));
    else if (damage == "cut100")
        QVERIFY(QFile::resize(file, 100));
    else if (damage == "half")
        QVERIFY(QFile::resize(file, size / 2));
    else if (damage == "plain")
        QVERIFY(QFile::remove(file) && sql_run(file, "CREATE TABLE x(a)"));
    else if (damage == "newer")
        QVERIFY(sql_run(file, "PRAGMA user_version = 2"));
    else if (damage == "missing")
        QVERIFY(QFile::remove(file));
    else if (damage == "foreign")
        QVERIFY(QFile::remove(file) && QFile::copy("o.edt", file));
    // Taken after the damage, so the comparison at the end covers the attempts to open and nothing
    // else. A refused file must not be repaired or rewritten on the way.
    const QMap<QString, QByteArray> before = folder_contents(folder);

    RecordDatabase db;
    QVERIFY(!db.open_database("t.zfq"));
    QVERIFY2(db.last_error().contains(message), qPrintable(db.last_error()));
    QVERIFY2(db.last_error().contains(file), qPrintable(db.last_error()));
    QCOMPARE(db.field_count(), 0);
    QVERIFY(!db.is_open("t"));
    // The reader without a session has to reach the same verdict: its result tests false, carries
    // no file and gives the reason through problem().
    const RecordFile::Opened opened = RecordFile::open("t.zfq");
    QVERIFY(!opened && !opened.file);
    QVERIFY(opened.problem().contains(message));
    QVERIFY(folder_contents(folder) == before);
}

void TestEngineFiles::bad_field_lists_create_nothing_data() {
    QTest::addColumn<FieldList>("fields");
    QTest::newRow("no fields") << FieldList{};
    // The repeated name is in first and third place, so comparing neighbours alone would miss it.
    QTest::newRow("duplicate name")
        << FieldList{{"a", FIELD_TEXT, 10}, {"b", FIELD_MEMO, 20}, {"a", FIELD_DATETIME, 20}};
    QTest::newRow("empty name") << FieldList{{"a", FIELD_TEXT, 10}, {"", FIELD_TEXT, 10}};
    QTest::newRow("unknown kind") << FieldList{{"a", 0, 20}};
    QTest::newRow("text of no length") << FieldList{{"a", FIELD_TEXT, 0}};
}

// Creating makes two files, so a bad list has to be turned down before either exists; a folder
// that is still empty shows this.
void TestEngineFiles::bad_field_lists_create_nothing() {
    QFETCH(FieldList, fields);
    Folder folder;
    RecordDatabase db;
    QVERIFY(!db.create_database("t.zfq", fields));
    QVERIFY(db.last_error().contains("t.zfq"));
    QVERIFY(folder.entries().isEmpty());
}

// Creating over a pair that is open in the same session replaces its files and drops its alias.
// The new pair is not opened by this, which is why there is no current database until the explicit
// open.
void TestEngineFiles::create_replaces_open_pair() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", 3));
    QVERIFY(db.create_database("t.zfq", {{"only", FIELD_MEMO, 20}}));
    QVERIFY(!db.is_open("t"));
    QCOMPARE(db.field_count(), 0);
    // Exactly two entries: nothing used while writing the new pair may stay beside it.
    QCOMPARE(folder.entries(), QStringList({"t.edt", "t.zfq"}));
    QVERIFY(owner_only("t.zfq") && owner_only("t.edt"));
    QVERIFY(db.open_database("t.zfq"));
    QCOMPARE(db.fields(), FieldList({{"only", FIELD_MEMO, 20}}));
    QCOMPARE(db.record_count(), 0);
}

// An empty condition means that no predicate is passed, and an empty name list asks for all
// fields. The records column lists source record numbers in the order expected in the copy.
void TestEngineFiles::copy_records_to_data() {
    QTest::addColumn<QString>("condition");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<int>>("records");

    QTest::newRow("all records, all fields")
        << "" << QStringList() << true << QList<int>{1, 2, 3, 4, 5};
    QTest::newRow("odd records, fields reordered")
        << "odd" << QStringList{"memo", "name", "body"} << true << QList<int>{1, 3, 5};
    // Choosing nothing is a success that gives an empty pair, unlike an unknown field, which is an
    // error.
    QTest::newRow("no record chosen") << "none" << QStringList{"name"} << true << QList<int>{};
    QTest::newRow("unknown field") << "" << QStringList{"name", "nope"} << false << QList<int>{};
}

// Copies from t over an existing and open c. Success replaces c and closes its alias; failure
// leaves both pairs as they were. Either way t stays current and on its record.
void TestEngineFiles::copy_records_to() {
    QFETCH(QString, condition);
    QFETCH(QStringList, names);
    QFETCH(bool, ok);
    QFETCH(QList<int>, records);
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "c.zfq", 1)); // the pair that the copy replaces, open
    QVERIFY(make_records(db, "t.zfq", 5));
    const QMap<QString, QByteArray> before = folder_contents(folder);
    // Record 3 is neither first nor last, so a copy that walks the records and forgets to return
    // would be noticed.
    db.go_to_record(3);
    // The predicate takes no argument and reads the current record, so the copy must stand on a
    // record before asking about it. For odd, "r3" loses its letter, 3 % 2 is 1, and the record is
    // chosen.
    std::function<bool()> chosen;
    if (condition == "odd")
        chosen = [&db] { return db.read_text(1).mid(1).toInt() % 2 == 1; };
    else if (condition == "none")
        chosen = [] { return false; };

    QCOMPARE(db.copy_records_to("c.zfq", chosen, names), ok);
    QCOMPARE(db.current_alias(), QString("t"));
    QCOMPARE(db.record_number(), 3);
    QCOMPARE(db.read_text(1), QString("r3"));
    QCOMPARE(folder.entries(), QStringList({"c.edt", "c.zfq", "t.edt", "t.zfq"}));
    if (!ok) {
        QVERIFY(db.last_error().contains("nope"));
        // The unknown field must be found before the old c pair is touched, so its bytes are still
        // the same.
        QVERIFY(folder_contents(folder) == before);
        return;
    }
    QVERIFY(!db.is_open("c"));
    QVERIFY(owner_only("c.zfq") && owner_only("c.edt"));
    const auto copy = RecordFile::open("c.zfq").file;
    QVERIFY(copy);
    QStringList copied_names;
    for (const FieldDefinition& field : copy->fields())
        copied_names << field.name;
    QCOMPARE(copied_names, names.isEmpty() ? QStringList({"name", "date", "body", "memo"}) : names);
    QCOMPARE(copy->record_count(), records.size());
    // Record i + 1 of the copy corresponds to source record records[i]. In the odd row, i = 1
    // gives original 3, so the copy's record 2 must hold r3. Values are checked by field name
    // because the copy may have its fields in another order.
    for (int i = 0; i < records.size(); ++i) {
        const int original = records[i];
        for (int no = 1; no <= copy->fields().size(); ++no) {
            const QString field = copy->fields()[no - 1].name;
            const QVariant value = copy->value(i + 1, no);
            if (field == "name")
                QCOMPARE(value, QVariant(QStringLiteral("r%1").arg(original)));
            else if (field == "date")
                QCOMPARE(value, QVariant(day(original)));
            else if (field == "body")
                QCOMPARE(value, QVariant("body" + QByteArray::number(original)));
            else
                QCOMPARE(value, QVariant(QStringLiteral("memo%1").arg(original)));
        }
    }
}

// A throw-away extract that cannot be rebuilt must not stay to be shown as the new one.
void TestEngineFiles::scratch_copy_replaces_or_leaves_nothing() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "c.zfq", 1));
    QVERIFY(make_records(db, "t.zfq", 5));
    QVERIFY(QDir().mkdir("c.zfq.tmp")); // the copy cannot be staged
    QVERIFY(!db.copy_records_to("c.zfq", {}, {}, RecordDatabase::CopyMode::Scratch));
    QVERIFY(!db.last_error().isEmpty());
    // Both files of the earlier one-record c pair must be gone as well, while the source remains
    // usable with its 5 records.
    QVERIFY(!QFile::exists("c.zfq") && !QFile::exists("c.edt"));
    QCOMPARE(db.record_count(), 5);

    QVERIFY(QDir().rmdir("c.zfq.tmp"));
    QVERIFY(db.copy_records_to("c.zfq", {}, {}, RecordDatabase::CopyMode::Scratch));
    // The second run has the first run's result to replace, so a scratch copy must also work over
    // an existing one.
    QVERIFY(db.copy_records_to("c.zfq", {}, {}, RecordDatabase::CopyMode::Scratch));
    const auto copy = RecordFile::open("c.zfq").file;
    QVERIFY(copy);
    QCOMPARE(copy->record_count(), 5);
    QCOMPARE(folder.entries(), QStringList({"c.edt", "c.zfq", "t.edt", "t.zfq"}));
}

// An extract by reference holds the short fields and the ids of the records, none of their
// large values: those are read from the source by id, and only while the source stays open,
// since a file opened in its place may give the same ids to other records.
void TestEngineFiles::listed_rows_read_large_values_by_id() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", 4));
    db.go_to_record(2);
    QVERIFY(db.delete_and_purge()); // records 1, 3 and 4 stay, with a gap in their positions
    // Record 3 is now the one first written as r4. The listing must leave the position there.
    db.go_to_record(3);
    const RecordDatabase::Listed listed = db.list_records();
    const quint64 serial = listed.serial;
    QVERIFY(serial != 0);
    QCOMPARE(serial, db.open_serial());
    QCOMPARE(db.record_number(), 3);

    // Asked for more rows than there are, the listing gives its three.
    const std::vector<RecordDatabase::ListedRow> rows = db.read_listed(listed, 1, 4, {1, 2, 3});
    QCOMPARE(rows.size(), size_t(3));
    // The numbers the records were made with, in listed order; they fix the expected text, date
    // and large values after the purge.
    const QList<int> originals = {1, 3, 4};
    for (int row = 1; row <= 3; ++row) {
        const int original = originals.at(row - 1);
        const RecordDatabase::ListedRow& listed_row = rows[size_t(row - 1)];
        QCOMPARE(listed_row.values.at(0), QVariant(QStringLiteral("r%1").arg(original)));
        QCOMPARE(listed_row.values.at(1), QVariant(day(original)));
        QVERIFY(!listed_row.values.at(2).isValid()); // large values are read by id
        // Serial and id together address a large value: the serial names this particular opening
        // of the file, the id the record within it.
        const qint64 id = listed_row.id;
        QCOMPARE(db.read_large_by_id(serial, id, QStringLiteral("body")),
                 QVariant(QByteArray("body") + QByteArray::number(original)));
        QCOMPARE(db.read_large_by_id(serial, id, QStringLiteral("memo")),
                 QVariant(QStringLiteral("memo%1").arg(original)));
        // A short field is not served by this call, even for a valid id.
        QVERIFY(!db.read_large_by_id(serial, id, QStringLiteral("name")).isValid());
    }
    QVERIFY(!db.read_large_by_id(serial, 2, QStringLiteral("body")).isValid()); // purged
    // One past the id of the last record: an id that no record has gives an invalid value, not
    // that of a neighbour.
    QVERIFY(!db.read_large_by_id(serial, rows[2].id + 1, QStringLiteral("body")).isValid());

    // The same file opened again still gets a new serial. The id in the last check belongs to a
    // record that is still there, so it is the old serial alone that makes the read come back
    // empty.
    db.close_database("t");
    QVERIFY(db.open_database("t.zfq"));
    QVERIFY(db.open_serial() != serial);
    QVERIFY(!db.read_large_by_id(serial, rows[0].id, QStringLiteral("body")).isValid());
}

// Appends records made with the first 14 fields of the register layout to a pair with the full
// layout. Values differ by record and field, so a value that lands in the wrong place cannot pass
// unnoticed.
void TestEngineFiles::append_older_layout_keeps_every_value() {
    Folder folder;
    RecordDatabase db;
    const FieldList older = register_layout().mid(0, 14);
    QVERIFY(db.create_database("old.zfq", older));
    QVERIFY(db.open_database("old.zfq"));
    QList<QVariantList> rows;
    for (int r = 1; r <= 3; ++r) {
        QVariantList row;
        for (int no = 1; no <= older.size(); ++no) {
            switch (older[no - 1].type) {
            case FIELD_DATETIME:
                row << day(r + no);
                break;
            case FIELD_BYTES:
                // Size depends on the field and content on the record: 3000 bytes times the field
                // number, filled with b, c or d for records 1 to 3.
                row << QByteArray(3000 * no, char('a' + r));
                break;
            default:
                row << QStringLiteral("值%1-%2").arg(r).arg(no);
            }
        }
        QVERIFY(db.add_record(row));
        rows << row;
    }
    // Marked but not purged, so the record is still appended and must bring its mark along.
    db.go_to_record(2);
    QVERIFY(db.delete_record());

    QVERIFY(db.create_database("new.zfq", register_layout()));
    QVERIFY(db.open_database("new.zfq"));
    // A record already in the target puts the appended ones at numbers 2 to 4, and the append must
    // leave the position on record 1.
    QVERIFY(db.add_record({"已有"}));
    QVERIFY(db.append_records_from("old"));
    QCOMPARE(db.record_count(), 4);
    QCOMPARE(db.record_number(), 1);
    QVERIFY(db.is_open("old"));
    // Closing first makes the checks below read what was stored in the files.
    db.close_all_databases();

    QVERIFY(db.open_database("new.zfq"));
    db.go_to_record(2);
    // r = 0 is record 2 of the new pair, so the deleted source record 2 turns up at r = 1 as
    // record 3. Fields 15 to 20 have no source and must read as empty. After three steps the
    // position is past the last record.
    for (int r = 0; r < 3; ++r, db.skip_records()) {
        QCOMPARE(db.is_deleted(), r == 1);
        for (int no = 1; no <= 14; ++no)
            QCOMPARE(db.read_field(no), QVariant(rows[r][no - 1]));
        for (int no = 15; no <= 20; ++no)
            QVERIFY(value_text(db.read_field(no)).isEmpty());
    }
    QVERIFY(db.at_end());
}

void TestEngineFiles::append_converts_by_name_data() {
    QTest::addColumn<FieldDefinition>("from");
    QTest::addColumn<FieldDefinition>("to");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QVariant>("expected");

    // The limit of 5 does not count characters, or all four would fit. At two units for each
    // Chinese character, two take 4 and a third would need 6, so the text is cut after the second,
    // never inside one.
    QTest::newRow("text into shorter text")
        << FieldDefinition{"a", FIELD_TEXT, 20} << FieldDefinition{"a", FIELD_TEXT, 5}
        << QVariant("中华人民") << QVariant("中华");
    QTest::newRow("text into memo")
        << FieldDefinition{"a", FIELD_TEXT, 20} << FieldDefinition{"a", FIELD_MEMO, 20}
        << QVariant("abc") << QVariant("abc");
    QTest::newRow("memo into text")
        << FieldDefinition{"a", FIELD_MEMO, 20} << FieldDefinition{"a", FIELD_TEXT, 5}
        << QVariant("abcdefg") << QVariant("abcde");
    // Bytes become text by being read as UTF-8.
    QTest::newRow("bytes into memo")
        << FieldDefinition{"a", FIELD_BYTES, 20} << FieldDefinition{"a", FIELD_MEMO, 20}
        << QVariant(QString("正文").toUtf8()) << QVariant("正文");
    QTest::newRow("date into text")
        << FieldDefinition{"a", FIELD_DATETIME, 20} << FieldDefinition{"a", FIELD_TEXT, 40}
        << QVariant(day(3)) << QVariant(value_text(day(3)));
    // Eight digits are read as year, month and day, with the time set to midnight.
    QTest::newRow("text into date")
        << FieldDefinition{"a", FIELD_TEXT, 20} << FieldDefinition{"a", FIELD_DATETIME, 20}
        << QVariant("20020103") << QVariant(QDateTime(QDate(2002, 1, 3), QTime(0, 0)));
    QTest::newRow("empty text into memo stays empty")
        << FieldDefinition{"a", FIELD_TEXT, 20} << FieldDefinition{"a", FIELD_MEMO, 20}
        << QVariant("") << QVariant("");
}

// Field a is second in the source and first in the target, so copying by position would fail. The
// source field gone has no counterpart and is dropped; the target field other has none either and
// stays empty.
void TestEngineFiles::append_converts_by_name() {
    QFETCH(FieldDefinition, from);
    QFETCH(FieldDefinition, to);
    QFETCH(QVariant, value);
    QFETCH(QVariant, expected);
    Folder folder;
    RecordDatabase db;
    QVERIFY(db.create_database("s.zfq", {{"gone", FIELD_TEXT, 10}, from}));
    QVERIFY(db.open_database("s.zfq"));
    QVERIFY(db.add_record({"x", value}));
    QVERIFY(db.create_database("d.zfq", {to, {"other", FIELD_BYTES, 20}}));
    QVERIFY(db.open_database("d.zfq"));
    QVERIFY(db.append_records_from("s"));
    db.go_first();
    QCOMPARE(db.read_field(1), expected);
    QCOMPARE(db.read_field(2), QVariant(QByteArray()));
    // A large field keeps its values in a companion table named after its number, here f1. An
    // empty value is stored as no row at all, so the expected count is 0 for the empty text and 1
    // otherwise.
    if (to.is_large())
        QCOMPARE(sql_scalar("d.edt", "SELECT count(*) FROM f1"), qint64(value != ""));
}

// An alias that is not open is refused and adds nothing. Appending a pair to itself must stop at
// the records it began with: 2 become 4, and record 4 is a full copy of record 2, large value
// included.
void TestEngineFiles::append_from_itself_and_from_closed_alias() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", 2));
    QVERIFY(!db.append_records_from("nothing"));
    QCOMPARE(db.record_count(), 2);
    QVERIFY(db.append_records_from("t"));
    QCOMPARE(db.record_count(), 4);
    db.go_to_record(4);
    QCOMPARE(db.read_text(1), QString("r2"));
    QCOMPARE(db.read_bytes(3), QByteArray("body2"));
}

void TestEngineFiles::interrupted_write_rolled_back_at_open() {
    Folder folder;
    {
        RecordDatabase db;
        QVERIFY(make_records(db, "t.zfq", 3));
    }
    // A write big enough to spill into the file before its commit; the files as they are
    // at that moment are what a power cut would leave behind.
    const QByteArray committed = file_bytes("t.zfq");
    // Works on the main file directly through SQLite, since the engine offers no way to stop
    // halfway through a commit.
    sqlite3* writer = nullptr;
    QCOMPARE(sqlite3_open("t.zfq", &writer), SQLITE_OK);
    // The cache holds only ten pages, while 3000 rows of 200 characters need far more, so changed
    // pages must go to the file early. The new rows take positions 11 to 3010, clear of the three
    // existing ones.
    QCOMPARE(sqlite3_exec(writer,
                          "PRAGMA cache_size = 10; BEGIN IMMEDIATE;"
                          "UPDATE records SET f1 = 'lost' WHERE pos <= 3;"
                          "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n"
                          " WHERE i < 3000) INSERT INTO records(pos, f1) SELECT i + 10,"
                          " printf('%0200d', i) FROM n",
                          nullptr, nullptr, nullptr),
             SQLITE_OK);
    // These two checks prove that the interrupted state was reached. Without a journal and a
    // changed file, the rest would pass with nothing to roll back.
    QVERIFY(QFile::exists("t.zfq-journal"));
    QVERIFY(file_bytes("t.zfq") != committed);
    // Only the first letter changes, so t.zfq-journal becomes u.zfq-journal. SQLite finds a
    // journal by the name of its database, so the copies must keep that relation.
    for (const QString name : {"t.zfq", "t.zfq-journal", "t.edt"})
        QVERIFY(QFile::copy(name, "u" + name.mid(1)));
    // Affects only t; the copies under u keep the unfinished state.
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(writer);

    RecordDatabase db;
    QVERIFY2(db.open_database("u.zfq"), qPrintable(db.last_error()));
    // Three records show that the inserted rows are gone, and the texts r1 to r3 show that the
    // update to 'lost' was undone too.
    QCOMPARE(db.record_count(), 3);
    int number = 0;
    for (db.go_first(); !db.at_end(); db.skip_records())
        QCOMPARE(db.read_text(1), QStringLiteral("r%1").arg(++number));
    QVERIFY(!QFile::exists("u.zfq-journal"));
}

void TestEngineFiles::gaps_in_positions_read_as_numbers() {
    Folder folder;
    {
        RecordDatabase db;
        QVERIFY(make_records(db, "t.zfq", 4));
    }
    // Purges leave gaps between the stored positions; record numbers are their ranks.
    QVERIFY(sql_run("t.zfq", "UPDATE records SET pos = pos * 10 + 5"));
    RecordDatabase db;
    QVERIFY(db.open_database("t.zfq"));
    QCOMPARE(db.record_count(), 4);
    // Goes forward, back and then one step on, so a number must be turned into the right position
    // whichever way it is reached.
    db.go_to_record(4);
    QCOMPARE(db.read_text(1), QString("r4"));
    db.go_to_record(2);
    QCOMPARE(db.read_text(1), QString("r2"));
    db.skip_records();
    QCOMPARE(db.read_text(1), QString("r3"));
    QVERIFY(db.add_record({QStringLiteral("r5")}));
    QCOMPARE(db.record_number(), 5);
    db.go_first();
    QCOMPARE(db.read_text(1), QString("r1"));
    db.go_to_record(5);
    QCOMPARE(db.read_text(1), QString("r5"));

    // Opened again, a purge comes before any record but the first was sought.
    db.close_all_databases();
    QVERIFY(db.open_database("t.zfq"));
    // Purging r1 leaves r2 to r5 as records 1 to 4, so record 3 is r4, and three steps on from
    // record 1 reach r5. The added r6 then becomes number 5.
    db.go_first();
    QVERIFY(db.delete_record());
    QVERIFY(db.purge_deleted());
    QCOMPARE(db.record_count(), 4);
    db.go_to_record(3);
    QCOMPARE(db.read_text(1), QString("r4"));
    db.go_to_record(1);
    QCOMPARE(db.read_text(1), QString("r2"));
    db.skip_records(3);
    QCOMPARE(db.read_text(1), QString("r5"));
    QVERIFY(db.add_record({QStringLiteral("r6")}));
    QCOMPARE(db.record_number(), 5);
    db.go_to_record(2);
    QCOMPARE(db.read_text(1), QString("r3"));
}

// The two obstacles strike at different moments: one when the companion's write needs its journal,
// the other when the commit has already begun.
void TestEngineFiles::add_is_all_or_nothing_data() {
    QTest::addColumn<QString>("obstacle");
    QTest::newRow("companion journal cannot be made") << "journal";
    QTest::newRow("companion locked at commit") << "lock";
}

// An add writes to two files. If the companion cannot take its part, the main file must not keep
// the new record either, and the session must still be able to write afterwards.
void TestEngineFiles::add_is_all_or_nothing() {
    QFETCH(QString, obstacle);
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", 2));
    sqlite3* reader = nullptr;
    if (obstacle == "journal") {
        // A directory under the journal's name keeps SQLite from creating the file it needs before
        // it changes t.edt.
        QVERIFY(QDir().mkdir("t.edt-journal"));
    } else {
        // Another reader of the companion keeps it from being written at commit time,
        // after the main file's part of the commit has been done.
        QCOMPARE(sqlite3_open_v2("t.edt", &reader, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
        // The transaction stays open after the SELECT, so the shared lock is held until this
        // connection is closed.
        QCOMPARE(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM f3", nullptr, nullptr, nullptr),
                 SQLITE_OK);
    }

    QVERIFY(!db.add_record({"new", day(9), QByteArray(8000, 'x'), "memo"}));
    QVERIFY(!db.last_error().isEmpty());
    QCOMPARE(db.record_count(), 2);
    // Both obstacles are cleared without asking which was used: rmdir merely fails when there is
    // no directory, and closing a null connection does nothing.
    QDir().rmdir("t.edt-journal");
    sqlite3_close(reader);

    // Counted in the files themselves, because the session's own count could be right while one
    // file had kept half of the add.
    QCOMPARE(sql_scalar("t.zfq", "SELECT count(*) FROM records"), qint64(2));
    QCOMPARE(sql_scalar("t.edt", "SELECT count(*) FROM f3"), qint64(2));
    // The same session writes again once the obstacle is gone.
    QVERIFY(db.add_record({"new", day(9), QByteArray(8000, 'x')}));
    db.close_all_databases();
    QVERIFY(db.open_database("t.zfq"));
    QCOMPARE(db.record_count(), 3);
    db.go_to_record(3);
    QCOMPARE(db.read_text(1), QString("new"));
    QCOMPARE(db.read_bytes(3), QByteArray(8000, 'x'));
}

// Reads a pair that no session has open and must leave its bytes alone. A failed open still gives
// a result that names the file in its problem text.
void TestEngineFiles::record_file_reads_closed_pair() {
    Folder folder;
    {
        RecordDatabase db;
        QVERIFY(make_records(db, "t.zfq", 3));
    }
    const QMap<QString, QByteArray> before = folder_contents(folder);
    const RecordFile::Opened none = RecordFile::open("none.zfq");
    QVERIFY(!none);
    QVERIFY(none.problem().contains("none.zfq"));
    const auto file = RecordFile::open("t.zfq").file;
    QVERIFY(file);
    QCOMPARE(file->record_count(), 3);
    QCOMPARE(file->fields(), small_layout());
    QCOMPARE(file->value(2, 1), QVariant("r2"));
    QCOMPARE(file->value(2, 3), QVariant(QByteArray("body2")));
    QCOMPARE(file->value(1, 4), QVariant("memo1"));
    QCOMPARE(file->value(2, 2), QVariant(day(2)));
    // Record 4 of 3 gives an empty value of the field's own type, whereas a field number past the
    // last gives an invalid one.
    QCOMPARE(file->value(4, 1), QVariant(QString()));
    QCOMPARE(file->value(4, 2), QVariant(QDateTime()));
    QVERIFY(!file->value(1, 5).isValid());
    QVERIFY(folder_contents(folder) == before);
}

// A companion whose table lost its key (a damaged page of its schema) may hold ids that are
// not numbers; a read of such a table must end, with nothing found, not seek forever.
void TestEngineFiles::damaged_large_table_read_to_the_end() {
    Folder folder;
    {
        RecordDatabase db;
        QVERIFY(make_records(db, "t.zfq", 3));
    }
    // Ids become texts such as x1, with one NULL added, in a table without a key. No row then
    // matches a record's numeric id, so body must read as empty for all three records.
    QVERIFY(sql_run("t.edt", "ALTER TABLE f3 RENAME TO old;"
                             "CREATE TABLE f3(id, v BLOB);"
                             "INSERT INTO f3 SELECT 'x' || id, v FROM old;"
                             "INSERT INTO f3 VALUES(NULL, x'00');"
                             "DROP TABLE old;"));
    RecordDatabase db;
    if (!db.open_database("t.zfq"))
        return; // refused at the door is as good
    for (db.go_first(); !db.at_end(); db.skip_records())
        QCOMPARE(db.read_bytes(3), QByteArray());
    // The other tables of the companion read as ever.
    db.go_to_record(3);
    QCOMPARE(db.read_text(4), QStringLiteral("memo3"));
}

// Returns what qExec returns, which is 0 when all tests passed.
int korvane::test::run_file_tests(int argc, char** argv) {
    TestEngineFiles files;
    return QTest::qExec(&files, argc, argv);
}

#include "test_engine_files.moc"
