#pragma once

#include <benchmark/benchmark.h>

#include <QList>
#include <QString>
#include <QVariant>

#include <chrono>
#include <functional>
#include <vector>

namespace korvane::bench {

class Workspace;

// One hot path: the program's operation and its baseline are registered as
// "<name>/program" and "<name>/baseline"; ratio = program / baseline.
struct HotPath {
    const char* name;
    double goal;
};

// Every hot path in the order of the report; scan_memory and ledger_pdf are measured outside
// the timing framework (peak memory of child processes).
const std::vector<HotPath>& hot_paths();
// The hot paths whose program time is compared between 100,000 and 32,767 records.
const std::vector<const char*>& scaled_paths();

void register_read_paths(Workspace& workspace);
// Registers the server backend's pairs: the program over RecordDatabase, the baseline over bare
// libpq, on the run's own PostgreSQL server.
class ServerRegister;
void register_server_paths(Workspace& workspace, ServerRegister& server);
// A document as the editor stores it: the twelve boxes, a body and five empty scan slots.
QList<QVariant> editor_values(int record_no);
void register_write_paths(Workspace& workspace);
// 导入表格 of a 20,000-row sheet against raw inserts of the same rows.
void register_import_paths(Workspace& workspace);
void register_start_paths(Workspace& workspace);

// Registers a pair of benchmarks with the run's repetitions, reported in milliseconds.
benchmark::internal::Benchmark* add_benchmark(Workspace& workspace, const char* path,
                                              const char* side,
                                              std::function<void(benchmark::State&)> body);

// Lets the system write out the files an operation left in memory (not timed), so that
// the writing does not slow down whatever is measured next.
void settle_disk();

// Seconds taken by f.
template <class F> double seconds_of(F&& f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace korvane::bench
