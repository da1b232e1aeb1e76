/*
 * Turns the measured times and memory peaks into one ratio per hot path and judges it against its
 * goal. During the run, RatioReporter collects a time in seconds for each benchmark name.
 * Afterwards measured() joins those names with the hot path table, and both the printed lines and
 * the results file are made from its pairs.
 */
#include "RatioReport.h"

#include "HotPaths.h"

#include <QFile>

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace korvane::bench {

namespace {

// Seconds for the timed paths, kilobytes for the two memory paths; the unit cancels out in the
// ratio.
struct Pair {
    double program = 0;
    double baseline = 0;
};

// The measured pairs in the report's order.
std::vector<std::pair<const HotPath*, Pair>> measured(const std::map<std::string, double>& medians,
                                                      const MemoryComparison& memory) {
    // The pointers stay valid after the return because they refer to the static table behind
    // hot_paths().
    std::vector<std::pair<const HotPath*, Pair>> pairs;
    for (const HotPath& path : hot_paths()) {
        const std::string name = path.name;
        if (name == "ledger_pdf") {
            if (memory.ledger_ok)
                pairs.push_back({&path, {memory.ledger_kb, memory.listing_kb}});
            continue;
        }
        if (name == "scan_memory") {
            if (memory.ok)
                pairs.push_back({&path, {memory.scans_kb, memory.plain_kb}});
            continue;
        }
        const auto program = medians.find(name + "/program");
        const auto baseline = medians.find(name + "/baseline");
        // A path with only one side measured is left out, and a zero baseline is never divided by.
        if (program != medians.end() && baseline != medians.end() && baseline->second > 0)
            pairs.push_back({&path, {program->second, baseline->second}});
    }
    return pairs;
}

} // namespace

RatioReporter::RatioReporter()
    : ConsoleReporter(isatty(fileno(stdout)) ? OO_Defaults : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
        if (run.error_occurred)
            continue;
        // With repetitions only the median aggregate is kept; the mean, the deviation and the
        // separate repetitions are passed over.
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
        // The adjusted time is in the run's own unit, so it is divided by that unit's count per
        // second: 12 ms becomes 0.012.
        if (median || single)
            m_medians[run.run_name.function_name] =
                run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    }
}

QStringList bench_lines(const std::map<std::string, double>& medians,
                        const MemoryComparison& memory) {
    QStringList lines;
    for (const auto& [path, pair] : measured(medians, memory)) {
        // Judged as printed, so that a line never reads "ratio=1.50 goal=1.50 SLOW".
        const double ratio = std::round(pair.program / pair.baseline * 100) / 100;
        // With a goal of 1.50, a ratio of 1.504 rounds to 1.50 and is ok, while 1.506 rounds to
        // 1.51 and is SLOW.
        lines.append(QStringLiteral("BENCH %1 ratio=%2 goal=%3 %4")
                         .arg(QString::fromLatin1(path->name))
                         .arg(ratio, 0, 'f', 2)
                         .arg(path->goal, 0, 'f', 2)
                         .arg(ratio <= path->goal ? QStringLiteral("ok") : QStringLiteral("SLOW")));
    }
    return lines;
}

bool write_results(const QString& file, const std::map<std::string, double>& medians,
                   const MemoryComparison& memory) {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // Writes the unrounded figures, so that ratios between runs can be worked out without the
    // rounding used above.
    for (const auto& [path, pair] : measured(medians, memory))
        out.write(QStringLiteral("%1 %2 %3\n")
                      .arg(QString::fromLatin1(path->name))
                      .arg(pair.program, 0, 'g', 9)
                      .arg(pair.baseline, 0, 'g', 9)
                      .toUtf8());
    return true;
}

} // namespace korvane::bench
