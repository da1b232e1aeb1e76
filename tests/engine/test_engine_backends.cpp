// The engine's behaviour on both kinds of database, a local pair and a database on the
// server: every case runs once on each, and must give the same answers.
#include "BackendFixture.h"

#include "core/editor/FieldSearch.h"
#include "core/engine/pg/PgRecordStore.h"
#include "core/engine/sqlite/RecordFile.h"
#include "core/platform/FoldedTerm.h"
#include "core/platform/Register.h"

#include <QCoreApplication>

using namespace korvane;
using namespace korvane::test;

namespace {

// The texts of field field_no of every record, a marked one with "*".
QStringList names_of(RecordDatabase& db, int field_no = 1) {
    // Walks the cursor itself, so the database is left past its last record. Callers that need a
    // position afterwards have to move again.
    QStringList names;
    for (db.go_first(); !db.at_end(); db.skip_records())
        names << db.read_text(field_no) + (db.is_deleted() ? "*" : "");
    return names;
}

// Gives a plain C string because QTest::addRow formats its row names in printf style with %s.
const char* kind(bool server) {
    return server ? "server" : "local";
}

} // namespace

class TestEngineBackends : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test calls this before the first case. If the fixture does not start, the failure here
    // keeps the cases from running at all.
    void initTestCase() {
        const Outcome started = m_fixture.start();
        QVERIFY2(started.ok(), qPrintable(started.problem()));
    }

    void cursor_and_values_data() {
        // This supplies the bool column that the case fetches as "server". It comes first, so each
        // row below has to stream its backend before its other values, in the order of the
        // columns.
        add_backend_column();
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("moves"); // F first, S<n> skip, G<n> go to, A add empty
        QTest::addColumn<int>("number");
        QTest::addColumn<bool>("end");
        for (const bool server : {false, true}) {
            // Past the end the record number is the count plus one, so an empty database stands at
            // 1 and is at its end. S-3 finds no record to go back to and changes nothing.
            QTest::addRow("empty, %s", kind(server)) << server << 0 << "F S1 S-3" << 1 << true;
            QTest::addRow("skip, %s", kind(server)) << server << 5 << "F S2" << 3 << false;
            // From record 1, S9 would reach 10 but stops at 6, one past the five records. The
            // further S1 leaves it there.
            QTest::addRow("past the end stays, %s", kind(server))
                << server << 5 << "F S9 S1" << 6 << true;
            QTest::addRow("back from the end, %s", kind(server))
                << server << 5 << "G6 S-1" << 5 << false;
            QTest::addRow("go to beyond, %s", kind(server)) << server << 5 << "G99" << 6 << true;
            // 3 - 7 is -4, which is held at record 1. Unlike the other direction, there is no
            // position before the first record, so at_end stays false.
            QTest::addRow("before first, %s", kind(server))
                << server << 5 << "G3 S-7" << 1 << false;
            // The added record gets number 6 and becomes the current one, so the cursor is on a
            // record although the number is above the original count.
            QTest::addRow("added is current, %s", kind(server))
                << server << 5 << "F A" << 6 << false;
        }
    }
    // Plays the moves one by one, then checks the position and what each kind of field reads
    // there.
    void cursor_and_values() {
        QFETCH(bool, server);
        QFETCH(int, count);
        QFETCH(QString, moves);
        QFETCH(int, number);
        QFETCH(bool, end);
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create_records(db, server, count));
        for (const QString& move : moves.split(' ')) {
            // The number follows the letter, so "S-3" gives -3. F and A have none, toInt gives 0,
            // and their branches do not use n.
            const int n = move.mid(1).toInt();
            if (move[0] == 'F')
                db.go_first();
            else if (move[0] == 'S')
                db.skip_records(n);
            else if (move[0] == 'G')
                db.go_to_record(n);
            else
                QVERIFY(db.add_empty_record());
            db.read_text(1); // reading between moves must not disturb them
        }
        QCOMPARE(db.record_number(), number);
        QCOMPARE(db.at_end(), end);
        // Only records 1 to count were filled by the fixture. Past the end, and on the blank
        // record that A adds, each field has to read as empty, without an error or a neighbour's
        // value.
        const bool named = !end && number <= count;
        QCOMPARE(db.read_text(1), named ? QStringLiteral("r%1").arg(number) : QString());
        QCOMPARE(db.read_date(2), named ? day(number) : QDateTime());
        QCOMPARE(db.read_bytes(3), named ? "body" + QByteArray::number(number) : QByteArray());
        QCOMPARE(db.read_text(4), named ? QStringLiteral("memo%1").arg(number) : QString());
        // The size is in bytes: "body3" gives 4 + 1 = 5. An empty field, or no record at all,
        // gives 0.
        QCOMPARE(db.stored_size(3), named ? qint64(4 + QByteArray::number(number).size()) : 0);
        // A negative id means that there is no current record. The blank added record does have an
        // id, so this follows end and not named.
        QCOMPARE(db.record_id() >= 0, !end);
    }

    void omitted_values_data() {
        add_backend_column();
        QTest::addColumn<QVariantList>("added");
        QTest::addColumn<bool>("modify");
        QTest::addColumn<QVariantList>("modified");
        QTest::addColumn<QVariantList>("expected");
        // Values go by position: text, date-time, bytes and memo are fields 1 to 4.
        const QVariantList full{"a", day(1), QByteArray("b"), "m"};
        // These are valid variants that hold empty values, which is not the same as an invalid
        // QVariant(). Modifying a record clears a field for the first and keeps the field for the
        // second.
        const QVariantList empty{QString(), QDateTime(), QByteArray(), QString()};
        for (const bool server : {false, true}) {
            QTest::addRow("add omits the rest, %s", kind(server))
                << server << QVariantList{"a"} << false << QVariantList()
                << QVariantList{"a", QDateTime(), QByteArray(), ""};
            // A new record has no older value to keep, so an invalid entry leaves its field empty,
            // just as a missing one does.
            QTest::addRow("add with invalid entries, %s", kind(server))
                << server << QVariantList{QVariant(), day(2), QVariant(), "m"} << false
                << QVariantList() << QVariantList{"", day(2), QByteArray(), "m"};
            // Both ways of omitting are used here: an invalid entry for field 1, and a list that
            // ends before fields 3 and 4. Only the date changes.
            QTest::addRow("modify keeps omitted, %s", kind(server))
                << server << full << true << QVariantList{QVariant(), day(3)}
                << QVariantList{"a", day(3), QByteArray("b"), "m"};
            QTest::addRow("modify with empty values clears, %s", kind(server))
                << server << full << true << empty << empty;
            // Five of the seven characters remain: the limit is 10, with a Chinese character
            // counting as two. The row also covers conversions: "20020105" becomes midnight of
            // that day, text goes into a bytes field as UTF-8, and bytes go into a memo as text.
            QTest::addRow("text cut at its limit, %s", kind(server))
                << server << QVariantList{"中华人民共和国", "20020105", "正文", QByteArray("m")}
                << false << QVariantList()
                << QVariantList{"中华人民共", QDateTime(QDate(2002, 1, 5), QTime(0, 0)),
                                QString("正文").toUtf8(), "m"};
        }
    }
    // Adds a record after the fixture's single one, may modify it, and compares the stored result.
    void omitted_values() {
        QFETCH(bool, server);
        QFETCH(QVariantList, added);
        QFETCH(bool, modify);
        QFETCH(QVariantList, modified);
        QFETCH(QVariantList, expected);
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create_records(db, server, 1));
        QVERIFY(db.add_record(added));
        // No move is needed first, because add_record has made the new record the current one.
        if (modify)
            QVERIFY(db.modify_record(modified));
        QVERIFY(m_fixture.open(db)); // read back as stored
        db.go_to_record(2);
        QCOMPARE(db.read_text(1), expected[0].toString());
        QCOMPARE(db.read_date(2), expected[1].toDateTime());
        QCOMPARE(db.read_field(3), QVariant(expected[2].toByteArray()));
        QCOMPARE(db.read_field(4), QVariant(expected[3].toString()));
        // The record before it must be untouched, which shows that the change went to record 2.
        db.go_first();
        QCOMPARE(db.read_text(1), QString("r1"));
    }

    void append_to_field_data() {
        add_backend_column();
        QTest::addColumn<int>("field");
        QTest::addColumn<QString>("expected");
        for (const bool server : {false, true}) {
            QTest::addRow("memo grows, %s", kind(server)) << server << 4 << "memo1第二条2002";
            // "r1第二条2002" would take 2 + 6 + 4 = 12 of the 10 places, so the last two digits are
            // dropped. The append still succeeds.
            QTest::addRow("text cut at its limit, %s", kind(server)) << server << 1 << "r1第二条20";
            QTest::addRow("bytes grow, %s", kind(server)) << server << 3 << "body1第二条2002";
        }
    }
    // The pieces are joined to the old value in order, with nothing put between them. The text is
    // checked in the same session and again after reopening.
    void append_to_field() {
        QFETCH(bool, server);
        QFETCH(int, field);
        QFETCH(QString, expected);
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create_records(db, server, 2));
        QVERIFY(db.append_to_field(field, {"第二条", "2002"}));
        // The fixture leaves the first record current, and appending does not move the cursor. The
        // refused append below leaves the value alone too.
        QCOMPARE(db.record_number(), 1);
        QCOMPARE(db.read_text(field), expected);
        QVERIFY(!db.append_to_field(2, {"x"})); // a date-time takes no text
        QVERIFY(m_fixture.open(db));
        QCOMPARE(db.read_text(field), expected);
        // The second record shows that the append reached one record only.
        db.skip_records();
        QCOMPARE(db.read_text(1), QString("r2"));
    }

    void writes_past_the_end_change_nothing_data() {
        add_backend_column();
        QTest::addRow("local") << false;
        QTest::addRow("server") << true;
    }
    void writes_past_the_end_change_nothing() {
        QFETCH(bool, server);
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create_records(db, server, 2));
        // With two records, number 3 is the position past the end, where there is nothing to
        // change.
        db.go_to_record(3);
        QVERIFY(!db.modify_record({"x"}));
        QVERIFY(!db.last_error().isEmpty());
        QVERIFY(!db.append_to_field(4, {"x"}));
        QVERIFY(!db.delete_record());
        QVERIFY(!db.delete_and_purge());
        // The failed deletes must leave no mark that could be read at this position.
        QVERIFY(!db.is_deleted());
        QVERIFY(db.at_end());
        // Reopening shows that nothing was stored either. names_of would add "*" to a record that
        // had been marked.
        QVERIFY(m_fixture.open(db));
        QCOMPARE(names_of(db), QStringList({"r1", "r2"}));
    }

    void delete_and_purge_data() {
        add_backend_column();
        QTest::addColumn<QList<int>>("marked");
        // A number here is removed with delete_and_purge, which also clears out the records marked
        // before it. With 0, purge_deleted does the work alone.
        QTest::addColumn<int>("deleted_at_once"); // 0: none
        QTest::addColumn<QStringList>("remaining");
        for (const bool server : {false, true}) {
            QTest::addRow("2 and 4 of 6, %s", kind(server))
                << server << QList<int>{2, 4} << 0 << QStringList{"r1", "r3", "r5", "r6"};
            // Record 1 is only marked and record 6 is deleted at once, and both are gone
            // afterwards.
            QTest::addRow("first and last, %s", kind(server))
                << server << QList<int>{1} << 6 << QStringList{"r2", "r3", "r4", "r5"};
            QTest::addRow("all, %s", kind(server))
                << server << QList<int>{1, 2, 3, 4, 5} << 6 << QStringList{};
            // Purging when nothing is marked is a success that changes nothing.
            QTest::addRow("none, %s", kind(server))
                << server << QList<int>{} << 0 << QStringList{"r1", "r2", "r3", "r4", "r5", "r6"};
        }
    }
    void delete_and_purge() {
        QFETCH(bool, server);
        QFETCH(QList<int>, marked);
        QFETCH(int, deleted_at_once);
        QFETCH(QStringList, remaining);
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create_records(db, server, 6));
        // Marking does not renumber, so the numbers in the row stay those of the original six
        // records until the purge.
        for (const int no : marked) {
            db.go_to_record(no);
            QVERIFY(db.delete_record());
            QVERIFY(db.is_deleted());
            QCOMPARE(db.read_text(1), QStringLiteral("r%1").arg(no)); // marked, still readable
        }
        // Marked records still count, so the total falls only with the purge.
        QCOMPARE(db.record_count(), 6);
        if (deleted_at_once != 0) {
            db.go_to_record(deleted_at_once);
            QVERIFY(db.delete_and_purge());
            // The cursor goes back to 1. When no record is left, this is also the position past
            // the end, as the count of 0 plus one.
            QCOMPARE(db.record_number(), 1);
        } else {
            QVERIFY(db.purge_deleted());
        }
        // Numbered 1..n in their order, in this session and in the next.
        for (int pass = 0; pass < 2; ++pass) {
            QCOMPARE(db.record_count(), remaining.size());
            QCOMPARE(names_of(db), remaining);
            // Goes backwards by direct jumps, so the numbering is tested apart from the forward
            // scan in names_of.
            for (int no = int(remaining.size()); no >= 1; --no) {
                db.go_to_record(no);
                QCOMPARE(db.read_text(1), remaining[no - 1]);
                // The digits of the name give the expected body: "r3" needs "body3". This catches
                // a purge that moves the names and the bodies differently.
                QCOMPARE(db.read_bytes(3), "body" + remaining[no - 1].mid(1).toUtf8());
            }
            QVERIFY(m_fixture.open(db));
        }
        // A record added after the purge comes last.
        QVERIFY(db.add_record({QStringLiteral("added"), {}, QByteArray("new")}));
        // Numbering goes on after the remaining records, without gaps: four left makes the new one
        // number 5.
        QCOMPARE(db.record_number(), remaining.size() + 1);
        QCOMPARE(names_of(db), remaining + QStringList{"added"});
    }

    void append_from_local_pair_data() {
        add_backend_column();
        QTest::addRow("into local") << false;
        QTest::addRow("into server") << true;
    }
    // An import: every record of a local pair, marks kept, values carried by field name.
    void append_from_local_pair() {
        QFETCH(bool, server);
        Folder folder;
        RecordDatabase db;
        // The fields stand in another order than in the target, with memo first, and there is no
        // body field. Copying by position would put the memo texts into the names.
        RegisterBuilder source({{"memo", FIELD_MEMO, 20}, {"name", FIELD_TEXT, 10}});
        // The second record is marked as deleted, and its mark has to arrive with it.
        source.add({"m1", "s1"}).add({"m2", "s2"}, true).add({"m3", "s3"});
        QVERIFY(source.write("src.zfq"));
        // The source is opened first, so that creating the target afterwards makes "t" the current
        // database while "src" can still be named below.
        QVERIFY(db.open_database("src.zfq"));
        QVERIFY(m_fixture.create_records(db, server, 2));
        db.go_to_record(2);
        QVERIFY(db.append_records_from("src"));
        QCOMPARE(db.current_alias(), QString("t"));
        // The import appends behind the current record without moving to what it added.
        QCOMPARE(db.record_number(), 2);
        QVERIFY(m_fixture.open(db));
        QCOMPARE(names_of(db), QStringList({"r1", "r2", "s1", "s2*", "s3"}));
        // Two records were there before, so the third imported one is number 5.
        db.go_to_record(5);
        QCOMPARE(db.read_text(4), QString("m3"));
        // The source has no field of this name, so the target's field stays empty.
        QCOMPARE(db.read_bytes(3), QByteArray());
        QVERIFY(!db.append_records_from("nope"));
    }

    void copy_to_local_pair_data() {
        add_backend_column();
        QTest::addColumn<QString>("condition");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("copied");
        for (const bool server : {false, true}) {
            // No condition and no field names mean every record and every field in its own order,
            // with the mark on r2 kept.
            QTest::addRow("everything, %s", kind(server))
                << server << "" << QStringList() << QStringList{"r1", "r2*", "r3", "r4"};
            // The order of the names becomes the order of the new fields, so memo is field 1 and
            // name is field 2 in the copy.
            QTest::addRow("odd ones, fields reordered, %s", kind(server))
                << server << "odd" << QStringList{"memo", "name", "body"}
                << QStringList{"r1", "r3"};
        }
    }
    // A snapshot, an export or an extract: a new local pair from either kind of database.
    void copy_to_local_pair() {
        QFETCH(bool, server);
        QFETCH(QString, condition);
        QFETCH(QStringList, names);
        QFETCH(QStringList, copied);
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create_records(db, server, 4));
        db.go_to_record(2);
        QVERIFY(db.delete_record());
        // An empty function stands for no condition. Otherwise the function takes no argument and
        // reads the current record of db, so the copy has to put the cursor on each record before
        // it asks.
        std::function<bool()> chosen;
        if (condition == "odd")
            chosen = [&db] { return db.read_text(1).mid(1).toInt() % 2 == 1; };
        QVERIFY2(db.copy_records_to("c.zfq", chosen, names), qPrintable(db.last_error()));
        // Whatever the copy visited, the cursor has to be back on the record where it stood.
        QCOMPARE(db.record_number(), 2);
        // The pair is checked twice: directly through the file class for its values, and through
        // RecordDatabase for names and marks.
        const auto copy = RecordFile::open("c.zfq").file;
        QVERIFY(copy);
        QCOMPARE(copy->record_count(), copied.size());
        const int name_no = names.isEmpty() ? 1 : 2;
        const int memo_no = names.isEmpty() ? 4 : 1;
        RecordDatabase read;
        QVERIFY(read.open_database("c.zfq"));
        QCOMPARE(names_of(read, name_no), copied);
        for (int i = 0; i < copied.size(); ++i) {
            // Takes the single digit out of "r2*", leaving the letter and the mark. This works
            // only while the fixture's numbers have one digit.
            const QString original = copied[i].mid(1, 1);
            QCOMPARE(copy->value(i + 1, name_no), QVariant("r" + original));
            QCOMPARE(copy->value(i + 1, memo_no), QVariant("memo" + original));
        }
    }

    void listing_data() {
        add_backend_column();
        QTest::addRow("local") << false;
        QTest::addRow("server") << true;
    }
    // A listing is a fixed view of the records that is read in blocks, apart from the cursor. Its
    // serial ties it to the open database it came from.
    void listing() {
        QFETCH(bool, server);
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create_records(db, server, 5));
        db.go_to_record(2);
        QVERIFY(db.delete_and_purge());
        const RecordDatabase::Listed listed = db.list_records();
        QCOMPARE(listed.count, 4);
        const quint64 changes = db.change_count(listed.serial);
        // Asks for up to 9 rows from row 2 on. Four records are listed, so three rows come back
        // and the block is cut at the end.
        const auto rows = db.read_listed(listed, 2, 9, {1, 3});
        QCOMPARE(rows.size(), size_t(3));
        // Record 2 was purged, so rows 2 to 4 hold the records first written as 3, 4 and 5.
        const QList<int> originals{3, 4, 5};
        for (int i = 0; i < 3; ++i) {
            QCOMPARE(rows[size_t(i)].values.at(0),
                     QVariant(QStringLiteral("r%1").arg(originals[i])));
            QVERIFY(!rows[size_t(i)].values.at(1).isValid()); // large values by id
            QCOMPARE(db.read_large_by_id(listed.serial, rows[size_t(i)].id, "body"),
                     QVariant("body" + QByteArray::number(originals[i])));
        }
        // A write has to change the count, so that whoever holds a listing can tell that it is out
        // of date.
        QVERIFY(db.modify_record({"x"}));
        QVERIFY(db.change_count(listed.serial) != changes);
        db.close_database("t");
        // The listing outlives its database here. The count becomes 0, and a row asked for still
        // comes back, with the id -1 to show that it has no record.
        QCOMPARE(db.change_count(listed.serial), quint64(0));
        QCOMPARE(db.read_listed(listed, 1, 1, {1})[0].id, qint64(-1));
    }

    // A scan over more records than the server's first reads bring: a field first asked for
    // half-way (the date of every hundredth record) reads as written, so does every field
    // after a jump, and a block of the listing reads its own fields whatever was read before.
    void scan_reads_fields_asked_late() {
        constexpr int RECORDS = 400;
        const auto date_of = [](int no) { return day(1).addDays(no); };
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create(db, true, small_layout()));
        for (int no = 1; no <= RECORDS; ++no)
            QVERIFY(db.add_record({QStringLiteral("r%1").arg(no), date_of(no)}));
        QVERIFY(db.refresh());
        for (int pass = 0; pass < 2; ++pass) {
            int scanned = 0;
            for (db.go_first(); !db.at_end(); db.skip_records()) {
                const int no = db.record_number();
                QCOMPARE(db.read_text(1), QStringLiteral("r%1").arg(no));
                // The first pass asks for the date at 50, 150, 250 and 350, the second at 51, 151,
                // 251 and 351, so the second pass does not just repeat the same reads.
                if (no % 100 == 50 + pass)
                    QCOMPARE(db.read_date(2), date_of(no));
                ++scanned;
            }
            QCOMPARE(scanned, RECORDS);
        }
        // A jump to 399, reading the date before the name, the reverse of the order in the scan.
        db.go_to_record(RECORDS - 1);
        QCOMPARE(db.read_date(2), date_of(RECORDS - 1));
        QCOMPARE(db.read_text(1), QStringLiteral("r%1").arg(RECORDS - 1));
        const RecordDatabase::Listed listed = db.list_records();
        // Rows 300 to 363 with the date alone. The next read takes row 330 out of this range but
        // asks for the name too, which the block did not bring.
        const auto rows = db.read_listed(listed, 300, 64, {2});
        QCOMPARE(rows.size(), size_t(64));
        QCOMPARE(rows[0].values.at(0), QVariant(date_of(300)));
        QCOMPARE(db.read_listed(listed, 330, 1, {1, 2})[0].values,
                 QList<QVariant>({QStringLiteral("r330"), date_of(330)}));
    }

    // The field search gives the same hits on both: on the server it finds a term without
    // Latin letters there (blanks and all), reads every record for one with letters (folded
    // A-Z only), and finds a record marked deleted too; records another computer added since
    // the last refresh have no number yet.
    void field_search_same_on_both_data() {
        // There is no backend column here: the case runs both kinds itself, because it compares
        // their results with each other.
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("number");
        QTest::addColumn<bool>("found");
        QTest::newRow("phrase") << QStringLiteral("安全") << QString() << true;
        QTest::newRow("phrase with a blank") << QStringLiteral("安全 检查") << QString() << true;
        // Matches "ABC 报告" and "xAbCx", but not the full-width title.
        QTest::newRow("letters, any case") << QStringLiteral("abc") << QString() << true;
        QTest::newRow("full-width is not folded") << QStringLiteral("ＡＢＣ") << QString() << false;
        QTest::newRow("nowhere") << QStringLiteral("没有") << QString() << false;
        // 通知 stands in titles 1 and 8 while 2号 belongs to record 2, so no record has both. One
        // matching term is enough for a hit.
        QTest::newRow("two terms") << QStringLiteral("通知") << QStringLiteral("2号") << true;
    }
    void field_search_same_on_both() {
        QFETCH(QString, title);
        QFETCH(QString, number);
        QFETCH(bool, found);
        const QStringList titles = {
            "关于安全检查的通知", "安全 检查", "ABC 报告", "xAbCx", "ａｂｃ", "",
            "安全 检查",          "其他通知"};
        SearchTerms terms;
        terms.title = title;
        terms.number = number;
        QStringList hits;
        for (const bool server : {false, true}) {
            Folder folder;
            RecordDatabase db;
            QVERIFY(m_fixture.create(db, server, register_layout()));
            for (int i = 0; i < titles.size(); ++i) {
                // The list has an invalid entry for each field, and two are filled in. Field
                // numbers start at 1 and list positions at 0, hence the - 1.
                QList<QVariant> values(register_layout().size());
                values[reg::TITLE - 1] = titles[i];
                values[reg::NUMBER - 1] = QStringLiteral("%1号").arg(i + 1);
                QVERIFY(db.add_record(values));
            }
            // This is "ABC 报告", so the search for abc has to hit a marked record.
            db.go_to_record(3);
            QVERIFY(db.delete_record());
            if (server) {
                RecordDatabase other;
                QVERIFY(other.open_server_database(m_fixture.connection(), "t"));
                // This title contains several of the terms. Were it to appear in the server's
                // hits, they would differ from the local ones.
                QVERIFY(other.add_record({QStringLiteral("安全 abc 通知")}));
                // An answer with a value means that the server did the finding. For "abc" there is
                // none, and the search has to read the records itself.
                QVERIFY(db.records_containing(reg::TITLE, FoldedTerm(title), {}).has_value() ==
                        (title != QStringLiteral("abc")));
            } else {
                // A local pair gives no answer here, which means "not answered" and not "no hits".
                QVERIFY(!db.records_containing(reg::TITLE, FoldedTerm(title), {}));
            }
            const SearchResult result = field_search_register(db, terms);
            QCOMPARE(result.found, found);
            // The position after the search is joined to the hits, so both kinds must also leave
            // the cursor on the same record.
            hits.append(result.hits + QStringLiteral("; left at %1").arg(db.record_number()));
        }
        QCOMPARE(hits[1], hits[0]);
    }

    // The server keeps the body index itself: a computer has nothing to build, and the
    // search answers in record order, a keyword without grams by reading the texts.
    void server_search_needs_no_building() {
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create(db, true, {{kIndexedFieldName, FIELD_BYTES, 20}}));
        QVERIFY(db.add_record({QByteArray("另一篇")}));
        QVERIFY(db.add_record({QByteArray("正文")}));
        const qint64 found = db.record_id();
        QVERIFY(db.add_record({QVariant()}));
        QCOMPARE(db.ids_containing(1, FoldedTerm(QStringLiteral("正文"))),
                 std::optional<QList<qint64>>(QList<qint64>{found}));
        QCOMPARE(db.ids_containing(1, FoldedTerm(QStringLiteral("没有"))),
                 std::optional<QList<qint64>>(QList<qint64>()));
        QCOMPARE(db.body_index_percent("t"), -1);
        QVERIFY(db.build_body_index_step("t"));
        QVERIFY(db.add_record({QByteArray("甲\t乙")}));
        QCOMPARE(db.ids_containing(1, FoldedTerm(QStringLiteral("\t"))),
                 std::optional<QList<qint64>>(QList<qint64>{db.record_id()}));
        // The hits the search found by reading are listed by id; unknown ids are left out.
        QVERIFY(db.add_record({QByteArray("别的")}));
        QVERIFY(db.add_record({QByteArray("正文二")}));
        db.go_to_record(3);
        const qint64 third = db.record_id();
        db.go_first();
        const RecordDatabase::Listed hits = db.list_records_with_ids({third, db.record_id(), 999});
        QCOMPARE(hits.count, 2);
        const auto rows = db.read_listed(hits, 1, 5, {1});
        QCOMPARE(rows.size(), size_t(2));
        QCOMPARE(rows[0].id, db.record_id());
        QCOMPARE(rows[1].id, third);
    }

    // The search's listing: the index's hits and the records found elsewhere (in scan text),
    // in record order, each once, after a purge has left gaps in the positions.
    void search_listing_joins_other_records_data() {
        add_backend_column();
        for (const bool server : {false, true})
            QTest::addRow("%s", kind(server)) << server;
    }
    void search_listing_joins_other_records() {
        QFETCH(bool, server);
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create(db, server, {{kIndexedFieldName, FIELD_BYTES, 20}}));
        QVERIFY(db.add_record({QByteArray("正文，被清除")}));
        QList<qint64> ids;
        for (const char* body : {"正文一", "别的", "另一篇正文", "其他", "正文"}) {
            QVERIFY(db.add_record({QByteArray(body)}));
            ids << db.record_id();
        }
        db.go_first();
        QVERIFY(db.delete_and_purge());
        while (!server && db.body_index_percent("t") < 100)
            QVERIFY(db.build_body_index_step("t"));

        QSet<qint64> found;
        const std::optional<RecordDatabase::Listed> listed = db.list_records_containing(
            1, FoldedTerm(QStringLiteral("正文")), {ids[1], ids[2], 999}, found);
        QVERIFY(listed);
        QCOMPARE(found, QSet<qint64>({ids[0], ids[2], ids[4]}));
        QList<qint64> rows;
        for (const RecordDatabase::ListedRow& row : db.read_listed(*listed, 1, 10, {1}))
            rows << row.id;
        QCOMPARE(rows, QList<qint64>({ids[0], ids[1], ids[2], ids[4]}));
    }

    // Two computers on one server: each sees the other's writes after a refresh, and a change
    // to a record the other changed since is refused with the program's message.
    void two_computers_after_refresh() {
        // Two RecordDatabase objects on the same server table play the two computers.
        Folder folder;
        RecordDatabase first;
        QVERIFY(m_fixture.create_records(first, true, 2));
        RecordDatabase second;
        QVERIFY(second.open_server_database(m_fixture.connection(), "t"));
        QVERIFY(first.add_record({"r3"}));
        QCOMPARE(second.record_count(), 2); // numbers hold until a refresh
        QVERIFY(second.refresh());
        QCOMPARE(names_of(second), QStringList({"r1", "r2", "r3"}));

        first.go_to_record(2);
        QVERIFY(first.modify_record({"甲改的"}));
        second.go_to_record(2);
        // second still holds record 2 as it was before the other's change. Accepting the write
        // would silently overwrite that change, so modifying and deleting are both refused.
        QVERIFY(!second.modify_record({"乙改的"}));
        QCOMPARE(second.last_error(), PgRecordStore::conflict_message());
        QVERIFY(!second.delete_record());
        QCOMPARE(second.last_error(), PgRecordStore::conflict_message());
        QVERIFY(second.refresh());
        // The refresh keeps the position and brings the other's text. The same modification is
        // then accepted, because it now starts from the current version.
        QCOMPARE(second.record_number(), 2);
        QCOMPARE(second.read_text(1), QStringLiteral("甲改的"));
        QVERIFY(second.modify_record({"乙改的"}));
        QVERIFY(first.refresh());
        QCOMPARE(names_of(first), QStringList({"r1", "乙改的", "r3"}));
        // A local pair has nothing to refresh.
        QVERIFY(first.create_database("l.zfq", small_layout()) && first.open_database("l.zfq"));
        QVERIFY(first.refresh());
    }

    // A write names the document by the key it was read under. It reaches that document
    // whatever number it has now, and only the version read: one someone else changed or
    // removed meanwhile is refused, told as which, and left as it is.
    void writes_name_the_version_read_data() {
        add_backend_column();
        QTest::addColumn<bool>("there");   // the step below is another computer's
        QTest::addColumn<QString>("step"); // done after the key was taken of record 2
        QTest::addColumn<bool>("remove");  // this write deletes rather than changes
        QTest::addColumn<int>("refusal");
        QTest::addColumn<QStringList>("names");
        using R = RecordDatabase::Refusal;
        for (const bool server : {false, true}) {
            QTest::addRow("modify, %s", kind(server))
                << server << false << "" << false << int(R::None)
                << QStringList{"r1", "新", "r3", "r4"};
            QTest::addRow("delete, %s", kind(server))
                << server << false << "" << true << int(R::None) << QStringList{"r1", "r3", "r4"};
            QTest::addRow("modify after an earlier one went, %s", kind(server))
                << server << false << "purge 1" << false << int(R::None)
                << QStringList{"新", "r3", "r4"};
            QTest::addRow("delete after an earlier one went, %s", kind(server))
                << server << false << "purge 1" << true << int(R::None) << QStringList{"r3", "r4"};
        }
        QTest::newRow("modify after an earlier one went elsewhere")
            << true << true << "purge 1" << false << int(R::None) << QStringList{"新", "r3", "r4"};
        for (const bool remove : {false, true}) {
            const char* what = remove ? "delete" : "modify";
            QTest::addRow("%s after it changed elsewhere", what)
                << true << true << "modify 2" << remove << int(R::Changed)
                << QStringList{"r1", "他改的", "r3", "r4"};
            QTest::addRow("%s after it went elsewhere", what)
                << true << true << "purge 2" << remove << int(R::Removed)
                << QStringList{"r1", "r3", "r4"};
        }
    }
    void writes_name_the_version_read() {
        QFETCH(bool, server);
        QFETCH(bool, there);
        QFETCH(QString, step);
        QFETCH(bool, remove);
        QFETCH(int, refusal);
        QFETCH(QStringList, names);
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create_records(db, server, 4));
        db.go_to_record(2);
        const RecordDatabase::RecordKey key = db.record_key();
        QVERIFY(key.valid());

        RecordDatabase other;
        if (there)
            QVERIFY(other.open_server_database(m_fixture.connection(), "t"));
        RecordDatabase& by = there ? other : db;
        if (!step.isEmpty()) {
            by.go_to_record(step.section(QLatin1Char(' '), 1).toInt());
            QVERIFY(step.startsWith(QLatin1String("purge")) ? by.delete_and_purge()
                                                            : by.modify_record({"他改的"}));
        }
        // A refresh here renumbers: the key still names the same document.
        QVERIFY(db.refresh());
        const bool written =
            remove ? db.delete_and_purge(key) : db.modify_record(key, {QStringLiteral("新")});
        QCOMPARE(written, refusal == int(RecordDatabase::Refusal::None));
        QCOMPARE(int(db.refused()), refusal);
        QVERIFY(db.refresh());
        QCOMPARE(names_of(db), names);
    }

    // A read that fails is told (read_failures, last_error) rather than taken for an empty
    // value, and what failed is read again once the server is back, not kept as absent.
    void failed_read_is_no_value() {
        Folder folder;
        RecordDatabase db;
        QVERIFY(m_fixture.create_records(db, true, 3));
        QVERIFY(m_fixture.open(db)); // nothing read yet
        db.go_to_record(2);
        QVERIFY(m_fixture.server().stop().ok());
        const quint64 failures = db.read_failures();
        QCOMPARE(db.read_text(1), QString());
        QCOMPARE(db.read_bytes(3), QByteArray());
        QVERIFY(db.read_failures() > failures);
        QVERIFY2(db.last_error().contains(QStringLiteral("登记簿服务器")),
                 qPrintable(db.last_error()));

        QVERIFY(m_fixture.server().start().ok());
        const quint64 before = db.read_failures();
        QCOMPARE(db.read_text(1), QStringLiteral("r2"));
        QCOMPARE(db.read_bytes(3), QByteArray("body2"));
        QCOMPARE(db.read_failures(), before);
        QCOMPARE(names_of(db), QStringList({"r1", "r2", "r3"}));
    }

private:
    // One fixture serves all cases. It is started once in initTestCase and lasts as long as the
    // test object in main.
    BackendFixture m_fixture;
};

// The application object is created before the test and outlives it. qExec gives the number of
// failed cases, so the exit code is 0 only when they all pass.
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    TestEngineBackends test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_engine_backends.moc"
