#include "gui/app/ProgramMain.h"

#include "core/import/TableImportCommand.h"
#include "core/platform/Clock.h"
#include "core/platform/CommandLine.h"
#include "core/platform/ProgramFolder.h"
#include "core/stores/StoreSnapshot.h"
#include "gui/app/Application.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace korvane {

namespace {

void print(std::FILE* stream, const QString& text) {
    std::fputs(text.toLocal8Bit().constData(), stream);
}

// korvane --import-table FILE: no window and no display, in the folder --folder names.
int import_table_from_command_line(int argc, char* argv[], const CommandLine& line) {
    QCoreApplication app(argc, argv);
    const QString caller = QDir::currentPath();
    const QString folder =
        program_folder(line.folder, QDir::homePath(), qEnvironmentVariable("XDG_DATA_HOME"));
    if (const Outcome prepared = prepare_program_folder(folder); !prepared) {
        print(stderr,
              QStringLiteral("korvane: 不能使用文件夹 %1：%2\n").arg(folder, prepared.problem()));
        return 1;
    }
    if (!QDir::setCurrent(folder)) {
        print(stderr, QStringLiteral("korvane: 不能使用文件夹 %1：%2\n")
                          .arg(folder, QString::fromLocal8Bit(std::strerror(errno))));
        return 1;
    }
    const TableImportRun run = run_table_import(line, caller, SystemClock().now());
    print(stdout, run.out);
    if (!run.err.isEmpty())
        print(stderr, QStringLiteral("korvane: %1\n").arg(run.err));
    return run.exit_code;
}

// korvane --snapshot-out DAY DIR, with no window: for a restore by hand.
int write_snapshot(const CommandLine& line) {
    const QString folder =
        program_folder(line.folder, QDir::homePath(), qEnvironmentVariable("XDG_DATA_HOME"));
    const QString target = QDir(line.snapshot_target).absolutePath();
    if (!QFileInfo(folder).isDir() || !QDir::setCurrent(folder)) {
        print(stderr, QStringLiteral("korvane: 文件夹 %1 不能使用\n").arg(folder));
        return 1;
    }
    QString written;
    if (const Outcome out = write_snapshot_out(line.snapshot_day, target, &written); !out) {
        print(stderr, QStringLiteral("korvane: %1\n").arg(out.problem()));
        return 1;
    }
    print(stdout, written + QLatin1Char('\n'));
    return 0;
}

} // namespace

int run_program(int argc, char* argv[]) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    // Help, version and a mistaken option are answered before Qt looks for a display, so
    // that they work in any terminal.
    const CommandLine early = parse_command_line(arguments, true);
    if (early.action == CommandLine::Action::Error) {
        print(stderr, QStringLiteral("korvane: %1\nTry 'korvane --help'.\n").arg(early.message));
        return 2;
    }
    if (early.action == CommandLine::Action::Help) {
        print(stdout, help_text());
        return 0;
    }
    if (early.action == CommandLine::Action::Version) {
        print(stdout, version_text());
        return 0;
    }
    if (early.action == CommandLine::Action::ImportTable)
        return import_table_from_command_line(argc, argv, early);
    if (early.action == CommandLine::Action::SnapshotOut)
        return write_snapshot(early);

    QApplication app(argc, argv);
    const CommandLine line = parse_command_line(app.arguments(), false);
    if (line.action == CommandLine::Action::Error) {
        print(stderr, QStringLiteral("korvane: %1\nTry 'korvane --help'.\n").arg(line.message));
        return 2;
    }
    QGuiApplication::setDesktopFileName(QStringLiteral("org.korvane.Korvane"));
    QApplication::setWindowIcon(QIcon::fromTheme(QStringLiteral("korvane")));

    ProductionServices services;
    const QString folder =
        program_folder(line.folder, QDir::homePath(), qEnvironmentVariable("XDG_DATA_HOME"));
    QString reason;
    // The stores, the snapshots and the settings are named relative to the working folder.
    if (const Outcome prepared = prepare_program_folder(folder); !prepared)
        reason = prepared.problem();
    else if (!QDir::setCurrent(folder))
        reason = QString::fromLocal8Bit(std::strerror(errno));
    if (!reason.isEmpty()) {
        services.message_box.show(nullptr,
                                  QStringLiteral("不能使用文件夹 %1：%2").arg(folder, reason),
                                  MB_ICONERROR, QString());
        return 1;
    }
    AppContext ctx(folder, services.services());
    ctx.read_scans_in_background = true;
    Application korvane(ctx);
    if (korvane.start())
        app.exec();
    korvane.finish();
    return 0;
}

} // namespace korvane
