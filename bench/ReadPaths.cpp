#include "HotPaths.h"
#include "RawSqlite.h"
#include "RecordContent.h"
#include "Workspace.h"

#include "core/editor/FieldSearch.h"
#include "core/engine/RecordDatabase.h"
#include "core/main_window/DueReminders.h"
#include "core/stores/Stores.h"
#include "core/tools/ListingModel.h"
#include "gui/main_window/MainWindow.h"
#include "gui/tools/Listing.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QStringList>

#include <cstring>
#include <vector>

namespace korvane::bench {

namespace {

QString register_file(Workspace& w) {
    return w.work_file(QStringLiteral("xdgj.zfq"));
}

// The register opened raw, its large values attached as the program attaches them.
std::unique_ptr<RawSqlite> raw_register(Workspace& w, bool with_large) {
    auto raw = std::make_unique<RawSqlite>(register_file(w));
    if (with_large)
        raw->attach(w.work_file(QStringLiteral("xdgj.edt")), "edt");
    return raw;
}

// The text is copied into the QString at once, because SQLite's pointer lasts only until the
// statement steps or is reset. A NULL column gives a null pointer and length 0, which become a
// null string.
QString column_string(sqlite3_stmt* statement, int column) {
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(statement, column)),
                             sqlite3_column_bytes(statement, column));
}

// One untimed round first, so that every repetition starts from the same state (files in
// the system's cache, the previous command's leftovers cleared away); then every round is
// timed by itself. round() does one round and gives the seconds it took for what is measured;
// false from ok() stops the benchmark with an error.
void measure(benchmark::State& state, const std::function<double()>& round,
             const std::function<bool()>& ok = {}) {
    round();
    for (auto _ : state) {
        // The library uses this value only for benchmarks marked UseManualTime, which
        // register_read_paths() sets on each one.
        state.SetIterationTime(round());
        // An empty ok counts as no check. The check runs after the time has been taken, so it
        // costs the measurement nothing, and the return is needed because SkipWithError does not
        // leave the loop by itself.
        if (ok && !ok()) {
            state.SkipWithError("the operation did not do its work");
            return;
        }
    }
}

void open_reminders_program(benchmark::State& state) {
    QString lines;
    bool opened = true;
    measure(
        state,
        [&] {
            return seconds_of([&] {
                RecordDatabase db;
                opened = open_register(db).ok();
                lines.clear();
                scan_due_reminders(db, bench_now(),
                                   [&lines](const QString& line, const RecordDatabase::RecordKey&) {
                                       lines += line;
                                   });
            });
        },
        [&] { return opened; });
}

void open_reminders_baseline(Workspace& w, benchmark::State& state) {
    int reminders = 0;
    measure(state, [&] {
        return seconds_of([&] {
            RawSqlite raw(register_file(w));
            RawStatement select(raw, "SELECT f2, f16 FROM main.records ORDER BY pos");
            reminders = 0;
            while (select.row()) {
                // Counts rows where both f16 and f2 are not NULL; an empty string still counts. No
                // value is compared with bench_now().
                if (sqlite3_column_text(select.get(), 1) && sqlite3_column_text(select.get(), 0))
                    ++reminders;
            }
        });
    });
    benchmark::DoNotOptimize(reminders);
}

void refresh_program(Workspace& w, benchmark::State& state) {
    MainWindow& main = w.main_window();
    measure(
        state,
        [&] {
            // Put back before the clock starts, so that each refresh begins from the same record
            // number and not from what the previous one left.
            w.context().state.current_record_no = 0;
            return seconds_of([&] { main.refresh_display(); });
        },
        [&] {
            return main.findChild<QComboBox*>(QStringLiteral("DocumentNumberList"))->count() ==
                   w.context().db.record_count();
        });
}

void refresh_baseline(Workspace& w, benchmark::State& state) {
    auto raw = raw_register(w, false);
    RawStatement select(*raw, "SELECT f2 FROM main.records ORDER BY pos");
    measure(state, [&] {
        return seconds_of([&] {
            QStringList numbers;
            QList<int> record_numbers;
            while (select.row()) {
                numbers.append(column_string(select.get(), 0));
                // The size is read before the append, so the first row gets 1 and the third gets
                // 3: the numbers follow the order of pos and have no gaps, whatever pos holds.
                record_numbers.append(int(record_numbers.size()) + 1);
            }
            select.reset();
            benchmark::DoNotOptimize(numbers);
        });
    });
}

// Drops the document-number list and lets it paint; closing it again is not timed.
void list_open(MainWindow& main, benchmark::State& state) {
    QComboBox* list = main.findChild<QComboBox*>(QStringLiteral("DocumentNumberList"));
    bool dropped = true;
    measure(
        state,
        [&] {
            const double seconds = seconds_of([&] {
                list->showPopup();
                QCoreApplication::processEvents();
            });
            // Read before hidePopup(), since ok() runs only after the round, when the popup is
            // closed again.
            dropped = list->view()->isVisible();
            list->hidePopup();
            // Handles the events of closing here, or they would be charged to the next round's
            // opening.
            QCoreApplication::processEvents();
            return seconds;
        },
        [&] { return dropped; });
}

void field_search_program(Workspace& w, benchmark::State& state) {
    // The returned window is not needed here. The call comes before the first use of the context's
    // database and outside the clock, so whatever it sets up is not timed.
    w.main_window();
    SearchTerms terms;
    terms.title = title_keyword();
    bool found = true;
    measure(
        state,
        [&] {
            return seconds_of([&] {
                const SearchResult result = field_search_register(w.context().db, terms);
                found = result.found;
                benchmark::DoNotOptimize(result.hits);
            });
        },
        [&] { return found; });
}

void field_search_baseline(Workspace& w, benchmark::State& state) {
    auto raw = raw_register(w, false);
    // The pattern starts with a wildcard, so SQLite has to test f1 row by row and cannot seek in
    // an index. The keyword contains none of %, _ or the backslash, so it is bound without
    // escaping; another keyword might need it.
    RawStatement select(*raw, "SELECT f2, f1, pos FROM main.records WHERE f1 LIKE ?1 ESCAPE '\\'"
                              " ORDER BY pos");
    // Bound once for all rounds; the loop relies on reset() leaving the binding in place.
    select.bind_text(1, (QStringLiteral("%") + title_keyword() + QStringLiteral("%")).toUtf8());
    measure(state, [&] {
        return seconds_of([&] {
            QStringList hits;
            while (select.row()) {
                hits.append(column_string(select.get(), 0));
                hits.append(column_string(select.get(), 1));
            }
            select.reset();
            benchmark::DoNotOptimize(hits);
        });
    });
}

// The command as the menu runs it, until the grid has painted. What it wrote is then let
// out to the disk, not timed.
void grid_command(Workspace& w, benchmark::State& state, const std::function<void()>& command) {
    MainWindow& main = w.main_window();
    measure(
        state,
        [&] {
            const double seconds = seconds_of([&] {
                command();
                QCoreApplication::processEvents();
            });
            settle_disk();
            return seconds;
        },
        [&] { return main.listing_model().loaded() && main.listing_model().rowCount() > 0; });
}

// The listing until its first screen of rows is painted: the grid is painted at once, as
// the window system would paint it next, and not left to the event loop. Reported on its
// own: it has no baseline.
void listing_first_screen(Workspace& w, benchmark::State& state) {
    MainWindow& main = w.main_window();
    auto* grid = main.findChild<QAbstractItemView*>(QStringLiteral("ListingGrid"));
    measure(
        state,
        [&] {
            const double seconds = seconds_of([&] {
                show_listing(main, w.context());
                // repaint() paints before it returns, where update() would only queue the paint.
                // It has to follow show_listing(), which provides the rows.
                grid->viewport()->repaint();
            });
            settle_disk();
            return seconds;
        },
        [&] { return grid->isVisible() && main.listing_model().rowCount() > 0; });
}

// FTS5's check of the complete body index against every body, as the main window makes it
// once a session and every few hours. Reported on its own, like the first screen: the
// search's baseline (reading every body) is what it is set beside.
void body_index_check(Workspace& w, benchmark::State& state) {
    w.main_window(); // the register open, as in the program
    RecordDatabase& db = w.context().db;
    const QString alias = QStringLiteral("xdgj");
    // The check is only made on a complete index: the one the program builds.
    for (int percent = db.body_index_percent(alias); percent >= 0 && percent < 100;
         percent = db.body_index_percent(alias)) {
        if (!db.build_body_index_step(alias, 1000))
            break;
    }
    bool damaged = false;
    measure(state, [&] {
        const double seconds =
            seconds_of([&] { benchmark::DoNotOptimize(db.verify_body_index(alias, damaged)); });
        return seconds;
    });
    state.SetLabel(damaged ? std::string("the index failed its check")
                           : "index at " + std::to_string(db.body_index_percent(alias)) + "%");
}

void body_search_baseline(Workspace& w, benchmark::State& state) {
    auto raw = raw_register(w, true);
    RawStatement select(*raw, "SELECT id, v FROM edt.f9");
    const QByteArray keyword = body_keyword().toUtf8();
    measure(state, [&] {
        return seconds_of([&] {
            std::vector<qint64> found;
            while (select.row()) {
                const void* body = sqlite3_column_blob(select.get(), 1);
                const int size = sqlite3_column_bytes(select.get(), 1);
                // The null test covers NULL and empty values, for which SQLite returns no pointer.
                // A byte match is a true text match, since no UTF-8 character can begin in the
                // middle of another.
                if (body && memmem(body, size_t(size), keyword.constData(), size_t(keyword.size())))
                    found.push_back(sqlite3_column_int64(select.get(), 0));
            }
            select.reset();
            benchmark::DoNotOptimize(found);
        });
    });
}

void listing_baseline(Workspace& w, benchmark::State& state) {
    auto raw = raw_register(w, true);
    const QString zfq = w.work_file(QStringLiteral("baseline-qd.zfq"));
    const QString edt = w.work_file(QStringLiteral("baseline-qd.edt"));
    measure(state, [&] {
        // Replacing the previous extract is part of the job, as it is for the program.
        const double seconds = seconds_of([&] {
            QFile::remove(zfq);
            QFile::remove(edt);
            // Both names are free in every round because the script below ends by detaching them;
            // otherwise this attach would fail in the second round.
            raw->attach(zfq, "dst");
            // The order within the script matters to SQLite: synchronous cannot be changed inside
            // a transaction, so the settings precede BEGIN, and a database cannot be detached
            // inside one, so the DETACHes follow COMMIT. The single transaction covers both
            // tables.
            raw->attach(edt, "dstedt");
            // The settings the program gives a new pair while it fills it.
            raw->exec("PRAGMA dst.journal_mode=MEMORY; PRAGMA dstedt.journal_mode=MEMORY;"
                      "PRAGMA dst.synchronous=OFF; PRAGMA dstedt.synchronous=OFF; BEGIN;"
                      "CREATE TABLE dst.records(id INTEGER PRIMARY KEY, pos INTEGER NOT NULL"
                      " UNIQUE, deleted INTEGER NOT NULL DEFAULT 0, f1 TEXT, f2 TEXT, f3 TEXT,"
                      " f4 TEXT, f5 TEXT, f6 TEXT);"
                      "CREATE TABLE dstedt.f7(id INTEGER PRIMARY KEY, v BLOB);"
                      "INSERT INTO dst.records(id, pos, deleted, f1, f2, f3, f4, f5, f6)"
                      " SELECT id, pos, deleted, f1, f2, f3, f4, f5, f6 FROM main.records"
                      " ORDER BY pos;"
                      "INSERT INTO dstedt.f7(id, v) SELECT id, v FROM edt.f9;"
                      "COMMIT; DETACH DATABASE dst; DETACH DATABASE dstedt;");
        });
        settle_disk();
        return seconds;
    });
}

} // namespace

void register_read_paths(Workspace& w) {
    const auto add = [&w](const char* path, const char* side,
                          std::function<void(benchmark::State&)> body) {
        add_benchmark(w, path, side, std::move(body))->UseManualTime();
    };
    add("open_reminders", "program", open_reminders_program);
    add("open_reminders", "baseline", [&w](benchmark::State& s) { open_reminders_baseline(w, s); });
    add("refresh", "program", [&w](benchmark::State& s) { refresh_program(w, s); });
    add("refresh", "baseline", [&w](benchmark::State& s) { refresh_baseline(w, s); });
    add("list_open", "program", [&w](benchmark::State& s) { list_open(w.main_window(), s); });
    add("list_open", "baseline", [&w](benchmark::State& s) { list_open(w.small_window(), s); });
    add("field_search", "program", [&w](benchmark::State& s) { field_search_program(w, s); });
    add("field_search", "baseline", [&w](benchmark::State& s) { field_search_baseline(w, s); });
    add("body_search", "program", [&w](benchmark::State& s) {
        grid_command(w, s,
                     [&w] { show_body_search(w.main_window(), w.context(), body_keyword()); });
    });
    add("body_search", "baseline", [&w](benchmark::State& s) { body_search_baseline(w, s); });
    add("listing", "program", [&w](benchmark::State& s) {
        grid_command(w, s, [&w] { show_listing(w.main_window(), w.context()); });
    });
    add("listing", "baseline", [&w](benchmark::State& s) { listing_baseline(w, s); });
    add("listing_first_screen", "program",
        [&w](benchmark::State& s) { listing_first_screen(w, s); });
    add("body_index_check", "program", [&w](benchmark::State& s) { body_index_check(w, s); });
}

} // namespace korvane::bench
