// The server backend's hot paths: the program through RecordDatabase on the register of the
// run's own PostgreSQL server, each against the statements a hand-written libpq client sends
// for the same work on the same tables (binary results, the same version checks), in the same
// run. Another client changes the register between rounds (the other side of each pair), so
// every program round starts from a refresh, not timed, as a clerk's does after 刷新显示; that
// also starts every read from an empty cache. Every baseline round starts with the same read
// of the register's order, not timed either: an operation right after a large read is slower
// than one after a small one, and both sides start alike.
#include "HotPaths.h"
#include "RawPg.h"
#include "RecordContent.h"
#include "ServerRegister.h"
#include "Workspace.h"

#include "core/editor/FieldSearch.h"
#include "core/engine/sqlite/SqlValues.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/platform/FoldedTerm.h"
#include "core/stores/Stores.h"
#include "core/tools/ListingModel.h"
#include "core/tools/TextSearch.h"

#include <algorithm>
#include <string>

namespace korvane::bench {

namespace {

constexpr int WRITE_ROUNDS = 50;

// The register the write repetitions settle before they start (a setup hook takes no state).
ServerRegister* settled_register = nullptr;

void settle_register(const benchmark::State&) {
    settled_register->settle();
}

const QList<int> kListedFields = {reg::TITLE,   reg::NUMBER, reg::ADDRESSEE,
                                  reg::SUBJECT, reg::ISSUER, reg::ISSUE_DATE};

void fail_unless(benchmark::State& state, bool ok, const char* what) {
    if (!ok)
        state.SkipWithError(what);
}

// The program's side: every round from a fresh refresh (not timed).
template <class Round> void program_rounds(ServerView& s, benchmark::State& state, Round round) {
    for (auto _ : state) {
        if (!s.db().refresh()) {
            state.SkipWithError("the refresh failed");
            return;
        }
        bool ok = true;
        state.SetIterationTime(seconds_of([&] { ok = round(); }));
        if (!ok) {
            state.SkipWithError("the operation did not do its work");
            return;
        }
    }
}

// A record's values as the statements carry them: short ones as text, large ones as bytes.
struct ServerValues {
    QByteArray short_columns; // ", f1, f2 ..." of the given short fields
    std::vector<PgParam> short_params;
    QList<int> large_fields; // the given large fields
    std::vector<PgParam> large_params;
};

ServerValues server_values(const QList<QVariant>& values) {
    const FieldList layout = register_layout();
    ServerValues out;
    for (int no = 1; no <= layout.size() && no <= values.size(); ++no) {
        if (!values[no - 1].isValid())
            continue;
        const StoredValue stored = stored_value(layout[no - 1], values[no - 1]);
        if (layout[no - 1].is_large()) {
            out.large_fields.append(no);
            out.large_params.push_back(stored.null ? PgParam::none()
                                                   : PgParam::bytes(stored.bytes));
        } else {
            out.short_columns += ", f" + QByteArray::number(no);
            out.short_params.push_back(stored.null ? PgParam::none() : PgParam::text(stored.bytes));
        }
    }
    return out;
}

// Writes (or clears) the given large fields of record id, a statement each.
void write_large(RawPg& raw, qint64 id, const ServerValues& v, bool fresh) {
    for (int i = 0; i < v.large_fields.size(); ++i) {
        const QByteArray table = ServerRegister::large(v.large_fields[i]);
        if (v.large_params[size_t(i)].null) {
            if (!fresh)
                raw.exec_repeated("DELETE FROM " + table + " WHERE id = $1", {PgParam::number(id)});
        } else {
            raw.exec_repeated("INSERT INTO " + table +
                                  "(id, v) VALUES ($1, $2) ON CONFLICT (id)"
                                  " DO UPDATE SET v = excluded.v",
                              {PgParam::number(id), v.large_params[size_t(i)]});
        }
    }
}

qint64 raw_insert(RawPg& raw, const ServerValues& v) {
    QByteArray params;
    for (size_t i = 0; i < v.short_params.size(); ++i)
        params += (i ? ", $" : "$") + QByteArray::number(qint64(i) + 1);
    raw.exec("BEGIN");
    const PgResult added =
        raw.exec_repeated("INSERT INTO " + ServerRegister::records() + "(" +
                              v.short_columns.mid(2) + ") VALUES (" + params + ") RETURNING id",
                          v.short_params);
    const qint64 id = added.int8(0, 0);
    write_large(raw, id, v, true);
    raw.exec("COMMIT");
    return id;
}

struct Row {
    qint64 id;
    qint64 version;
    qint64 pos;
};

// The register's order as the program's refresh reads it.
std::vector<Row> raw_order(RawPg& raw) {
    const PgResult listed = raw.exec_repeated("SELECT id, version, pos FROM " +
                                              ServerRegister::records() + " ORDER BY pos");
    std::vector<Row> rows;
    rows.reserve(size_t(listed.rows()));
    for (int row = 0; row < listed.rows(); ++row)
        rows.push_back({listed.int8(row, 0), listed.int8(row, 1), listed.int8(row, 2)});
    return rows;
}

Row raw_row_at(RawPg& raw, int record_no) {
    const std::vector<Row> rows = raw_order(raw);
    if (record_no < 1 || size_t(record_no) > rows.size())
        raw.die("no record at that number");
    return rows[size_t(record_no - 1)];
}

// A baseline round: the order read first, not timed, then the work, timed.
template <class Work> void baseline_rounds(RawPg& raw, benchmark::State& state, Work work) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(raw_order(raw));
        state.SetIterationTime(seconds_of(work));
    }
}

void add_program(ServerView& s, int records, benchmark::State& state) {
    RecordDatabase& db = s.db();
    const QList<QVariant> values = editor_values(records + 1);
    program_rounds(s, state, [&] { return db.add_record(values); });
    // The added records go again (not timed).
    db.go_to_record(db.record_count());
    while (db.record_count() > records && db.delete_and_purge())
        db.go_to_record(db.record_count());
}

void add_baseline(ServerView& s, int records, benchmark::State& state) {
    const ServerValues v = server_values(editor_values(records + 1));
    for (auto _ : state) {
        qint64 id = 0;
        benchmark::DoNotOptimize(raw_order(s.raw()));
        state.SetIterationTime(seconds_of([&] { id = raw_insert(s.raw(), v); }));
        s.raw().exec("DELETE FROM " + ServerRegister::records() + " WHERE id = $1",
                     {PgParam::number(id)});
    }
}

void modify_program(ServerView& s, benchmark::State& state) {
    RecordDatabase& db = s.db();
    const int middle = std::max(db.record_count() / 2, 1);
    const QList<QVariant> values[2] = {editor_values(middle), editor_values(middle + 1)};
    int round = 0;
    program_rounds(s, state, [&] {
        db.go_to_record(middle);
        return db.modify_record(values[round++ % 2]);
    });
}

void modify_baseline(ServerView& s, benchmark::State& state) {
    RawPg& raw = s.raw();
    const int middle = std::max(s.db().record_count() / 2, 1);
    const ServerValues values[2] = {server_values(editor_values(middle)),
                                    server_values(editor_values(middle + 1))};
    int round = 0;
    for (auto _ : state) {
        const Row row = raw_row_at(raw, middle);
        const ServerValues& v = values[round++ % 2];
        QByteArray assignments = "version = version + 1";
        std::vector<PgParam> params = {PgParam::number(row.id), PgParam::number(row.version)};
        const QList<QByteArray> columns = v.short_columns.mid(2).split(',');
        for (size_t i = 0; i < v.short_params.size(); ++i) {
            params.push_back(v.short_params[i]);
            assignments += ", " + columns[qsizetype(i)].trimmed() + " = $" +
                           QByteArray::number(qint64(params.size()));
        }
        bool claimed = false;
        state.SetIterationTime(seconds_of([&] {
            raw.exec("BEGIN");
            claimed =
                raw.exec_repeated("UPDATE " + ServerRegister::records() + " SET " + assignments +
                                      " WHERE id = $1 AND version = $2 RETURNING version",
                                  params)
                    .rows() == 1;
            write_large(raw, row.id, v, false);
            raw.exec("COMMIT");
        }));
        fail_unless(state, claimed, "the record was changed meanwhile");
    }
}

// A record in the middle is deleted and purged, so that half the register follows it.
void delete_program(ServerView& s, benchmark::State& state) {
    RecordDatabase& db = s.db();
    const int middle = std::max(db.record_count() / 2, 1);
    const QList<QVariant> values = editor_values(middle);
    for (auto _ : state) {
        bool deleted = false;
        const bool refreshed = db.refresh();
        state.SetIterationTime(seconds_of([&] {
            db.go_to_record(middle);
            deleted = db.delete_and_purge();
        }));
        if (!refreshed || !deleted || !db.add_record(values)) {
            state.SkipWithError("the delete failed");
            return;
        }
    }
}

void delete_baseline(ServerView& s, benchmark::State& state) {
    RawPg& raw = s.raw();
    const int middle = std::max(s.db().record_count() / 2, 1);
    const ServerValues v = server_values(editor_values(middle));
    for (auto _ : state) {
        const Row row = raw_row_at(raw, middle);
        bool claimed = false;
        state.SetIterationTime(seconds_of([&] {
            raw.exec("BEGIN");
            raw.exec("LOCK TABLE " + ServerRegister::records() + " IN SHARE ROW EXCLUSIVE MODE");
            claimed = raw.exec_repeated("UPDATE " + ServerRegister::records() +
                                            " SET deleted = true, version = version + 1"
                                            " WHERE id = $1 AND version = $2 RETURNING id",
                                        {PgParam::number(row.id), PgParam::number(row.version)})
                          .rows() == 1;
            raw.exec("DELETE FROM " + ServerRegister::records() + " WHERE deleted RETURNING id");
            raw.exec("COMMIT");
        }));
        raw_insert(raw, v);
        fail_unless(state, claimed, "the record was changed meanwhile");
    }
}

void refresh_program(ServerView& s, benchmark::State& state) {
    program_rounds(s, state, [&] { return s.db().refresh(); });
}

// The order read as the program's refresh reads it, positions included: the program keeps
// them to read pages and to purge.
void refresh_baseline(ServerView& s, benchmark::State& state) {
    for (auto _ : state)
        state.SetIterationTime(seconds_of([&] { benchmark::DoNotOptimize(raw_order(s.raw())); }));
}

void field_search_program(ServerView& s, benchmark::State& state) {
    SearchTerms terms;
    terms.title = title_keyword();
    program_rounds(s, state, [&] {
        const SearchResult result = field_search_register(s.db(), terms);
        benchmark::DoNotOptimize(result.hits);
        return result.found;
    });
}

// The server picks the titles, as it does for the program: the keyword has no Latin letter,
// so its own strpos gives exactly the program's answer. Each hit is checked again, as the
// program checks it.
void field_search_baseline(ServerView& s, benchmark::State& state) {
    const FoldedTerm term(title_keyword());
    const PgParam keyword = PgParam::text(title_keyword().toUtf8());
    baseline_rounds(s.raw(), state, [&] {
        const PgResult rows = s.raw().exec("SELECT f2, f1 FROM " + ServerRegister::records() +
                                               " WHERE strpos(f1, $1) > 0 ORDER BY pos",
                                           {keyword});
        QStringList hits;
        for (int row = 0; row < rows.rows(); ++row) {
            if (term.found_in(QByteArrayView(rows.data(row, 1), rows.size(row, 1)))) {
                hits.append(QString::fromUtf8(rows.data(row, 0), rows.size(row, 0)));
                hits.append(QString::fromUtf8(rows.data(row, 1), rows.size(row, 1)));
            }
        }
        benchmark::DoNotOptimize(hits);
    });
}

// The search as the grid shows it: the hits found (through the server's gram index), and the
// first block of their rows read.
void body_search_program(ServerView& s, benchmark::State& state) {
    program_rounds(s, state, [&] {
        ScanTextReader no_scans; // bodies only
        const SearchMatches found = find_search_matches(s.db(), no_scans, body_keyword(), true);
        const auto rows =
            s.db().read_listed(found.listed, 1, ListingModel::kBlockRows, kListedFields);
        return found.listed.count > 0 && !rows.empty() && rows.front().id >= 0;
    });
}

// What a search costs without an index: every body read in record order and searched.
void body_search_baseline(ServerView& s, benchmark::State& state) {
    const FoldedTerm term(body_keyword());
    baseline_rounds(s.raw(), state, [&] {
        const PgResult rows =
            s.raw().exec("SELECT r.id, b.v FROM " + ServerRegister::records() + " r JOIN " +
                         ServerRegister::large(reg::BODY) + " b ON b.id = r.id ORDER BY r.pos");
        std::vector<qint64> found;
        for (int row = 0; row < rows.rows(); ++row)
            if (term.found_in(QByteArrayView(rows.data(row, 1), rows.size(row, 1))))
                found.push_back(rows.int8(row, 0));
        benchmark::DoNotOptimize(found);
    });
}

void listing_program(ServerView& s, benchmark::State& state) {
    program_rounds(s, state, [&] {
        const RecordDatabase::Listed listed = s.db().list_records();
        const auto rows = s.db().read_listed(listed, 1, ListingModel::kBlockRows, kListedFields);
        return !rows.empty() && rows.front().id >= 0;
    });
}

void listing_baseline(ServerView& s, benchmark::State& state) {
    baseline_rounds(s.raw(), state, [&] {
        const PgResult rows =
            s.raw().exec_repeated("SELECT id, f1, f2, f3, f4, f5, f6 FROM " +
                                      ServerRegister::records() + " ORDER BY pos LIMIT $1",
                                  {PgParam::number(ListingModel::kBlockRows)});
        std::vector<QList<QVariant>> listed;
        for (int row = 0; row < rows.rows(); ++row) {
            QList<QVariant> values{rows.int8(row, 0)};
            for (int column = 1; column <= 6; ++column)
                values.append(QString::fromUtf8(rows.data(row, column), rows.size(row, column)));
            listed.push_back(values);
        }
        benchmark::DoNotOptimize(listed);
    });
}

} // namespace

void register_server_paths(Workspace& w, ServerRegister& server) {
    const int records = w.options().records;
    // Single writes: a fixed number of rounds, since each also has untimed work around it.
    const int repetitions = 2 * w.options().repetitions;
    settled_register = &server;
    // Every pair twice: straight through the server's socket, and through the proxy that
    // delays each way as an office network does ("_lan").
    for (const bool over_lan : {false, true}) {
        ServerView* view = over_lan ? server.lan() : &server.direct();
        if (!view)
            continue; // main() says why these lines are skipped
        ServerView& s = *view;
        const auto named = [over_lan](const char* path) {
            return std::string(path) + (over_lan ? "_lan" : "");
        };
        const auto read = [&w, named](const char* path, const char* side,
                                      std::function<void(benchmark::State&)> body) {
            add_benchmark(w, named(path).c_str(), side, std::move(body))->UseManualTime();
        };
        const auto write = [&w, named, repetitions](const char* path, const char* side,
                                                    std::function<void(benchmark::State&)> body) {
            add_benchmark(w, named(path).c_str(), side, std::move(body))
                ->UseManualTime()
                ->Repetitions(repetitions)
                ->Setup(settle_register)
                ->Iterations(w.options().min_time_given ? 2 : WRITE_ROUNDS);
        };
        read("server_refresh", "program", [&s](benchmark::State& st) { refresh_program(s, st); });
        read("server_refresh", "baseline", [&s](benchmark::State& st) { refresh_baseline(s, st); });
        read("server_field_search", "program",
             [&s](benchmark::State& st) { field_search_program(s, st); });
        read("server_field_search", "baseline",
             [&s](benchmark::State& st) { field_search_baseline(s, st); });
        read("server_body_search", "program",
             [&s](benchmark::State& st) { body_search_program(s, st); });
        read("server_body_search", "baseline",
             [&s](benchmark::State& st) { body_search_baseline(s, st); });
        read("server_listing", "program", [&s](benchmark::State& st) { listing_program(s, st); });
        read("server_listing", "baseline", [&s](benchmark::State& st) { listing_baseline(s, st); });
        write("server_add", "program",
              [&s, records](benchmark::State& st) { add_program(s, records, st); });
        write("server_add", "baseline",
              [&s, records](benchmark::State& st) { add_baseline(s, records, st); });
        write("server_modify", "program", [&s](benchmark::State& st) { modify_program(s, st); });
        write("server_modify", "baseline", [&s](benchmark::State& st) { modify_baseline(s, st); });
        write("server_delete", "program", [&s](benchmark::State& st) { delete_program(s, st); });
        write("server_delete", "baseline", [&s](benchmark::State& st) { delete_baseline(s, st); });
    }
}

} // namespace korvane::bench
