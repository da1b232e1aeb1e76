#pragma once

#include <QString>

namespace korvane::bench {

class Workspace;

// The child's side: logs in on the register in folder, shows the listing and, when print is
// set, prints it as the register ledger straight to a PDF file; then prints its peak memory
// and, after a print, the time it took and the rows and pages printed. Gives the exit code.
int run_ledger_child(const QString& folder, bool print);

// Peak memory of printing the whole register's ledger to PDF against the listing alone, each
// the median of `rounds` child processes on the register without scans; and the seconds a
// print of the ledger took, per 1,000 rows.
struct LedgerComparison {
    bool ok = false;
    double listing_kb = 0;
    double ledger_kb = 0;
    double seconds_per_1000_rows = 0;
    int rows = 0;
    int pages = 0;
};
LedgerComparison compare_ledger_memory(const Workspace& workspace, int rounds);

} // namespace korvane::bench
