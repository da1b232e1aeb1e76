#pragma once

#include <QString>

namespace korvane::bench {

class Workspace;

// Peak resident memory (VmHWM) of this process in kilobytes, 0 when unknown.
qint64 peak_memory_kb();

// The child's side: logs in on the register in folder (the main window opened on the
// offscreen platform) and refreshes, then prints its peak memory. Gives the exit code.
int run_memory_child(const QString& folder);

// The peak memory of a login and refresh on the register with a 1 MB scan on every tenth
// record and on the same register without scans, each the median of `rounds` child
// processes (this program re-executed), run alternately.
struct MemoryComparison {
    bool ok = false;
    double plain_kb = 0;
    double scans_kb = 0;
    // The ledger printed to PDF against the listing alone (LedgerPdf.h), when measured.
    bool ledger_ok = false;
    double listing_kb = 0;
    double ledger_kb = 0;
};
MemoryComparison compare_peak_memory(const Workspace& workspace, int rounds);

} // namespace korvane::bench
