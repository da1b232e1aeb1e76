#include "HotPaths.h"
#include "RawSqlite.h"
#include "RecordContent.h"
#include "Workspace.h"

#include "core/editor/EditorRecord.h"
#include "core/engine/RecordDatabase.h"
#include "core/engine/RecordHistory.h"
#include "core/engine/sqlite/SqlValues.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "gui/main_window/MainWindow.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace korvane::bench {

// Field numbers count from 1 and the list from 0, so field 1 is r[0]. Date boxes get their text
// from value_text, the others from toString; the body bypasses the form and is passed on as bytes.
QList<QVariant> editor_values(int record_no) {
    const QList<QVariant> r = RecordContent().record(record_no);
    auto text = [&r](int field) { return r[field - 1].toString(); };
    auto date = [&r](int field) { return value_text(r[field - 1].toDateTime()); };
    EditorForm form;
    for (const EditorBox& box : editor_boxes())
        form.texts.insert(box.field,
                          box.kind == EditorBox::Date ? date(box.field) : text(box.field));
    return editor_record_values(form, r[reg::BODY - 1].toByteArray(), {});
}

namespace {

// The short fields the editor writes, and the large fields of the register.
const QList<int> kEditorShortFields = [] {
    QList<int> fields;
    for (const EditorBox& box : editor_boxes())
        fields.append(box.field);
    // The column lists and the bound values are both built by walking this list, so a value meets
    // its column by index alone. Sorting keeps the columns ascending whatever order the boxes come
    // in.
    std::sort(fields.begin(), fields.end());
    return fields;
}();
const QList<int> kLargeFields = {9, 10, 11, 17, 18, 19, 20};

// The same document as the bytes the files hold, for the raw baselines.
struct StoredDocument {
    QList<QByteArray> short_values; // in the order of kEditorShortFields; empty for NULL
    QByteArray body;
};

// Expects values for the whole layout, field n at index n - 1. The body is kept apart from the
// short values because it goes into a table of the other file.
StoredDocument stored_document(const QList<QVariant>& values) {
    const FieldList layout = register_layout();
    StoredDocument document;
    for (int field : kEditorShortFields)
        document.short_values.append(stored_value(layout[field - 1], values[field - 1]).bytes);
    document.body = stored_value(layout[reg::BODY - 1], values[reg::BODY - 1]).bytes;
    return document;
}

// Starts with a comma because pos stands before it in the column list: fields 1 and 3 would give
// ", f1, f3".
QByteArray short_columns() {
    QByteArray columns;
    for (int field : kEditorShortFields)
        columns += ", f" + QByteArray::number(field);
    return columns;
}

// A copy of the register opened raw with the program's write settings, for single-record
// changes.
class RawRegister {
public:
    explicit RawRegister(Workspace& w)
        : m_raw(QDir(w.raw_folder()).filePath(QStringLiteral("xdgj.zfq"))) {
        m_raw.attach(QDir(w.raw_folder()).filePath(QStringLiteral("xdgj.edt")), "edt");
        m_raw.use_program_write_settings("main", "edt");
    }

    RawSqlite& raw() { return m_raw; }

    // For queries whose first column is a number. The argument is bound only when the text has a
    // question mark, and a query without a result row ends in die.
    qint64 scalar(const QByteArray& sql, qint64 argument = 0) {
        RawStatement statement(m_raw, sql);
        if (sql.contains('?'))
            statement.bind(1, argument);
        if (!statement.row())
            m_raw.die(sql.constData());
        return sqlite3_column_int64(statement.get(), 0);
    }
    qint64 record_count() { return scalar("SELECT count(*) FROM main.records"); }
    // On an empty table max gives NULL, which coalesce turns into 0, so the next free position
    // comes out as 1.
    qint64 last_position() { return scalar("SELECT coalesce(max(pos), 0) FROM main.records"); }
    // Where record number record_no is stored (purges leave gaps between positions); looked
    // up before the timing, as the program holds it in memory.
    qint64 position_of(qint64 record_no) {
        // OFFSET counts from 0, hence the minus 1: with positions 1, 2 and 5, record number 3
        // skips two rows and gives 5.
        return scalar("SELECT pos FROM main.records ORDER BY pos LIMIT 1 OFFSET ?", record_no - 1);
    }

    qint64 id_at(qint64 pos) {
        RawStatement find(m_raw, "SELECT id FROM main.records WHERE pos = ?");
        find.bind(1, pos);
        if (!find.row())
            m_raw.die("no record at that position");
        return sqlite3_column_int64(find.get(), 0);
    }

    // One transaction: the record at pos with its body. Gives the new id.
    qint64 insert(qint64 pos, const StoredDocument& document) {
        // One placeholder per short field follows the one for pos, so pos is parameter 1 and the
        // short values start at 2. Three fields would give VALUES(?, ?, ?, ?).
        QByteArray params;
        for (int i = 0; i < kEditorShortFields.size(); ++i)
            params += ", ?";
        m_raw.exec("BEGIN IMMEDIATE");
        RawStatement row(m_raw, "INSERT INTO main.records(pos" + short_columns() + ") VALUES(?" +
                                    params + ")");
        row.bind(1, pos);
        bind_short(row, document, 2);
        row.run();
        // Read straight after the record's insert, since the body row must carry the id SQLite has
        // just assigned.
        const qint64 id = sqlite3_last_insert_rowid(m_raw.handle());
        RawStatement body(m_raw, "INSERT INTO edt.f9(id, v) VALUES(?, ?)");
        body.bind(1, id);
        body.bind_blob(2, document.body);
        body.run();
        m_raw.exec("COMMIT");
        return id;
    }

    // One transaction: the record id and every large value of it gone.
    void remove(qint64 id) {
        m_raw.exec("BEGIN IMMEDIATE");
        // A record need not have a row in each of these tables: insert fills only f9, and a DELETE
        // that matches nothing is no error.
        for (int field : kLargeFields)
            remove_row("DELETE FROM edt.f" + QByteArray::number(field) + " WHERE id = ?", id);
        remove_row("DELETE FROM main.records WHERE id = ?", id);
        m_raw.exec("COMMIT");
    }

    // One transaction: new short values and a new body for the record at pos.
    void update(qint64 pos, const StoredDocument& document) {
        QByteArray assignments;
        // Numbered parameters keep ?1 for pos in the WHERE clause. If the first two fields are 1
        // and 3, the text begins "f1 = ?2, f3 = ?3", which is where bind_short starts.
        for (int i = 0; i < kEditorShortFields.size(); ++i)
            assignments += (i ? ", f" : "f") + QByteArray::number(kEditorShortFields[i]) + " = ?" +
                           QByteArray::number(i + 2);
        m_raw.exec("BEGIN IMMEDIATE");
        RawStatement row(m_raw, "UPDATE main.records SET " + assignments + " WHERE pos = ?1");
        row.bind(1, pos);
        bind_short(row, document, 2);
        row.run();
        // An UPDATE that matches no row still succeeds, so the count is checked, and before the
        // next statement changes it. Without this the subselect below would find no id and the
        // body would belong to no record.
        if (sqlite3_changes(m_raw.handle()) != 1)
            m_raw.die("no record at that position");
        // OR REPLACE serves a record that already has a body row and one that has none.
        RawStatement body(m_raw, "INSERT OR REPLACE INTO edt.f9(id, v) VALUES((SELECT id FROM"
                                 " main.records WHERE pos = ?1), ?2)");
        body.bind(1, pos);
        body.bind_blob(2, document.body);
        body.run();
        m_raw.exec("COMMIT");
    }

private:
    // first is the parameter number of the first short value. Empty bytes are bound as NULL, so an
    // empty text and a missing value are stored alike.
    static void bind_short(RawStatement& statement, const StoredDocument& document, int first) {
        for (int i = 0; i < document.short_values.size(); ++i) {
            if (document.short_values[i].isEmpty())
                sqlite3_bind_null(statement.get(), first + i);
            else
                statement.bind_text(first + i, document.short_values[i]);
        }
    }

    void remove_row(const QByteArray& sql, qint64 id) {
        RawStatement statement(m_raw, sql);
        statement.bind(1, id);
        statement.run();
    }

    RawSqlite m_raw;
};

// main_window is called for its effect only, before the database is taken from the context; the
// window it gives is not used here.
RecordDatabase& program_register(Workspace& w) {
    w.main_window();
    return w.context().db;
}

void add_program(Workspace& w, benchmark::State& state) {
    RecordDatabase& db = program_register(w);
    const QList<QVariant> values = editor_values(w.options().records + 1);
    for (auto _ : state) {
        bool added = false;
        state.SetIterationTime(seconds_of([&] { added = db.add_record(values); }));
        // Back to the register's size for the next round, and the index merged as the
        // program merges it between the user's writes, not timed.
        db.go_to_record(db.record_count());
        // After a failed add the chain stops at the first test, so delete_record cannot hit a
        // record that was there before. SkipWithError does not leave the loop by itself, hence the
        // return.
        if (!added || !db.delete_record() || !db.purge_deleted() || !tidy_body_index(db)) {
            state.SkipWithError("the add failed");
            return;
        }
    }
}

void add_baseline(Workspace& w, benchmark::State& state) {
    RawRegister raw(w);
    const StoredDocument document = stored_document(editor_values(w.options().records + 1));
    // One position serves all rounds, because remove empties it again before the next insert.
    const qint64 pos = raw.last_position() + 1;
    for (auto _ : state) {
        qint64 id = 0;
        state.SetIterationTime(seconds_of([&] { id = raw.insert(pos, document); }));
        raw.remove(id);
    }
}

void modify_program(Workspace& w, benchmark::State& state) {
    RecordDatabase& db = program_register(w);
    // With 32767 records this is 16383; with a single record the division gives 0, and max lifts
    // it to 1, the first valid number.
    const int middle = std::max(db.record_count() / 2, 1);
    const QList<QVariant> values[2] = {editor_values(middle), editor_values(middle + 1)};
    int round = 0;
    for (auto _ : state) {
        // The two documents take turns, 0, 1, 0, 1, so a round does not write again what the round
        // before it wrote.
        const QList<QVariant>& next = values[round++ % 2];
        bool modified = false;
        state.SetIterationTime(seconds_of([&] {
            db.go_to_record(middle);
            modified = db.modify_record(next);
        }));
        // The index merged as the program merges it between the user's writes, not timed.
        if (!modified || !tidy_body_index(db)) {
            state.SkipWithError("the modify failed");
            return;
        }
    }
}

void modify_baseline(Workspace& w, benchmark::State& state) {
    RawRegister raw(w);
    const qint64 middle = std::max<qint64>(raw.record_count() / 2, 1);
    // Found once, outside the timing; it stays valid because update leaves pos as it is.
    const qint64 position = raw.position_of(middle);
    const StoredDocument documents[2] = {stored_document(editor_values(int(middle))),
                                         stored_document(editor_values(int(middle) + 1))};
    int round = 0;
    for (auto _ : state) {
        const StoredDocument& next = documents[round++ % 2];
        state.SetIterationTime(seconds_of([&] { raw.update(position, next); }));
    }
}

// A record in the middle is deleted and purged, so that half the register follows it.
void delete_program(Workspace& w, benchmark::State& state) {
    RecordDatabase& db = program_register(w);
    const int middle = std::max(db.record_count() / 2, 1);
    const QList<QVariant> values = editor_values(middle);
    for (auto _ : state) {
        bool deleted = false;
        state.SetIterationTime(seconds_of([&] {
            db.go_to_record(middle);
            deleted = db.delete_and_purge();
        }));
        // Adding a record back restores the count, so middle is still half-way in the next round.
        if (!deleted || !db.add_record(values) || !tidy_body_index(db)) {
            state.SkipWithError("the delete failed");
            return;
        }
    }
}

void delete_baseline(Workspace& w, benchmark::State& state) {
    RawRegister raw(w);
    const qint64 middle = std::max<qint64>(raw.record_count() / 2, 1);
    const qint64 position = raw.position_of(middle);
    const StoredDocument document = stored_document(editor_values(int(middle)));
    for (auto _ : state) {
        // The id is looked up anew in each round, as the record put back below is a new row with
        // an id of its own; only its position stays the same.
        state.SetIterationTime(seconds_of([&] { raw.remove(raw.id_at(position)); }));
        raw.insert(position, document);
    }
}

// How much the history makes the register grow: one document modified 10,000 times as the
// editor stores it (every box, the two versions differing in every field the editor writes,
// the body among them), the pair's bytes before and after. A body is recorded by its size and
// digest, never copied, so the growth per modify is a few hundred bytes whatever the body.
void history_growth(Workspace& w, benchmark::State& state) {
    constexpr int kModifies = 10000;
    const QString folder = w.work_file(QStringLiteral("history-growth"));
    const QString file = QDir(folder).filePath(QStringLiteral("xdgj.zfq"));
    const auto pair_bytes = [&] {
        return QFileInfo(file).size() + QFileInfo(QDir(folder).filePath("xdgj.edt")).size();
    };
    for (auto _ : state) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        RecordDatabase db;
        if (!db.create_database(file, register_layout()) || !db.open_database(file) ||
            !RecordHistory(db).prepare() || !db.add_record(editor_values(1))) {
            state.SkipWithError("the register could not be made");
            return;
        }
        const QList<QVariant> versions[2] = {editor_values(1), editor_values(2)};
        const qint64 before = pair_bytes();
        QElapsedTimer timer;
        timer.start();
        for (int i = 1; i <= kModifies; ++i) {
            db.go_first();
            if (!db.modify_record(versions[i % 2])) {
                state.SkipWithError("a modify failed");
                return;
            }
        }
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        db.close_all_databases();
        const qint64 grown = pair_bytes() - before;
        state.counters["history_bytes"] = double(grown);
        state.counters["bytes_per_modify"] = double(grown) / kModifies;
        state.counters["body_bytes"] = double(versions[0][reg::BODY - 1].toByteArray().size());
    }
    QDir(folder).removeRecursively();
}

// A fresh copy of the 14-field register in its own folder, the current directory.
QString fresh_old_register(Workspace& w) {
    const QString folder = w.work_file(QStringLiteral("upgrade"));
    // QFile::copy does not overwrite, and the raw upgrade creates its xdgj2 files here, so what an
    // earlier round left must go first.
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    for (const QString& name : {QStringLiteral("xdgj.zfq"), QStringLiteral("xdgj.edt")}) {
        if (!QFile::copy(QDir(w.old_register_folder()).filePath(name), QDir(folder).filePath(name)))
            return {};
    }
    settle_disk();
    return folder;
}

void upgrade_program(Workspace& w, benchmark::State& state) {
    for (auto _ : state) {
        const QString folder = fresh_old_register(w);
        // open_register is given no path, so the copy's folder is made the current directory for
        // the timed stretch and the work folder is restored afterwards.
        QDir::setCurrent(folder);
        RecordDatabase db;
        bool upgraded = false;
        state.SetIterationTime(seconds_of([&] {
            // The field count is read while the database is still open; closing it belongs to the
            // measured time.
            upgraded = open_register(db).ok() && db.field_count() == reg::FIELD_COUNT;
            db.close_all_databases();
        }));
        QDir::setCurrent(w.work());
        settle_disk();
        if (!upgraded) {
            state.SkipWithError("the upgrade failed");
            return;
        }
    }
}

void upgrade_baseline(Workspace& w, benchmark::State& state) {
    QByteArray old_short = "id, pos, deleted";
    // The short fields among the old 14; 9, 10 and 11 are large and are copied separately below.
    for (int field : {1, 2, 3, 4, 5, 6, 7, 8, 12, 13, 14})
        old_short += ", f" + QByteArray::number(field);
    for (auto _ : state) {
        const QDir folder(fresh_old_register(w));
        state.SetIterationTime(seconds_of([&] {
            RawSqlite raw(folder.filePath(QStringLiteral("xdgj.zfq")));
            raw.attach(folder.filePath(QStringLiteral("xdgj.edt")), "edt");
            raw.attach(folder.filePath(QStringLiteral("xdgj2.zfq")), "dst");
            raw.attach(folder.filePath(QStringLiteral("xdgj2.edt")), "dstedt");
            raw.use_program_write_settings("dst", "dstedt");
            // The new table also has f15 and f16, which the copy does not name, so they stay NULL
            // in the upgraded records.
            QByteArray sql = "BEGIN; CREATE TABLE dst.records(id INTEGER PRIMARY KEY"
                             " AUTOINCREMENT, pos INTEGER NOT NULL UNIQUE, deleted INTEGER NOT"
                             " NULL DEFAULT 0, f1 TEXT, f2 TEXT, f3 TEXT, f4 TEXT, f5 TEXT,"
                             " f6 TEXT, f7 TEXT, f8 TEXT, f12 TEXT, f13 TEXT, f14 TEXT, f15 TEXT,"
                             " f16 TEXT);";
            for (int field : kLargeFields)
                sql += "CREATE TABLE dstedt.f" + QByteArray::number(field) +
                       "(id INTEGER PRIMARY KEY, v BLOB);";
            // The ids are copied along with the rows, so the large values copied next under their
            // old ids still match their records.
            sql += "INSERT INTO dst.records(" + old_short + ") SELECT " + old_short +
                   " FROM main.records ORDER BY pos;";
            for (int field : {9, 10, 11})
                sql += "INSERT INTO dstedt.f" + QByteArray::number(field) +
                       "(id, v) SELECT id, v FROM edt.f" + QByteArray::number(field) + ";";
            raw.exec(sql + "COMMIT;");
        }));
        settle_disk();
    }
}

} // namespace

void register_write_paths(Workspace& w) {
    // A single durable write waits on the disk, which other work on the machine shares: twice
    // the repetitions, each half as long, so that the median sees more moments.
    const int repetitions = 2 * w.options().repetitions;
    const auto single_write = [&w, repetitions](const char* path, const char* side,
                                                void (*body)(Workspace&, benchmark::State&)) {
        auto* benchmark =
            add_benchmark(w, path, side, [&w, body](benchmark::State& s) { body(w, s); })
                ->UseManualTime()
                ->Repetitions(repetitions);
        if (!w.options().min_time_given)
            benchmark->MinTime(0.25);
    };
    single_write("add", "program", add_program);
    single_write("add", "baseline", add_baseline);
    single_write("modify", "program", modify_program);
    single_write("modify", "baseline", modify_baseline);
    single_write("delete", "program", delete_program);
    single_write("delete", "baseline", delete_baseline);
    add_benchmark(w, "history_growth", "program",
                  [&w](benchmark::State& s) { history_growth(w, s); })
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(1);
    // Each round copies a whole register first; a few rounds give a steady median.
    add_benchmark(w, "upgrade", "program", [&w](benchmark::State& s) { upgrade_program(w, s); })
        ->UseManualTime()
        ->Iterations(1);
    add_benchmark(w, "upgrade", "baseline", [&w](benchmark::State& s) { upgrade_baseline(w, s); })
        ->UseManualTime()
        ->Iterations(1);
}

} // namespace korvane::bench
