#pragma once

#include <QString>
#include <QStringList>

namespace korvane {

// What the command line asks for. The program takes few options of its own; Qt's options
// (-platform, -style, ...) are taken out by the application object.
struct CommandLine {
    enum class Action { Run, Help, Version, Error, ImportTable, SnapshotOut };
    Action action = Action::Run;
    QString folder; // --folder DIR: the folder to work in; empty for the usual one
    // --snapshot-out DAY DIR: write the day's snapshot into DIR as the plain pair, then end.
    QString snapshot_day;
    QString snapshot_target;
    QString message; // Error: what is wrong with the command line
    // ImportTable (--import-table FILE): the spreadsheet to bring into the register, with no
    // window; --sheet NAME takes one sheet only, --dry-run only reports, --import-duplicates
    // also imports the rows whose 文号 the register has already.
    QString import_table;
    QString sheet;
    bool dry_run = false;
    bool import_duplicates = false;
};

// Reads the arguments (the program's name first). With qt_options_left, Qt's own options
// (with their values) are passed over, because Qt has not yet taken them out, and every
// other option or word is an error already, before anything needs a display; without it,
// whatever the program does not know is an error.
CommandLine parse_command_line(const QStringList& arguments, bool qt_options_left);

// The texts of --version and --help.
QString version_text();
QString help_text();

} // namespace korvane
