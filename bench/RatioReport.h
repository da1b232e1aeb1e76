#pragma once

#include "MemoryProbe.h"

#include <benchmark/benchmark.h>

#include <QStringList>

#include <map>
#include <string>

namespace korvane::bench {

// The console report of Google Benchmark that also keeps, per benchmark, the median real
// time of its repetitions in seconds (the single run's time without repetitions).
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter(); // colours only on a terminal
    void ReportRuns(const std::vector<Run>& runs) override;
    const std::map<std::string, double>& medians() const { return m_medians; }

private:
    std::map<std::string, double> m_medians;
};

// "BENCH <name> ratio=<x.xx> goal=<y.yy> <ok|SLOW>" for every hot path whose program and
// baseline were both measured, in the report's order.
QStringList bench_lines(const std::map<std::string, double>& medians,
                        const MemoryComparison& memory);

// Writes "<name> <program> <baseline>" per measured hot path (seconds, or kilobytes for
// scan_memory), for comparing runs at different register sizes.
bool write_results(const QString& file, const std::map<std::string, double>& medians,
                   const MemoryComparison& memory);

} // namespace korvane::bench
