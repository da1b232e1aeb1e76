#pragma once

#include "BenchServices.h"

#include <QString>

#include <memory>

namespace korvane {
class MainWindow;
class RecordDatabase;
} // namespace korvane

namespace korvane::bench {

// What one run of the benchmark program measures on.
struct Options {
    int records = 32767;
    QString data;                // generated registers, cached between runs
    QString results;             // when set: the medians of every pair are written there
    int repetitions = 7;         // medians are taken over this many repetitions
    bool memory = true;          // run the peak-memory comparison
    bool min_time_given = false; // --benchmark_min_time holds for every benchmark
    QString memory_child;        // set in the re-executed child that measures one register
    QString ledger_child;        // set in the re-executed child that measures the ledger
    int ocr_pages = 0;           // when set: A4 pages read to report the seconds per page
    QString ocr_set = QStringLiteral("full"); // the recognition set: full, quick or none
    QString ocr_keep;           // when set: the recognition set's pages and texts go there
    bool snapshot_store = true; // measure the snapshot store's days
};

// The generated registers and a working folder holding a copy of the register: the
// benchmarks change only that copy, and the generated registers are only read (the memory
// probes log in on them where they are). The working folder is the current directory while
// benchmarks run, as the program's folder is while the program runs.
class Workspace {
public:
    explicit Workspace(Options options);
    ~Workspace();

    // Generates what is missing and sets up the working folder. False, with error, on
    // failure.
    bool prepare(QString* error);

    const Options& options() const { return m_options; }
    QString work() const;
    QString work_file(const QString& name) const;
    QString old_register_folder() const;
    // Where the baselines write: a copy of the register of their own.
    QString raw_folder() const;
    QString memory_folder(bool with_scans) const;

    // The program's context over the working folder, and its main window logged in on the
    // working register (opened on first use).
    AppContext& context() { return m_ctx; }
    MainWindow& main_window();
    // A main window over a register of the first 100 records.
    MainWindow& small_window();

private:
    static bool ensure_body_index(const QString& folder, QString* error);
    Options m_options;
    BenchServices m_services;
    BenchServices m_small_services;
    AppContext m_ctx;
    AppContext m_small_ctx;
    std::unique_ptr<MainWindow> m_main;
    std::unique_ptr<MainWindow> m_small;
};

// Merges what writes have left in the register's body index, as the program does between
// the user's own work. False when a step fails.
bool tidy_body_index(RecordDatabase& db);

// Opens a main window as the login does: shown, opened on the register of the current
// directory, then refreshed. Ends the run when the register cannot be opened.
std::unique_ptr<MainWindow> logged_in_window(AppContext& ctx);

} // namespace korvane::bench
