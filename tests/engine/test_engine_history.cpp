// The recycle bin and the history of changes, on both kinds of database: every case runs on a
// local pair and on the server, and must give the same answers.
#include "BackendFixture.h"

#include "core/engine/RecordHistory.h"
#include "core/engine/pg/PgTransfer.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/platform/Register.h"
#include "support/TestCoreServices.h"

#include <QCryptographicHash>

using namespace korvane;
using namespace korvane::test;

namespace {

const char* kind(bool server) {
    return server ? "server" : "local";
}

// Document i of the register: every field filled after its kind (texts naming field and
// document, dates, bodies and scans of a few kilobytes, the memo, the reminder).
QList<QVariant> document(int i, const QString& number = {}) {
    QList<QVariant> values;
    const FieldList fields = register_layout();
    for (int no = 1; no <= fields.size(); ++no) {
        const FieldDefinition& field = fields[no - 1];
        switch (field.type) {
        case FIELD_DATETIME:
            values.append(QDateTime(QDate(2026, 3, 1 + no), QTime(9, i % 60, 0)));
            break;
        case FIELD_BYTES:
            values.append(QByteArray(1000 * no + i, char('a' + no)));
            break;
        case FIELD_MEMO:
            values.append(QStringLiteral("备注%1，第二行\n%2").arg(i).arg(no));
            break;
        default:
            values.append(QStringLiteral("%1-%2").arg(no).arg(i).left(field.max_length / 2));
        }
    }
    values[reg::NUMBER - 1] =
        number.isEmpty() ? QStringLiteral("县政发〔2026〕%1号").arg(i) : number;
    values[reg::TITLE - 1] = QStringLiteral("文件%1").arg(i);
    values[reg::REMINDER - 1] = QDateTime(QDate(2026, 12, 10 + i % 10), QTime(0, 0));
    return values;
}

QList<QVariant> stored_values(RecordDatabase& db) {
    QList<QVariant> values;
    for (int no = 1; no <= db.field_count(); ++no)
        values.append(db.read_field(no));
    return values;
}

// The kinds and documents of the register's history, newest first, as a copy must keep them.
QStringList history_lines(RecordDatabase& db) {
    QStringList lines;
    for (const HistoryEntry& entry : RecordHistory(db).recent_history().entries) {
        QStringList fields;
        for (const FieldChange& change : entry.changes)
            fields << QString::number(change.field_no);
        lines
            << QStringLiteral("%1 %2 %3").arg(int(entry.kind)).arg(entry.number, fields.join(','));
    }
    return lines;
}

QSet<int> changed_fields(const HistoryEntry& entry) {
    QSet<int> fields;
    for (const FieldChange& change : entry.changes)
        fields.insert(change.field_no);
    return fields;
}

} // namespace

class TestEngineHistory : public QObject {
    Q_OBJECT

    BackendFixture m_fixture;
    TestClock m_clock;

    // An empty register of the program's layout with its bin and history, documents 1..count.
    bool make_register(RecordDatabase& db, bool server, int count) {
        db.set_clock(&m_clock);
        if (!m_fixture.create(db, server, register_layout()) || !RecordHistory(db).prepare())
            return false;
        for (int i = 1; i <= count; ++i)
            if (!db.add_record(document(i)))
                return false;
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        const Outcome started = m_fixture.start();
        QVERIFY2(started.ok(), qPrintable(started.problem()));
    }

    void delete_and_restore_give_back_the_record_data() {
        add_backend_column();
        for (const bool server : {false, true})
            QTest::addRow("%s", kind(server)) << server;
    }
    void delete_and_restore_give_back_the_record() {
        QFETCH(bool, server);
        Folder folder;
        RecordDatabase db;
        QVERIFY(make_register(db, server, 3));
        db.go_to_record(2);
        const RecordDatabase::RecordKey deleted = db.record_key();
        QVERIFY2(db.delete_and_purge(deleted), qPrintable(db.last_error()));
        QCOMPARE(db.record_count(), 2);
        db.go_to_record(2);
        QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("文件3"));

        RecordHistory history(db);
        const BinListing bin = history.bin_entries();
        QVERIFY2(bin.ok(), qPrintable(bin.problem()));
        QCOMPARE(bin.entries.size(), size_t(1));
        QCOMPARE(bin.entries[0].number, QStringLiteral("县政发〔2026〕2号"));
        QCOMPARE(bin.entries[0].title, QStringLiteral("文件2"));
        // The server's entries take the server's clock (in this computer's zone), so that the
        // computers sharing it agree on their order.
        if (server)
            QVERIFY(qAbs(bin.entries[0].deleted_at.secsTo(QDateTime::currentDateTime())) < 300);
        else
            QCOMPARE(bin.entries[0].deleted_at, m_clock.value);
        QCOMPARE(bin.entries[0].deleted_by.user, db.actor().user);
        QCOMPARE(bin.entries[0].deleted_by.computer, db.actor().computer);

        // Another start finds the bin as it was left.
        QVERIFY(m_fixture.open(db));
        RecordHistory reopened(db);
        const BinRestore restored = reopened.restore(reopened.bin_entries().entries.at(0).bin_id);
        QVERIFY2(restored.ok(), qPrintable(restored.problem()));
        QCOMPARE(restored.record_no, 3); // at the end
        QCOMPARE(db.record_count(), 3);
        QCOMPARE(db.record_number(), 3);
        QCOMPARE(stored_values(db), document(2));
        QVERIFY(reopened.bin_entries().entries.empty());
        QVERIFY(db.go_to_key(restored.key));

        // Its history came with it: added, deleted, restored.
        const HistoryListing own = reopened.document_history(restored.key);
        QVERIFY2(own.ok(), qPrintable(own.problem()));
        QList<ChangeKind> kinds;
        for (const HistoryEntry& entry : own.entries)
            kinds.append(entry.kind);
        QCOMPARE(kinds, (QList<ChangeKind>{ChangeKind::RestoredFromBin, ChangeKind::Deleted,
                                           ChangeKind::Added}));
        QCOMPARE(own.entries.back().number, QStringLiteral("县政发〔2026〕2号"));
        QCOMPARE(reopened.recent_history().entries.size(), size_t(5)); // 3 added, 1 out, 1 back
    }

    void modify_lists_the_changed_fields_data() {
        add_backend_column();
        QTest::addColumn<QList<int>>("changed");
        for (const bool server : {false, true}) {
            QTest::addRow("title, %s", kind(server)) << server << QList<int>{reg::TITLE};
            QTest::addRow("date and scan, %s", kind(server))
                << server << QList<int>{reg::ISSUE_DATE, reg::SCAN2};
            QTest::addRow("body and memo, %s", kind(server))
                << server << QList<int>{reg::BODY, reg::MEMO};
            QTest::addRow("nothing, %s", kind(server)) << server << QList<int>{};
        }
    }
    void modify_lists_the_changed_fields() {
        QFETCH(bool, server);
        QFETCH(QList<int>, changed);
        Folder folder;
        RecordDatabase db;
        QVERIFY(make_register(db, server, 2));
        db.go_to_record(1);
        const QList<QVariant> before = document(1);
        QList<QVariant> after = before;
        const QList<QVariant> other = document(7);
        for (const int no : changed)
            after[no - 1] = other[no - 1];
        // The editor stores every box, changed or not.
        QVERIFY2(db.modify_record(db.record_key(), after), qPrintable(db.last_error()));
        RecordHistory history(db);
        const HistoryListing own = history.document_history(db.record_key());
        QVERIFY(own.ok());
        const HistoryEntry& newest = own.entries.front();
        if (changed.isEmpty()) {
            QCOMPARE(newest.kind, ChangeKind::Added); // a modify that changes nothing is none
            return;
        }
        QCOMPARE(newest.kind, ChangeKind::Modified);
        QCOMPARE(changed_fields(newest), QSet<int>(changed.begin(), changed.end()));
        for (const FieldChange& change : newest.changes) {
            QCOMPARE(change.field_name, register_layout()[change.field_no - 1].name);
            if (!change.large) {
                QCOMPARE(change.old_value, before[change.field_no - 1]);
                QCOMPARE(change.new_value, after[change.field_no - 1]);
                continue;
            }
            const auto bytes = [](const QVariant& v) {
                return v.typeId() == QMetaType::QString ? v.toString().toUtf8() : v.toByteArray();
            };
            const QByteArray old_bytes = bytes(before[change.field_no - 1]);
            const QByteArray new_bytes = bytes(after[change.field_no - 1]);
            QCOMPARE(change.old_size, old_bytes.size());
            QCOMPARE(change.new_size, new_bytes.size());
            QCOMPARE(change.old_digest,
                     QCryptographicHash::hash(old_bytes, QCryptographicHash::Sha256).toHex());
            QCOMPARE(change.new_digest,
                     QCryptographicHash::hash(new_bytes, QCryptographicHash::Sha256).toHex());
        }
        QCOMPARE(newest.number, after[reg::NUMBER - 1].toString());
    }

    void put_back_a_version_data() {
        add_backend_column();
        for (const bool server : {false, true})
            QTest::addRow("%s", kind(server)) << server;
    }
    void put_back_a_version() {
        QFETCH(bool, server);
        Folder folder;
        RecordDatabase db;
        QVERIFY(make_register(db, server, 1));
        db.go_first();
        QList<QVariant> second = document(1);
        second[reg::TITLE - 1] = QStringLiteral("第二稿");
        second[reg::ISSUE_DATE - 1] = QDateTime();
        QVERIFY(db.modify_record(db.record_key(), second));
        QList<QVariant> third = second;
        third[reg::TITLE - 1] = QStringLiteral("第三稿");
        third[reg::ADDRESSEE - 1] = QStringLiteral("各乡镇");
        third[reg::BODY - 1] = QByteArray("new body");
        QVERIFY(db.modify_record(db.record_key(), third));

        RecordHistory history(db);
        const HistoryListing own = history.document_history(db.record_key());
        QCOMPARE(own.entries.size(), size_t(3));
        const qint64 second_version = own.entries[1].id;
        const VersionValues values = history.version_values(db.record_key(), second_version);
        QVERIFY2(values.ok(), qPrintable(values.problem()));
        QCOMPARE(values.values[reg::TITLE - 1], QVariant(QStringLiteral("第二稿")));
        QCOMPARE(values.values[reg::ADDRESSEE - 1], second[reg::ADDRESSEE - 1]);
        QVERIFY(!values.values[reg::BODY - 1].isValid()); // large fields are not versions

        const Outcome put = history.put_back_version(db.record_key(), second_version);
        QVERIFY2(put.ok(), qPrintable(put.problem()));
        QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("第二稿"));
        QCOMPARE(db.read_text(reg::ADDRESSEE), second[reg::ADDRESSEE - 1].toString());
        QVERIFY(!db.read_date(reg::ISSUE_DATE).isValid());
        QCOMPARE(db.read_bytes(reg::BODY), QByteArray("new body")); // the body stays
        const HistoryListing after = history.document_history(db.record_key());
        QCOMPARE(after.entries.front().kind, ChangeKind::VersionPutBack);
        QCOMPARE(changed_fields(after.entries.front()), (QSet<int>{reg::TITLE, reg::ADDRESSEE}));
        // A delete entry is no version.
        QVERIFY(!history.version_values(db.record_key(), 999999).ok());
    }

    void restore_refused_data() {
        add_backend_column();
        QTest::addColumn<QString>("situation");
        QTest::addColumn<int>("refusal");
        for (const bool server : {false, true}) {
            QTest::addRow("number exists, %s", kind(server))
                << server << "number" << int(BinRefusal::NumberExists);
            QTest::addRow("full, %s", kind(server)) << server << "full" << int(BinRefusal::Full);
            QTest::addRow("restored already, %s", kind(server))
                << server << "twice" << int(BinRefusal::Gone);
        }
    }
    void restore_refused() {
        QFETCH(bool, server);
        QFETCH(QString, situation);
        QFETCH(int, refusal);
        Folder folder;
        RecordDatabase db;
        QVERIFY(make_register(db, server, 2));
        db.go_first();
        QVERIFY(db.delete_and_purge(db.record_key()));
        RecordHistory history(db);
        const qint64 bin_id = history.bin_entries().entries.at(0).bin_id;
        if (situation == "number")
            QVERIFY(db.add_record(document(5, QStringLiteral("县政发〔2026〕1号"))));
        else if (situation == "full")
            QVERIFY(db.add_empty_records(kMaxDocuments - db.record_count()));
        else
            QVERIFY(history.restore(bin_id).ok());
        const int count = db.record_count();
        const BinRestore refused = history.restore(bin_id);
        QVERIFY(!refused.ok());
        QCOMPARE(int(refused.refusal), refusal);
        QVERIFY(!refused.problem().isEmpty());
        QCOMPARE(db.record_count(), count);
        if (situation == "twice") {
            QVERIFY(history.bin_entries().entries.empty());
            return;
        }
        // Nothing was lost: still in the bin.
        QCOMPARE(history.bin_entries().entries.size(), size_t(1));
        if (situation == "number") {
            QCOMPARE(refused.existing_number, 2);
            const BinRestore anyway = history.restore(bin_id, true);
            QVERIFY2(anyway.ok(), qPrintable(anyway.problem()));
            QCOMPARE(db.record_count(), count + 1);
            QCOMPARE(stored_values(db), document(1));
        }
    }

    // Every copy of the whole register takes the bin and the history along: a restore from the
    // copy gives back the document, and its history follows it there.
    void copies_carry_the_bin_and_the_history_data() {
        QTest::addColumn<QString>("path");
        QTest::newRow("local copy") << "local";
        QTest::newRow("server to pair") << "server to pair";
        QTest::newRow("pair to server") << "pair to server";
        QTest::newRow("local pair to server") << "local pair to server";
    }
    void copies_carry_the_bin_and_the_history() {
        QFETCH(QString, path);
        Folder folder;
        RecordDatabase db;
        // A local pair keeps its bin's bodies and scans in place, a copy of the server's
        // register in bin_large.
        const bool local_first = path == "local" || path == "local pair to server";
        QVERIFY(make_register(db, !local_first, 3));
        db.go_to_record(2);
        QList<QVariant> changed = document(2);
        changed[reg::TITLE - 1] = QStringLiteral("改过");
        QVERIFY(db.modify_record(db.record_key(), changed));
        db.go_to_record(1);
        QVERIFY(db.delete_and_purge(db.record_key()));
        const QStringList lines = history_lines(db);
        QCOMPARE(lines.size(), 5);

        RecordDatabase copy;
        if (path == "local") {
            QVERIFY(db.copy_records_to("c.zfq"));
            QVERIFY(copy.open_database("c.zfq"));
        } else if (path == "local pair to server") {
            db.close_all_databases();
            RecordDatabase server;
            QVERIFY(m_fixture.create(server, true, register_layout()));
            QVERIFY(RecordHistory(server).prepare());
            server.close_all_databases();
            const Outcome replaced =
                replace_server_from_pair(*m_fixture.connection(), "t", "t.zfq");
            QVERIFY2(replaced.ok(), qPrintable(replaced.problem()));
            QVERIFY(copy.open_server_database(m_fixture.connection(), "t"));
        } else {
            const std::shared_ptr<PgConnection> connection = m_fixture.connection();
            const Outcome copied = copy_server_to_pair(*connection, "t", "c.zfq");
            QVERIFY2(copied.ok(), qPrintable(copied.problem()));
            if (path == "server to pair") {
                QVERIFY(copy.open_database("c.zfq"));
            } else {
                // The pair goes back in the server's place (as an import puts a floppy's).
                QVERIFY(db.add_record(document(9)));
                const Outcome replaced = replace_server_from_pair(*connection, "t", "c.zfq");
                QVERIFY2(replaced.ok(), qPrintable(replaced.problem()));
                QVERIFY(copy.open_server_database(m_fixture.connection(), "t"));
            }
        }
        QCOMPARE(history_lines(copy), lines);
        RecordHistory history(copy);
        const BinListing bin = history.bin_entries();
        QCOMPARE(bin.entries.size(), size_t(1));
        const BinRestore restored = history.restore(bin.entries[0].bin_id);
        QVERIFY2(restored.ok(), qPrintable(restored.problem()));
        QCOMPARE(copy.record_count(), 3);
        QCOMPARE(stored_values(copy), document(1));
        QCOMPARE(history.document_history(restored.key).entries.size(), size_t(3));
        copy.go_to_record(1);
        const HistoryListing kept = history.document_history(copy.record_key());
        QCOMPARE(kept.entries.size(), size_t(2)); // added, modified: still its own
        QCOMPARE(kept.entries.front().kind, ChangeKind::Modified);
    }

    // An older copy of the program opens a register with a bin and a history as it always
    // did: the local pair keeps the format number an older reader accepts, and nothing in
    // it stops that reader's writes; the server's layout keeps its format version and says
    // its further steps apart.
    void an_older_program_opens_it_data() {
        add_backend_column();
        for (const bool server : {false, true})
            QTest::addRow("%s", kind(server)) << server;
    }
    void an_older_program_opens_it() {
        QFETCH(bool, server);
        Folder folder;
        RecordDatabase db;
        QVERIFY(make_register(db, server, 2));
        if (server) {
            // The register of a new server is laid out with its bin at once.
            const std::shared_ptr<PgConnection> connection = m_fixture.connection();
            QVERIFY(prepare_server_database(*connection, reg::kAlias, register_layout()).ok());
            const auto layout = connection->exec(
                "SELECT format_version, layout_step FROM korvane_databases WHERE alias = $1",
                {QString(reg::kAlias)});
            QVERIFY(layout.ok());
            QCOMPARE(layout.rows.integer(0, 0), qint64(2)); // what an older copy checks
            QCOMPARE(layout.rows.integer(0, 1), qint64(PgLayout::kLayoutStep));
            RecordDatabase office;
            QVERIFY(office.open_server_database(connection, reg::kAlias));
            QVERIFY(RecordHistory(office).available());
            // An older copy's writes are plain statements; the triggers record them too.
            QVERIFY(connection
                        ->exec("UPDATE t_records SET f1 = 'old program' WHERE id ="
                               " (SELECT min(id) FROM t_records)")
                        .ok());
            QVERIFY(connection
                        ->exec("UPDATE t_records SET deleted = true WHERE id ="
                               " (SELECT min(id) FROM t_records)")
                        .ok());
            QVERIFY(connection->exec("DELETE FROM t_records WHERE deleted").ok());
            QVERIFY(db.refresh());
            QCOMPARE(db.record_count(), 1);
            RecordHistory history(db);
            QCOMPARE(history.bin_entries().entries.at(0).title, QStringLiteral("old program"));
            return;
        }
        db.close_all_databases();
        // The previous program's checks: application id, format number 1, its tables.
        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open("t.zfq", &raw), SQLITE_OK);
        const auto single = [raw](const char* sql) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(raw, sql, -1, &statement, nullptr);
            const qint64 value =
                sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
            sqlite3_finalize(statement);
            return value;
        };
        QCOMPARE(single("PRAGMA user_version"), qint64(kPairFormatVersion));
        QCOMPARE(kPairFormatVersion, 1);
        QCOMPARE(single("SELECT count(*) FROM sqlite_master WHERE type = 'trigger'"), qint64(0));
        QCOMPARE(sqlite3_exec(raw,
                              "ATTACH 't.edt' AS edt; BEGIN;"
                              " DELETE FROM edt.f9; DELETE FROM records; COMMIT",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
        sqlite3_close(raw);
        QVERIFY(db.open_database("t.zfq"));
        QCOMPARE(db.record_count(), 0);
        QVERIFY(RecordHistory(db).available());
    }

    // Where a local pair's bin keeps a document's bodies and scans: under its id in their own
    // tables, or in bin_large (as a register written by an earlier copy of the program, or a
    // copy, holds them). Either way a restore gives the document back whole, and a removal
    // for good leaves nothing of it behind.
    void bin_keeps_bodies_and_scans_data() {
        QTest::addColumn<bool>("kept_apart");
        QTest::addColumn<bool>("restore");
        QTest::newRow("in place, restored") << false << true;
        QTest::newRow("in place, removed for good") << false << false;
        QTest::newRow("in bin_large, restored") << true << true;
        QTest::newRow("in bin_large, removed for good") << true << false;
    }
    void bin_keeps_bodies_and_scans() {
        QFETCH(bool, kept_apart);
        QFETCH(bool, restore);
        Folder folder;
        RecordDatabase db;
        QVERIFY(make_register(db, false, 3));
        db.go_to_record(2);
        QVERIFY(db.delete_and_purge(db.record_key()));
        db.close_all_databases();

        sqlite3* raw = nullptr;
        QCOMPARE(sqlite3_open("t.zfq", &raw), SQLITE_OK);
        const auto exec = [raw](const QByteArray& sql) {
            return sqlite3_exec(raw, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
        };
        const auto single = [raw](const QByteArray& sql) {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(raw, sql.constData(), -1, &statement, nullptr);
            const qint64 value =
                sqlite3_step(statement) == SQLITE_ROW ? sqlite3_column_int64(statement, 0) : -1;
            sqlite3_finalize(statement);
            return value;
        };
        QVERIFY(exec("ATTACH 't.edt' AS edt"));
        const FieldList fields = register_layout();
        // Bodies and scans of no record, wherever they lie.
        const auto left_over = [&] {
            qint64 rows = single("SELECT count(*) FROM edt.bin_large");
            for (int no = 1; no <= fields.size(); ++no)
                if (fields[no - 1].is_large())
                    rows += single("SELECT count(*) FROM edt." + large_table(no) +
                                   " WHERE id NOT IN (SELECT id FROM main.records)");
            return rows;
        };
        qint64 large_values = 0;
        for (int no = 1; no <= fields.size(); ++no)
            large_values += fields[no - 1].is_large();
        QCOMPARE(left_over(), large_values);
        if (kept_apart) {
            QByteArray sql = "BEGIN;";
            for (int no = 1; no <= fields.size(); ++no) {
                if (!fields[no - 1].is_large())
                    continue;
                const QByteArray table = "edt." + large_table(no);
                sql += "INSERT INTO edt.bin_large(bin_id, no, v) SELECT b.bin_id, " +
                       QByteArray::number(no) + ", e.v FROM main.bin b JOIN " + table +
                       " e ON e.id = b.record_id; DELETE FROM " + table +
                       " WHERE id IN (SELECT record_id FROM main.bin);";
            }
            QVERIFY(exec(sql + "COMMIT"));
            QCOMPARE(single("SELECT count(*) FROM edt.bin_large"), large_values);
        }
        sqlite3_close(raw);

        QVERIFY(db.open_database("t.zfq"));
        RecordHistory history(db);
        const qint64 bin_id = history.bin_entries().entries.at(0).bin_id;
        if (restore) {
            const BinRestore restored = history.restore(bin_id);
            QVERIFY2(restored.ok(), qPrintable(restored.problem()));
            QCOMPARE(db.record_count(), 3);
            QCOMPARE(stored_values(db), document(2));
        } else {
            QVERIFY2(history.remove_for_good(bin_id).ok(), qPrintable(db.last_error()));
            QCOMPARE(db.record_count(), 2);
            for (int i : {1, 2}) {
                db.go_to_record(i);
                QCOMPARE(stored_values(db), document(2 * i - 1)); // the others keep theirs
            }
        }
        db.close_all_databases();
        QCOMPARE(sqlite3_open("t.zfq", &raw), SQLITE_OK);
        QVERIFY(exec("ATTACH 't.edt' AS edt"));
        QCOMPARE(left_over(), qint64(0));
        sqlite3_close(raw);
    }

    void two_computers_restore_one_document() {
        Folder folder;
        RecordDatabase first;
        QVERIFY(make_register(first, true, 2));
        first.go_first();
        QVERIFY(first.delete_and_purge(first.record_key()));
        RecordDatabase second;
        QVERIFY(second.open_server_database(m_fixture.connection(), "t"));
        RecordHistory mine(first), theirs(second);
        const qint64 bin_id = theirs.bin_entries().entries.at(0).bin_id;
        QVERIFY(mine.restore(bin_id).ok());
        const BinRestore late = theirs.restore(bin_id);
        QCOMPARE(late.refusal, BinRefusal::Gone);
        QVERIFY(second.refresh());
        QCOMPARE(second.record_count(), 2);
        QVERIFY(!theirs.remove_for_good(bin_id).ok());
    }

    void removal_for_good_and_retention_data() {
        add_backend_column();
        for (const bool server : {false, true})
            QTest::addRow("%s", kind(server)) << server;
    }
    void removal_for_good_and_retention() {
        QFETCH(bool, server);
        Folder folder;
        RecordDatabase db;
        QVERIFY(make_register(db, server, 4));
        const QDateTime start = m_clock.value;
        for (int days : {40, 10, 0}) {
            m_clock.value = start.addDays(-days);
            db.go_first();
            QVERIFY(db.delete_and_purge(db.record_key()));
        }
        m_clock.value = start;
        RecordHistory history(db);
        QCOMPARE(history.bin_entries().entries.size(), size_t(3));
        // The deletions' times: the clock's on a local pair, the server's own there.
        const QDateTime now = server ? QDateTime::currentDateTime() : start;
        int removed = -1;
        QVERIFY(history.remove_expired(now, 0, &removed).ok()); // 0 keeps everything
        QCOMPARE(removed, 0);
        QVERIFY(history.remove_expired(now, 30, &removed).ok());
        QCOMPARE(removed, server ? 0 : 1);
        BinListing left = history.bin_entries();
        QCOMPARE(left.entries.size(), size_t(server ? 3 : 2));
        QCOMPARE(left.entries.back().title,
                 server ? QStringLiteral("文件1") : QStringLiteral("文件2"));
        QVERIFY(history.remove_for_good(left.entries.front().bin_id).ok());
        QVERIFY(!history.remove_for_good(left.entries.front().bin_id).ok());
        QVERIFY(history.empty_bin().ok());
        QVERIFY(history.bin_entries().entries.empty());
        int gone = 0;
        for (const HistoryEntry& entry : history.recent_history().entries)
            gone += entry.kind == ChangeKind::RemovedForGood;
        QCOMPARE(gone, 3);
        // The filter by date (both ends inclusive) and by user.
        HistoryFilter filter;
        filter.from = now.date().addDays(server ? 0 : -15);
        filter.to = now.date().addDays(server ? 0 : -5);
        const HistoryListing between = history.recent_history(filter);
        QCOMPARE(between.entries.size(), size_t(server ? 4 + 3 + 3 : 1));
        if (!server)
            QCOMPARE(between.entries[0].kind, ChangeKind::Deleted);
        filter.user = db.actor().user;
        QCOMPARE(history.recent_history(filter).entries.size(), between.entries.size());
        // The history's own retention: 0 keeps every entry.
        HistoryFilter every;
        every.limit = 0;
        const size_t all = history.recent_history(every).entries.size();
        int dropped = -1;
        QVERIFY(history.remove_old_history(now, 0, &dropped).ok());
        QCOMPARE(dropped, 0);
        QVERIFY(history.remove_old_history(server ? now.addDays(31) : now, 30, &dropped).ok());
        QCOMPARE(dropped, server ? int(all) : 1); // locally the delete of 40 days ago
        QCOMPARE(history.recent_history(every).entries.size(), all - size_t(dropped));
        filter = {};
        filter.user = QStringLiteral("nobody-here");
        QVERIFY(history.recent_history(filter).entries.empty());
    }
};

QTEST_GUILESS_MAIN(TestEngineHistory)
#include "test_engine_history.moc"
