#include "HotPaths.h"
#include "Workspace.h"

#include "core/platform/Values.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/Stores.h"
#include "gui/app/Application.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace korvane::bench {

namespace {

// From the program's start to its login window: on the first start of a day (the day's
// snapshot is made then) against a later start of the same day.
void first_window(Workspace& w, benchmark::State& state, bool snapshot_due) {
    BenchServices services;
    AppContext ctx(w.work(), services.services());
    const QDir folder(w.work());
    const QString day = folder.filePath(date_text(services.clock.now()));
    {
        // Not the very first use: no hint waits for an answer.
        RecordDatabase db;
        open_password_store(db);
    }
    for (auto _ : state) {
        // The day's snapshot of the last round goes (a folder, or a day of the snapshot
        // store), and with it the record of what it holds, so that every round makes it anew.
        QDir(day).removeRecursively();
        QFile::remove(folder.filePath(QStringLiteral(".xdgj-snapshot")));
        QFile::remove(QDir(SnapshotStore(w.work()).days_folder())
                          .filePath(date_text(services.clock.now()) + QStringLiteral(".day")));
        if (!snapshot_due)
            folder.mkdir(day);
        Application program(ctx);
        const double seconds = seconds_of([&] {
            program.start();
            QCoreApplication::processEvents();
        });
        state.SetIterationTime(seconds);
        if (!program.login_window()) {
            state.SkipWithError("no login window");
            return;
        }
        program.finish(); // the copy ends outside the timing
    }
    QDir(day).removeRecursively();
}

} // namespace

void register_start_paths(Workspace& w) {
    for (const bool due : {true, false}) {
        add_benchmark(w, "first_window", due ? "program" : "baseline",
                      [&w, due](benchmark::State& s) { first_window(w, s, due); })
            ->UseManualTime()
            ->Iterations(1);
    }
}

} // namespace korvane::bench
