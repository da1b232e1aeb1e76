/*
 * Measures the peak memory of a login and refresh, with and without scans in the register. Each
 * figure comes from a fresh child process running run_memory_child, since the kernel's peak
 * counter covers a process's whole life. The child prints one prefixed line, which child_peak_kb
 * finds and turns back into a number.
 */
#include "MemoryProbe.h"

#include "BenchServices.h"
#include "Workspace.h"

#include "gui/main_window/MainWindow.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

const QString kChildFlag = QStringLiteral("--memory-child=");
// Shared by the child's printf and the parent's search; the trailing space separates the number.
const QString kReportPrefix = QStringLiteral("VmHWM_KB ");

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One child's peak, or a negative number when it failed.
double child_peak_kb(const QString& folder) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), {kChildFlag + folder});
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return -1;
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
        if (line.startsWith(kReportPrefix))
            return line.mid(kReportPrefix.size()).toDouble();
    }
    return -1;
}

} // namespace

qint64 peak_memory_kb() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    // The multiline option lets ^ match at the start of any line, as VmHWM is not the first one.
    // "VmHWM:   51200 kB" gives 51200.
    static const QRegularExpression hwm(QStringLiteral("^VmHWM:\\s*(\\d+)\\s*kB"),
                                        QRegularExpression::MultilineOption);
    const auto match = hwm.match(QString::fromLatin1(status.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : 0;
}

int run_memory_child(const QString& folder) {
    QDir::setCurrent(folder);
    BenchServices services;
    AppContext ctx(folder, services.services());
    // The login: the main window opened over the register, then a refresh.
    const auto window = logged_in_window(ctx);
    window->refresh_display();
    // Handles events still queued after the refresh, so that their memory counts in the peak.
    QCoreApplication::processEvents();
    std::printf("%s%lld\n", qPrintable(kReportPrefix), static_cast<long long>(peak_memory_kb()));
    std::fflush(stdout);
    return 0;
}

MemoryComparison compare_peak_memory(const Workspace& workspace, int rounds) {
    std::vector<double> plain, scans;
    for (int round = 0; round < rounds; ++round) {
        plain.push_back(child_peak_kb(workspace.memory_folder(false)));
        scans.push_back(child_peak_kb(workspace.memory_folder(true)));
        // Zero counts as a failure too, because peak_memory_kb gives 0 when it cannot read the
        // peak.
        if (plain.back() <= 0 || scans.back() <= 0)
            return {};
    }
    // Sets ok, plain_kb and scans_kb in that order; the ledger members keep their defaults.
    return {true, median(plain), median(scans)};
}

} // namespace korvane::bench
