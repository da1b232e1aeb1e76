#include "HotPaths.h"

#include "Workspace.h"

#include <unistd.h>

#include <string>

namespace korvane::bench {

const std::vector<HotPath>& hot_paths() {
    static const std::vector<HotPath> paths = {
        {"open_reminders", 1.5},
        {"refresh", 1.5},
        {"list_open", 2.0},
        {"field_search", 1.5},
        {"body_search", 0.05},
        {"listing", 0.2},
        {"add", 1.5},
        {"modify", 1.5},
        {"delete", 1.5},
        {"upgrade", 1.5},
        {"table_import", 1.5},
        {"first_window", 1.3},
        {"scan_memory", 1.05},
        {"ledger_pdf", 1.5},
        // The same paths on the office's server, against bare libpq on the same server.
        {"server_refresh", 1.5},
        {"server_field_search", 1.5},
        {"server_body_search", 0.05},
        {"server_listing", 1.5},
        {"server_add", 1.5},
        {"server_modify", 1.5},
        {"server_delete", 1.5},
        // The same again through a proxy that delays each way by half a millisecond, as an
        // office network does: both sides pay the same delay per round trip.
        {"server_refresh_lan", 1.2},
        {"server_field_search_lan", 1.2},
        {"server_body_search_lan", 1.2},
        {"server_listing_lan", 1.2},
        {"server_add_lan", 1.2},
        {"server_modify_lan", 1.2},
        {"server_delete_lan", 1.2}};
    return paths;
}

const std::vector<const char*>& scaled_paths() {
    static const std::vector<const char*> paths = {"open_reminders", "refresh",     "list_open",
                                                   "field_search",   "body_search", "listing"};
    return paths;
}

// sync() covers the whole system, so other programs' unwritten data is flushed too.
void settle_disk() {
    ::sync();
}

benchmark::internal::Benchmark* add_benchmark(Workspace& workspace, const char* path,
                                              const char* side,
                                              std::function<void(benchmark::State&)> body) {
    const std::string name = std::string(path) + "/" + side;
    // The body is moved into the registration, so whatever it captures by reference must live
    // until the benchmarks have run.
    return benchmark::RegisterBenchmark(name.c_str(), std::move(body))
        ->Unit(benchmark::kMillisecond)
        ->Repetitions(workspace.options().repetitions)
        ->ReportAggregatesOnly(true);
}

} // namespace korvane::bench
