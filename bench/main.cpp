// The benchmark program: generates (once) a register of RECORDS documents through the
// program's own engine, measures every hot path of the program against a bare-SQLite or
// small-list baseline in the same run on the same files, and ends with one line per hot path:
//   BENCH <name> ratio=<program/baseline> goal=<goal> <ok|SLOW>
//
// Own options (Google Benchmark's --benchmark_* options work as usual):
//   --records=N        register size (default 32767)
//   --data=DIR         where generated registers are cached (default ./bench-data/N)
//   --results=FILE     also write the medians of every pair there
//   --repetitions=N    repetitions whose median is taken (default 7; twice as many, half as
//                      long, for the single durable writes)
//   --no-memory        skip the peak-memory comparison
//   --no-snapshot-store skip the snapshot store's lines (thirty simulated working days)
//   --ocr-pages=N      also read N printed A4 pages and report the seconds per page
//   --ocr-set=full|quick|none  the recognition set read by the program and by the
//                      `tesseract` command (quick: one small page; default full)
//   --ocr-keep=DIR     keep the recognition set's pages and both texts of each in DIR
//   --memory-child=DIR (internal) measure one login and refresh on DIR's register
//   --ledger-child=DIR:print|list (internal) measure a listing, printed as the ledger or not
#include "HotPaths.h"
#include "LedgerPdf.h"
#include "MemoryProbe.h"
#include "OcrPage.h"
#include "OcrQuality.h"
#include "RatioReport.h"
#include "SnapshotStorePaths.h"
#include "Workspace.h"
#ifdef KORVANE_BENCH_SERVER
#include "ServerRegister.h"
#endif

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QStyleFactory>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace korvane::bench;

namespace {

constexpr int MEMORY_ROUNDS = 3;

// The offscreen platform says, for every dropped list, what it cannot do with windows; that
// says nothing about the program and would bury the report.
void quiet_platform_messages(QtMsgType type, const QMessageLogContext& context,
                             const QString& message) {
    if (message.startsWith(QLatin1String("This plugin does not support")) ||
        message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR")))
        return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

bool take_value(const char* arg, const char* flag, QString& value) {
    const size_t length = std::strlen(flag);
    if (std::strncmp(arg, flag, length) != 0)
        return false;
    value = QString::fromLocal8Bit(arg + length);
    return true;
}

// Takes this program's own options out of argv, leaving Google Benchmark's.
Options parse_options(int& argc, char** argv) {
    Options options;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        QString value;
        if (take_value(argv[i], "--records=", value))
            options.records = std::max(value.toInt(), 1);
        else if (take_value(argv[i], "--data=", value))
            options.data = value;
        else if (take_value(argv[i], "--results=", value))
            options.results = value;
        else if (take_value(argv[i], "--repetitions=", value))
            options.repetitions = std::max(value.toInt(), 1);
        else if (take_value(argv[i], "--memory-child=", value))
            options.memory_child = value;
        else if (take_value(argv[i], "--ledger-child=", value))
            options.ledger_child = value;
        else if (take_value(argv[i], "--ocr-pages=", value))
            options.ocr_pages = value.toInt();
        else if (take_value(argv[i], "--ocr-set=", value))
            options.ocr_set = value;
        else if (take_value(argv[i], "--ocr-keep=", value))
            options.ocr_keep = value;
        else if (std::strcmp(argv[i], "--no-memory") == 0)
            options.memory = false;
        else if (std::strcmp(argv[i], "--no-snapshot-store") == 0)
            options.snapshot_store = false;
        else
            argv[kept++] = argv[i];
    }
    argc = kept;
    argv[argc] = nullptr;
    if (options.data.isEmpty())
        options.data =
            QDir::current().filePath(QStringLiteral("bench-data/%1").arg(options.records));
    options.data = QDir(options.data).absolutePath();
    if (!options.results.isEmpty())
        options.results = QDir(options.results).absolutePath();
    return options;
}

bool has_flag(int argc, char** argv, const char* flag) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) == 0)
            return true;
    }
    return false;
}

QString bench_line(const char* name, double value, double goal) {
    // Judged as printed, as the other lines are.
    const double ratio = std::round(value * 100) / 100;
    return QStringLiteral("BENCH %1 ratio=%2 goal=%3 %4")
        .arg(QString::fromLatin1(name))
        .arg(ratio, 0, 'f', 2)
        .arg(goal, 0, 'f', 2)
        .arg(ratio <= goal ? QStringLiteral("ok") : QStringLiteral("SLOW"));
}

// Reads the recognition set, prints what was measured and returns the set's BENCH lines:
// the program's character error rate and time per page, each over the command's.
QStringList report_ocr_quality(bool quick, const QString& keep) {
    const OcrQuality quality = measure_ocr_quality(quick, keep);
    if (!quality.ok) {
        std::printf("ocr_quality skipped: %s\n", qPrintable(quality.problem));
        return {};
    }
    std::printf("ocr_quality: %d pages; characters wrong %.1f%% (program) and %.1f%% "
                "(tesseract command); %.2f s and %.2f s per page; headings lost %d and %d of "
                "%d%s\n",
                quality.pages, quality.program_cer * 100, quality.command_cer * 100,
                quality.program_seconds, quality.command_seconds, quality.program_headings_lost,
                quality.command_headings_lost, quality.headings,
                quality.lost.isEmpty() ? "" : qPrintable(QStringLiteral(":") + quality.lost));
    // A heading the program lost fails the error-rate line, whatever the rate.
    const double cer = quality.program_cer / std::max(quality.command_cer, 1e-3);
    return {bench_line("ocr_quality_cer", quality.program_headings_lost > 0 ? 99.99 : cer, 0.8),
            bench_line("ocr_quality_time", quality.program_seconds / quality.command_seconds, 1.0)};
}

} // namespace

int main(int argc, char** argv) {
    Options options = parse_options(argc, argv);
    options.min_time_given = has_flag(argc, argv, "--benchmark_min_time");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler(quiet_platform_messages);
    int qt_argc = 1;
    QApplication app(qt_argc, argv);
    // The program's own look, which its first window switches on.
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    if (!options.memory_child.isEmpty())
        return run_memory_child(options.memory_child);
    if (!options.ledger_child.isEmpty()) {
        const qsizetype colon = options.ledger_child.lastIndexOf(QLatin1Char(':'));
        return run_ledger_child(options.ledger_child.left(colon),
                                options.ledger_child.mid(colon + 1) == QLatin1String("print"));
    }

    Workspace workspace(options);
    QString error;
    if (!workspace.prepare(&error)) {
        std::fprintf(stderr, "cannot prepare the registers: %s\n", qPrintable(error));
        return 1;
    }
    register_read_paths(workspace);
    register_write_paths(workspace);
    register_import_paths(workspace);
    register_start_paths(workspace);
#ifdef KORVANE_BENCH_SERVER
    // Stopped when the run ends, after every benchmark.
    std::unique_ptr<ServerRegister> server;
    if (ServerRegister::available()) {
        server = std::make_unique<ServerRegister>();
        if (const korvane::Outcome prepared = server->prepare(workspace); !prepared.ok()) {
            std::fprintf(stderr, "cannot prepare the server register: %s\n",
                         qPrintable(prepared.problem()));
            return 1;
        }
        register_server_paths(workspace, *server);
    } else {
        std::printf("server lines skipped: no PostgreSQL server is installed\n");
    }
#else
    std::printf("server lines skipped: built without the tests' PostgreSQL server\n");
#endif

    // Program and baseline repetitions are shuffled together, so that a busy moment of the
    // machine falls on both sides alike.
    std::vector<char*> args(argv, argv + argc);
    std::string interleave = "--benchmark_enable_random_interleaving=true";
    if (!has_flag(argc, argv, "--benchmark_enable_random_interleaving"))
        args.push_back(interleave.data());
    args.push_back(nullptr);
    int bench_argc = int(args.size()) - 1;
    benchmark::Initialize(&bench_argc, args.data());
    if (benchmark::ReportUnrecognizedArguments(bench_argc, args.data()))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    MemoryComparison memory;
    if (options.memory) {
        memory = compare_peak_memory(workspace, std::min(options.repetitions, MEMORY_ROUNDS));
        if (memory.ok)
            std::printf("scan_memory: %.0f kB with scans, %.0f kB without\n", memory.scans_kb,
                        memory.plain_kb);
        else
            std::printf("scan_memory: a child process failed\n");
        const LedgerComparison ledger =
            compare_ledger_memory(workspace, std::min(options.repetitions, MEMORY_ROUNDS));
        memory.ledger_ok = ledger.ok;
        memory.listing_kb = ledger.listing_kb;
        memory.ledger_kb = ledger.ledger_kb;
        if (ledger.ok)
            std::printf("ledger_pdf: %.0f kB printing %d rows on %d pages, %.0f kB for the "
                        "listing alone; %.3f s per 1,000 rows\n",
                        ledger.ledger_kb, ledger.rows, ledger.pages, ledger.listing_kb,
                        ledger.seconds_per_1000_rows);
        else
            std::printf("ledger_pdf: a child process failed\n");
    }
    // Reported, not judged: a page costs what Tesseract costs, with nothing of the program's
    // own to compare it with. Only when asked, as it takes seconds per page.
    if (options.ocr_pages > 0) {
        const double seconds = seconds_per_ocr_page(options.ocr_pages);
        if (seconds >= 0)
            std::printf("ocr_page: %.2f s per A4 page at 300 dpi (median of %d, one thread)\n",
                        seconds, options.ocr_pages);
        else
            std::printf("ocr_page: a page could not be read\n");
    }
    QStringList ocr_lines;
    if (options.ocr_set != QLatin1String("none"))
        ocr_lines = report_ocr_quality(options.ocr_set == QLatin1String("quick"), options.ocr_keep);
    QStringList store_lines;
    if (options.snapshot_store)
        store_lines = measure_snapshot_store(workspace, std::min(options.repetitions, 3));
    if (!options.results.isEmpty() && !write_results(options.results, reporter.medians(), memory))
        std::fprintf(stderr, "cannot write %s\n", qPrintable(options.results));
    std::printf("\nAt %d records:\n", options.records);
    for (const QString& line : bench_lines(reporter.medians(), memory) + store_lines)
        std::printf("%s\n", qPrintable(line));
#ifdef KORVANE_BENCH_SERVER
    // Lines that could not be measured say so, never pass in silence.
    if (server && !server->lan()) {
        for (const HotPath& path : hot_paths())
            if (QByteArray(path.name).endsWith("_lan"))
                std::printf("BENCH %s skipped: the delaying proxy did not start: %s\n", path.name,
                            qPrintable(server->lan_problem()));
    }
#endif
    for (const QString& line : ocr_lines)
        std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
    benchmark::Shutdown();
    return 0;
}
