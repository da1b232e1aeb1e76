/*
 * Measures what printing the ledger to PDF adds to the peak memory of showing the listing. The
 * parent starts this program again for each measurement, because a process's peak never falls and
 * a second measurement in the same process would inherit the first. The child reports on standard
 * output in lines that run_child parses, so the two formats must be changed together. Medians over
 * the rounds give the final comparison.
 */
#include "LedgerPdf.h"

#include "BenchServices.h"
#include "HotPaths.h"
#include "MemoryProbe.h"
#include "Workspace.h"

#include "core/tools/ListingModel.h"
#include "gui/main_window/MainWindow.h"
#include "gui/print/LedgerPrint.h"
#include "gui/tools/Listing.h"

#include <QCoreApplication>
#include <QDir>
#include <QPageSize>
#include <QPrinter>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace korvane::bench {

namespace {

const QString kChildFlag = QStringLiteral("--ledger-child=");

struct ChildReport {
    // Stays negative when the child fails or prints no peak, which is how the caller recognises a
    // failed run.
    double peak_kb = -1;
    double seconds = 0;
    int rows = 0;
    int pages = 0;
};

// Takes a copy, so sorting leaves the caller's list in order. Needs at least one value; 1, 2, 3
// and 4 give 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

ChildReport run_child(const QString& folder, bool print) {
    ChildReport report;
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(
        QCoreApplication::applicationFilePath(),
        {kChildFlag + folder + (print ? QStringLiteral(":print") : QStringLiteral(":list"))});
    // -1 waits without a time limit, since a large register may take long to print.
    if (!child.waitForFinished(-1) || child.exitStatus() != QProcess::NormalExit ||
        child.exitCode() != 0)
        return report;
    // Lines are told apart by first word and word count, so other output is passed over; "LEDGER
    // 6.000 3000 90" gives 6 seconds, 3000 rows and 90 pages.
    for (const QString& line : QString::fromUtf8(child.readAllStandardOutput()).split('\n')) {
        const QStringList words = line.split(' ', Qt::SkipEmptyParts);
        if (words.size() == 2 && words[0] == QLatin1String("VmHWM_KB"))
            report.peak_kb = words[1].toDouble();
        if (words.size() == 4 && words[0] == QLatin1String("LEDGER")) {
            report.seconds = words[1].toDouble();
            report.rows = words[2].toInt();
            report.pages = words[3].toInt();
        }
    }
    return report;
}

} // namespace

int run_ledger_child(const QString& folder, bool print) {
    QDir::setCurrent(folder);
    // Declared before the context and the window, so that it is destroyed after them: the context
    // is handed pointers to its members.
    BenchServices services;
    AppContext ctx(folder, services.services());
    const auto window = logged_in_window(ctx);
    // The register is open; the listing extract and the PDF go to a folder of their own, so
    // that the generated register's folder is only read.
    QTemporaryDir scratch;
    QDir::setCurrent(scratch.path());
    show_listing(*window, ctx);
    QCoreApplication::processEvents();
    if (print) {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageSize(QPageSize(QPageSize::A4));
        printer.setPageOrientation(QPageLayout::Landscape);
        printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(scratch.filePath(QStringLiteral("ledger.pdf")));
        const ListingModel& grid = window->listing_model();
        LedgerPrintResult result;
        // Only the painting is timed; the login, the listing and the printer's setup stay outside.
        const double seconds = seconds_of([&] {
            result = paint_ledger(printer, grid, QStringLiteral("机关单位"), QDate(2026, 12, 14));
        });
        // A non-zero exit code makes the parent discard this child's figures.
        if (!result.complete)
            return 1;
        std::printf("LEDGER %.3f %d %d\n", seconds, grid.rowCount(), result.pages);
    }
    // Read last, after the printer has gone out of scope, so that the peak covers the whole print.
    std::printf("VmHWM_KB %lld\n", static_cast<long long>(peak_memory_kb()));
    std::fflush(stdout);
    return 0;
}

LedgerComparison compare_ledger_memory(const Workspace& workspace, int rounds) {
    std::vector<double> listing, ledger, seconds;
    LedgerComparison comparison;
    for (int round = 0; round < rounds; ++round) {
        const ChildReport alone = run_child(workspace.memory_folder(false), false);
        const ChildReport printed = run_child(workspace.memory_folder(false), true);
        // One failed child gives up the whole comparison, with ok left false.
        if (alone.peak_kb <= 0 || printed.peak_kb <= 0 || printed.rows <= 0)
            return {};
        listing.push_back(alone.peak_kb);
        ledger.push_back(printed.peak_kb);
        // Scaled by rows so that registers of different sizes compare: 6 seconds for 3000 rows
        // give 2.
        seconds.push_back(printed.seconds / printed.rows * 1000);
        comparison.rows = printed.rows;
        comparison.pages = printed.pages;
    }
    comparison.ok = true;
    comparison.listing_kb = median(listing);
    comparison.ledger_kb = median(ledger);
    comparison.seconds_per_1000_rows = median(seconds);
    return comparison;
}

} // namespace korvane::bench
