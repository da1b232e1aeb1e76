#include "EngineFixture.h"

#include <QCoreApplication>

using namespace korvane;
using namespace korvane::test;

// Records of one open database: the cursor, values, writes and purging.
class TestEngineRecords : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cursor_moves_data();
    void cursor_moves();
    void scan_reads_any_fields_data();
    void scan_reads_any_fields();
    void scan_survives_writes();
    void stored_size_without_reading();
    void omitted_values_data();
    void omitted_values();
    void text_cut_at_limit_data();
    void text_cut_at_limit();
    void append_to_field_data();
    void append_to_field();
    void writes_past_the_end_change_nothing();
    void delete_and_purge_data();
    void delete_and_purge();
    void delete_and_purge_at_once();
    void register_beyond_16_bit_numbers();
};

// The moves and values that a server database shares are in test_engine_backends, on both
// kinds; these are the local pair's further cases.
void TestEngineRecords::cursor_moves_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("moves"); // F first, S<n> skip, G<n> go to, A add empty
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("end");

    QTest::newRow("first of empty") << 0 << "F" << 1 << true;
    QTest::newRow("first") << 5 << "F" << 1 << false;
    QTest::newRow("skip to last") << 5 << "F S4" << 5 << false;
    QTest::newRow("skip past the end") << 5 << "F S5" << 6 << true;
    QTest::newRow("step by step") << 5 << "F S1 S1 S1" << 4 << false;
    QTest::newRow("go to last") << 5 << "G5" << 5 << false;
    QTest::newRow("go to zero") << 5 << "G0" << 6 << true;
    QTest::newRow("go to negative") << 5 << "G-1" << 6 << true;
}

void TestEngineRecords::cursor_moves() {
    QFETCH(int, count);
    QFETCH(QString, moves);
    QFETCH(int, number);
    QFETCH(bool, end);
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", count));

    for (const QString& move : moves.split(' ')) {
        // The count follows the letter, sign included, so "S-7" gives -7. "F" and "A" have none
        // and yield 0, which isn't used.
        const int n = move.mid(1).toInt();
        switch (move.at(0).toLatin1()) {
        case 'F':
            db.go_first();
            break;
        case 'S':
            db.skip_records(n);
            break;
        case 'G':
            db.go_to_record(n);
            break;
        case 'A':
            QVERIFY(db.add_empty_record());
            break;
        }
        // Reading between moves must not disturb them.
        db.read_text(1);
    }
    QCOMPARE(db.record_number(), number);
    QCOMPARE(db.at_end(), end);
    // An added empty record is a valid position but has no r<n> values: after "F A" the number is
    // 6 with a count of 5, and the reads must give empty values.
    const bool named = !end && number <= count;
    QCOMPARE(db.read_text(1), named ? QStringLiteral("r%1").arg(number) : QString());
    QCOMPARE(db.read_date(2), named ? day(number) : QDateTime());
    QCOMPARE(db.read_bytes(3), named ? "body" + QByteArray::number(number) : QByteArray());
}

void TestEngineRecords::scan_reads_any_fields_data() {
    QTest::addColumn<QString>("pattern"); // fields read on record 1, 2, ... separated by ';'
    QTest::addColumn<bool>("gaps");       // records 3 and 6 purged, the register reopened
    for (const bool gaps : {false, true}) {
        const char* suffix = gaps ? ", with gaps" : "";
        // The patterns vary which fields are asked for from one record to the next, so that a scan
        // can't rely on what the previous record needed. The last two ask for a further field
        // after the scan is under way.
        QTest::addRow("one field%s", suffix) << "1" << gaps;
        QTest::addRow("alternating fields%s", suffix) << "1;2,3" << gaps;
        QTest::addRow("first record reads nothing%s", suffix) << ";1" << gaps;
        QTest::addRow("growing set%s", suffix) << "1;1,2;1,2,4;3" << gaps;
        QTest::addRow("growing late%s", suffix) << "1;1;1;1;2;1,2" << gaps;
    }
}

void TestEngineRecords::scan_reads_any_fields() {
    QFETCH(QString, pattern);
    QFETCH(bool, gaps);
    Folder folder;
    RecordDatabase db;
    QList<int> originals = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    QVERIFY(make_records(db, "t.zfq", int(originals.size())));
    if (gaps) {
        // Deleting only marks a record and leaves the numbers alone, but removeAt shifts the list.
        // Going from 6 down to 3 keeps no - 1 the right index; the other way round the second step
        // would drop 7 instead of 6.
        for (const int no : {6, 3}) {
            db.go_to_record(no);
            QVERIFY(db.delete_record());
            originals.removeAt(no - 1);
        }
        QVERIFY(db.purge_deleted());
        // Reopening makes the scan work from the stored file instead of what the purging session
        // knows.
        db.close_all_databases();
        QVERIFY(db.open_database("t.zfq"));
    }
    // Empty parts are kept here, so ";1" means nothing on the odd records and field 1 on the even
    // ones. The pattern repeats when it is shorter than the scan.
    const QStringList reads = pattern.split(';');
    int record = 0;
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        ++record;
        QCOMPARE(db.record_number(), record);
        // Record numbers are consecutive again after the purge, while the contents keep their old
        // names: with gaps, record 3 holds r4.
        const int original = originals[record - 1];
        for (const QString& field :
             reads[(record - 1) % reads.size()].split(',', Qt::SkipEmptyParts)) {
            // Listed in layout order, so field n is entry n - 1.
            const QVariant expected[] = {QStringLiteral("r%1").arg(original), day(original),
                                         "body" + QByteArray::number(original),
                                         QStringLiteral("memo%1").arg(original)};
            QCOMPARE(db.read_field(field.toInt()), expected[field.toInt() - 1]);
        }
        QVERIFY(!db.is_deleted());
    }
    // Catches a scan that ends early, which the checks inside the loop can't notice.
    QCOMPARE(record, originals.size());
}

void TestEngineRecords::scan_survives_writes() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", 5));
    QStringList seen;
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        // Taken before the writes, so the list shows what the scan met. Changing the current
        // record must neither move the cursor nor make a later step repeat or miss a record.
        seen << db.read_text(1);
        QVERIFY(db.modify_record({db.read_text(1) + "x"}));
        // The modify above gave just the first value, so the memo is still memo<i> and ends up as
        // memo3+ on record 3.
        QVERIFY(db.append_to_field(4, {"+"}));
    }
    QCOMPARE(seen, QStringList({"r1", "r2", "r3", "r4", "r5"}));
    db.go_to_record(3);
    QCOMPARE(db.read_text(1), QString("r3x"));
    QCOMPARE(db.read_text(4), QString("memo3+"));
}

// Sizes asked between reads of the same field, with values missing here and there, agree
// with what is read.
void TestEngineRecords::stored_size_without_reading() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(db.create_database("t.zfq", small_layout()) && db.open_database("t.zfq"));
    // Empty bodies stand before, between and after the filled ones, so a size carried over from a
    // neighbouring record would be noticed.
    const QList<QByteArray> bodies = {"", "b2", "", "", "body5!", ""};
    for (const QByteArray& body : bodies)
        QVERIFY(db.add_record({QStringLiteral("r"), {}, body, QStringLiteral("备忘")}));
    // The first pass asks for the size before the body of that record is read, the second after
    // it. Both must give the same answer.
    for (const bool read_first : {false, true}) {
        int record = 0;
        for (db.go_first(); !db.at_end(); db.skip_records()) {
            const QByteArray& body = bodies[record++];
            if (read_first)
                QCOMPARE(db.stored_bytes(3).toByteArray(), body);
            QCOMPARE(db.stored_size(3), qint64(body.size()));
            QCOMPARE(db.read_bytes(3), body);
            QCOMPARE(db.stored_size(4), qint64(6)); // two characters of UTF-8
            QCOMPARE(db.stored_size(1), qint64(1));
        }
    }
    // Jumps outside the scan order: record 5 has the six bytes of "body5!", record 3 is empty, and
    // a position past the end has size 0 rather than an error value.
    db.go_to_record(5);
    QCOMPARE(db.stored_size(3), qint64(6));
    db.go_to_record(3);
    QCOMPARE(db.stored_size(3), qint64(0));
    db.go_to_record(99);
    QCOMPARE(db.stored_size(3), qint64(0));
}

// The cases shared with a server database are in test_engine_backends.
void TestEngineRecords::omitted_values_data() {
    QTest::addColumn<QVariantList>("added");
    QTest::addColumn<bool>("modify");
    QTest::addColumn<QVariantList>("modified");
    QTest::addColumn<QVariantList>("expected");

    const QVariantList full{"a", day(1), QByteArray("b"), "m"};
    QTest::newRow("modify with nothing") << full << true << QVariantList() << full;
    QTest::newRow("text into bytes, date as text")
        << QVariantList{"a", "20020105", "正文", QByteArray("m")} << false << QVariantList()
        << QVariantList{"a", QDateTime(QDate(2002, 1, 5), QTime(0, 0)), QString("正文").toUtf8(),
                        "m"};
}

void TestEngineRecords::omitted_values() {
    QFETCH(QVariantList, added);
    QFETCH(bool, modify);
    QFETCH(QVariantList, modified);
    QFETCH(QVariantList, expected);
    Folder folder;
    {
        // The inner block destroys this database object before the second one opens the same
        // files.
        RecordDatabase db;
        QVERIFY(make_records(db, "t.zfq", 1));
        // The added record becomes the current one, so the modify below changes record 2 and not
        // r1.
        QVERIFY(db.add_record(added));
        if (modify)
            QVERIFY(db.modify_record(modified));
    }
    RecordDatabase db; // read back from the files
    QVERIFY(db.open_database("t.zfq"));
    db.go_to_record(2);
    QCOMPARE(db.read_text(1), expected[0].toString());
    QCOMPARE(db.read_date(2), expected[1].toDateTime());
    QCOMPARE(db.read_field(3), QVariant(expected[2].toByteArray()));
    QCOMPARE(db.read_field(4), QVariant(expected[3].toString()));
    // Record 1 was not current during the writes and must be untouched.
    db.go_first();
    QCOMPARE(db.read_text(1), QString("r1"));
}

void TestEngineRecords::text_cut_at_limit_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    // The limit counts bytes with two for a Chinese character, not the three it takes in UTF-8.
    // Ten bytes hold five characters. Nine hold four, since half a character is never kept. In the
    // mixed row, a, 中 and b make 1 + 2 + 1 = 4.
    QTest::newRow("ascii over") << "abcdefghijkl" << 10 << "abcdefghij";
    QTest::newRow("chinese over") << "中华人民共和国" << 10 << "中华人民共";
    QTest::newRow("odd limit never splits") << "中华人民共和国" << 9 << "中华人民";
    QTest::newRow("mixed") << "a中b华c" << 4 << "a中b";
    QTest::newRow("exact fit") << "中华" << 4 << "中华";
}

void TestEngineRecords::text_cut_at_limit() {
    QFETCH(QString, text);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    Folder folder;
    RecordDatabase db;
    QVERIFY(db.create_database("t.zfq", {{"name", FIELD_TEXT, limit}}));
    QVERIFY(db.open_database("t.zfq"));
    QVERIFY(db.add_record({text}));
    QCOMPARE(db.read_text(1), expected);
    // A second record starts with a short text, so the cut is checked on modify as well as on add.
    QVERIFY(db.add_record({"z"}));
    QVERIFY(db.modify_record({text}));
    QCOMPARE(db.read_text(1), expected);
}

void TestEngineRecords::append_to_field_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("old");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("expected");

    // The memo reaches 26 bytes by the text field's count, 6 + 6 + 14, which is more than the 20
    // in its layout entry: a memo isn't cut.
    QTest::newRow("memo grows") << 4 << "第一条" << QStringList{"第二条", "2002年01月01日"}
                                << "第一条第二条2002年01月01日";
    QTest::newRow("memo from empty") << 4 << "" << QStringList{"a"} << "a";
    // The name field holds 10 bytes. "abc" and "defg" make 7, so three letters of "hijkl" still
    // fit.
    QTest::newRow("text cut at limit")
        << 1 << "abc" << QStringList{"defg", "hijkl"} << "abcdefghij";
    // 中文 takes 4 bytes and 记录簿 6, which fills the field exactly, so the x is dropped.
    QTest::newRow("chinese text cut whole")
        << 1 << "中文" << QStringList{"记录簿x"} << "中文记录簿";
}

void TestEngineRecords::append_to_field() {
    QFETCH(int, field);
    QFETCH(QString, old);
    QFETCH(QStringList, texts);
    QFETCH(QString, expected);
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", 2));
    db.go_first();
    // Sets the starting text in the field under test alone; the invalid values leave the others as
    // make_records wrote them.
    QVERIFY(db.modify_record({field == 1 ? QVariant(old) : QVariant(),
                              {},
                              {},
                              field == 4 ? QVariant(old) : QVariant()}));
    QVERIFY(db.append_to_field(field, texts));
    // Appending keeps the cursor in place, and the next record must not have received the text.
    QCOMPARE(db.record_number(), 1);
    QCOMPARE(db.read_text(field), expected);
    db.skip_records();
    QCOMPARE(db.read_text(field), field == 1 ? QString("r2") : QString("memo2"));
}

void TestEngineRecords::writes_past_the_end_change_nothing() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", 2));
    // Both files of the pair are compared byte for byte, so a refused write may not leave even a
    // harmless trace.
    const QByteArray before = file_bytes("t.zfq") + file_bytes("t.edt");
    db.go_to_record(3);
    QVERIFY(!db.modify_record({"x"}));
    QVERIFY(!db.last_error().isEmpty());
    QVERIFY(!db.append_to_field(4, {"x"}));
    QVERIFY(!db.delete_record());
    QVERIFY(!db.is_deleted());
    QVERIFY(db.at_end());
    QCOMPARE(file_bytes("t.zfq") + file_bytes("t.edt"), before);
    QVERIFY(!db.append_to_field(2, {"x"})); // a date-time takes no text
}

void TestEngineRecords::delete_and_purge_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("deleted");
    QTest::addColumn<QList<int>>("remaining");

    QTest::newRow("2 and 4 of 6") << 6 << QList<int>{2, 4} << QList<int>{1, 3, 5, 6};
    QTest::newRow("first and last") << 6 << QList<int>{1, 6} << QList<int>{2, 3, 4, 5};
    QTest::newRow("all") << 3 << QList<int>{1, 2, 3} << QList<int>{};
    QTest::newRow("none") << 3 << QList<int>{} << QList<int>{1, 2, 3};
}

void TestEngineRecords::delete_and_purge() {
    QFETCH(int, count);
    QFETCH(QList<int>, deleted);
    QFETCH(QList<int>, remaining);
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", count));
    // Deleting only marks the record: its number, its values and the record count stay as they are
    // until the purge.
    for (int no : deleted) {
        db.go_to_record(no);
        QVERIFY(db.delete_record());
        QCOMPARE(db.record_number(), no);
        QVERIFY(db.is_deleted());
        QCOMPARE(db.read_text(1), QStringLiteral("r%1").arg(no)); // marked, still readable
    }
    QCOMPARE(db.record_count(), count);
    const QByteArray before = file_bytes("t.zfq") + file_bytes("t.edt");
    QVERIFY(db.purge_deleted());
    // A purge with nothing marked must not write to the files at all.
    if (deleted.isEmpty())
        QCOMPARE(file_bytes("t.zfq") + file_bytes("t.edt"), before);

    // The remaining records are numbered 1..n in their order, by a scan and by number,
    // in the session that purged (which keeps the stored positions) and from the files.
    const auto expect_remaining = [&] {
        QCOMPARE(db.record_count(), remaining.size());
        int number = 0;
        for (db.go_first(); !db.at_end(); db.skip_records()) {
            const int original = remaining[number++];
            QCOMPARE(db.record_number(), number);
            QVERIFY(!db.is_deleted());
            QCOMPARE(db.read_text(1), QStringLiteral("r%1").arg(original));
            QCOMPARE(db.read_bytes(3), "body" + QByteArray::number(original));
            QCOMPARE(db.read_text(4), QStringLiteral("memo%1").arg(original));
        }
        QCOMPARE(number, remaining.size());
        // Going backwards by number checks direct access apart from the forward scan above.
        for (number = int(remaining.size()); number >= 1; --number) {
            db.go_to_record(number);
            QCOMPARE(db.read_text(1), QStringLiteral("r%1").arg(remaining[number - 1]));
        }
    };
    expect_remaining();
    // A failed QCOMPARE inside the lambda returns from the lambda alone, so the test has to stop
    // itself here.
    if (QTest::currentTestFailed())
        return;
    db.close_all_databases();
    QVERIFY(db.open_database("t.zfq"));
    expect_remaining();
    if (QTest::currentTestFailed())
        return;
    // The large values of purged records are gone with them.
    QCOMPARE(sql_scalar("t.edt", "SELECT count(*) FROM f3"), qint64(remaining.size()));
    QCOMPARE(sql_scalar("t.edt", "SELECT count(*) FROM f4"), qint64(remaining.size()));

    // A record added after the purge comes last, and a second purge closes up again.
    QVERIFY(db.add_record({QStringLiteral("added"), {}, QByteArray("new body")}));
    // For "2 and 4 of 6", records 1, 3, 5 and 6 remain and the added one becomes number 5.
    // Deleting r1 then leaves r3, r5, r6 and the added record, four in all.
    QCOMPARE(db.record_number(), remaining.size() + 1);
    // When all records were purged, the added one is the only record and there is no older one to
    // delete.
    if (!remaining.isEmpty()) {
        db.go_to_record(1);
        QVERIFY(db.delete_record());
        QVERIFY(db.purge_deleted());
        remaining.removeFirst();
    }
    QCOMPARE(db.record_count(), remaining.size() + 1);
    db.go_to_record(db.record_count());
    QCOMPARE(db.read_text(1), QStringLiteral("added"));
    QCOMPARE(db.read_bytes(3), QByteArray("new body"));
    // The new first record is the next of the old ones, or the added one if none is left.
    db.go_to_record(1);
    QCOMPARE(db.read_text(1), remaining.isEmpty() ? QStringLiteral("added")
                                                  : QStringLiteral("r%1").arg(remaining.first()));
}

// The delete command's single write takes earlier marks along, like a purge.
void TestEngineRecords::delete_and_purge_at_once() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(make_records(db, "t.zfq", 5));
    db.go_to_record(2);
    QVERIFY(db.delete_record());
    // Record 2 is merely marked, so the numbers haven't moved and 4 still means r4.
    db.go_to_record(4);
    QVERIFY(db.delete_and_purge());
    // The cursor goes to the first record, as the old number may now belong to another record or
    // to none.
    QCOMPARE(db.record_number(), 1);
    db.close_all_databases();
    QVERIFY(db.open_database("t.zfq"));
    QStringList numbers;
    for (db.go_first(); !db.at_end(); db.skip_records())
        numbers << db.read_text(1) + QChar(' ') + QString::fromUtf8(db.read_bytes(3));
    QCOMPARE(numbers, QStringList({"r1 body1", "r3 body3", "r5 body5"}));
    QCOMPARE(sql_scalar("t.edt", "SELECT count(*) FROM f3"), qint64(3));

    const QByteArray before = file_bytes("t.zfq") + file_bytes("t.edt");
    // Three records are left, so 4 is past the end: the call must fail with an error text and
    // leave both files unchanged.
    db.go_to_record(4);
    QVERIFY(!db.delete_and_purge());
    QVERIFY(!db.last_error().isEmpty());
    QCOMPARE(file_bytes("t.zfq") + file_bytes("t.edt"), before);
}

void TestEngineRecords::register_beyond_16_bit_numbers() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(db.create_database("t.zfq", small_layout()));
    QVERIFY(db.open_database("t.zfq"));
    // 32,999 empty records and the one added below make 33,000, past 32,767, the largest signed
    // 16-bit number.
    QVERIFY(db.add_empty_records(32999));
    QVERIFY(db.add_record({"last", {}, QByteArray("end")}));
    QCOMPARE(db.record_count(), 33000);
    // Moving to the first record beforehand makes the next call a real jump, as the added record
    // was already current.
    db.go_first();
    db.go_to_record(33000);
    QCOMPARE(db.record_number(), 33000);
    QCOMPARE(db.read_text(1), QString("last"));
    QCOMPARE(db.read_bytes(3), QByteArray("end"));
    // Steps back across the boundary from 32768 to 32767. The record there is one of the empty
    // ones, so its text is empty.
    db.go_to_record(32768);
    QCOMPARE(db.record_number(), 32768);
    db.skip_records(-1);
    QCOMPARE(db.record_number(), 32767);
    QCOMPARE(db.read_text(1), QString());
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestEngineRecords records;
    // qExec returns the number of failed tests, so the sum is zero just when both runs pass. The
    // second run happens even if the first one fails.
    const int failed = QTest::qExec(&records, argc, argv);
    return failed + run_file_tests(argc, argv);
}

#include "test_engine.moc"
