#pragma once

#include <QDateTime>
#include <QString>

namespace korvane {

struct CommandLine;

// What `korvane --import-table FILE` prints and ends with.
struct TableImportRun {
    int exit_code = 1; // 0 imported (or would, with --dry-run), 1 nothing could be
    QString out;       // the report
    QString err;       // why nothing was imported
};

// The command-line import, in the program's folder (the current directory): takes the
// folder's lock as the program does (a running program is not written under), opens the
// register (the server's when "peizi.ini" names one; its password from ~/.pgpass, never
// asked), reads and plans the file (a relative name taken from `caller_folder`), prints the
// report and, unless it is a dry run, imports in one write after keeping the register as it
// was. The choices remembered from the window's imports are used, not changed.
TableImportRun run_table_import(const CommandLine& line, const QString& caller_folder,
                                const QDateTime& now);

} // namespace korvane
