#include "core/platform/CommandLine.h"

#include <optional>

namespace korvane {

namespace {

CommandLine error(const QString& message) {
    CommandLine line;
    line.action = CommandLine::Action::Error;
    line.message = message;
    return line;
}

// The options that Qt's application object takes out of the command line itself (those of
// QGuiApplication, QApplication and the X11 platform), with or without a value after them,
// each also written with two dashes. Known here, every other option can be refused before
// the application object is made, which needs a display.
const QStringList& qt_options_with_value() {
    static const QStringList options = {
        QStringLiteral("platform"),
        QStringLiteral("platformpluginpath"),
        QStringLiteral("platformtheme"),
        QStringLiteral("plugin"),
        QStringLiteral("qwindowgeometry"),
        QStringLiteral("qwindowicon"),
        QStringLiteral("qwindowtitle"),
        QStringLiteral("session"),
        QStringLiteral("style"),
        QStringLiteral("stylesheet"),
        QStringLiteral("display"),
        QStringLiteral("geometry"),
        QStringLiteral("title"),
        QStringLiteral("name"),
        QStringLiteral("visual"),
        QStringLiteral("im"),
        QStringLiteral("inputstyle"),
        QStringLiteral("font"),
        QStringLiteral("fn"),
        QStringLiteral("bg"),
        QStringLiteral("background"),
        QStringLiteral("fg"),
        QStringLiteral("foreground"),
        QStringLiteral("btn"),
        QStringLiteral("button"),
        QStringLiteral("ncols"),
        QStringLiteral("dialogs"),
        QStringLiteral("qmljsdebugger"),
    };
    return options;
}

const QStringList& qt_flags() {
    static const QStringList flags = {
        QStringLiteral("reverse"), QStringLiteral("widgetcount"), QStringLiteral("sync"),
        QStringLiteral("nograb"),  QStringLiteral("dograb"),      QStringLiteral("testability"),
        QStringLiteral("cmap"),
    };
    return flags;
}

// The option's name without its dashes and any "=value"; empty for a word that is no option.
QString option_name(const QString& argument, bool* has_value) {
    *has_value = false;
    if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2)
        return QString();
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) {
        *has_value = true;
        name.truncate(equals);
    }
    return name;
}

// The value of an option given as "--name VALUE" or "--name=VALUE" at arguments[i] (i moves
// past a separate value); none when arguments[i] is another argument. An empty value means the
// option came without one.
std::optional<QString> option_value(const QStringList& arguments, qsizetype& i,
                                    const char* option) {
    const QString name = QString::fromLatin1(option);
    const QString& argument = arguments[i];
    if (argument == name) {
        if (i + 1 >= arguments.size())
            return QString();
        return arguments[++i];
    }
    if (argument.startsWith(name + QLatin1Char('=')))
        return argument.mid(name.size() + 1);
    return std::nullopt;
}

} // namespace

CommandLine parse_command_line(const QStringList& arguments, bool qt_options_left) {
    CommandLine line;
    const QString folder_option = QStringLiteral("--folder");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            line.action = CommandLine::Action::Help;
            return line; // asked for help, the rest does not matter
        }
        if (argument == QLatin1String("-v") || argument == QLatin1String("--version")) {
            line.action = CommandLine::Action::Version;
            return line;
        }
        if (const std::optional<QString> value = option_value(arguments, i, "--import-table")) {
            if (value->isEmpty())
                return error(QStringLiteral("--import-table needs the name of a file"));
            line.import_table = *value;
            continue;
        }
        if (const std::optional<QString> value = option_value(arguments, i, "--sheet")) {
            if (value->isEmpty())
                return error(QStringLiteral("--sheet needs the name of a sheet"));
            line.sheet = *value;
            continue;
        }
        if (argument == QLatin1String("--dry-run")) {
            line.dry_run = true;
            continue;
        }
        if (argument == QLatin1String("--import-duplicates")) {
            line.import_duplicates = true;
            continue;
        }
        if (argument == QLatin1String("--snapshot-out")) {
            if (i + 2 >= arguments.size() || arguments[i + 1].isEmpty() ||
                arguments[i + 2].isEmpty())
                return error(QStringLiteral("--snapshot-out needs a day and a folder"));
            line.action = CommandLine::Action::SnapshotOut;
            line.snapshot_day = arguments[++i];
            line.snapshot_target = arguments[++i];
            continue;
        }
        if (argument == folder_option) {
            if (i + 1 >= arguments.size() || arguments[i + 1].isEmpty())
                return error(QStringLiteral("--folder needs the name of a folder"));
            line.folder = arguments[++i];
        } else if (argument.startsWith(folder_option + QLatin1Char('='))) {
            line.folder = argument.mid(folder_option.size() + 1);
            if (line.folder.isEmpty())
                return error(QStringLiteral("--folder needs the name of a folder"));
        } else if (!qt_options_left) {
            return error(QStringLiteral("unknown argument: %1").arg(argument));
        } else {
            bool has_value = false;
            const QString name = option_name(argument, &has_value);
            if (qt_options_with_value().contains(name)) {
                if (!has_value && ++i >= arguments.size())
                    return error(QStringLiteral("%1 needs a value").arg(argument));
            } else if (has_value || !qt_flags().contains(name)) {
                return error(QStringLiteral("unknown argument: %1").arg(argument));
            }
        }
    }
    if (line.import_table.isEmpty() &&
        (!line.sheet.isEmpty() || line.dry_run || line.import_duplicates))
        return error(
            QStringLiteral("--sheet, --dry-run and --import-duplicates go with --import-table"));
    if (!line.import_table.isEmpty() && line.action == CommandLine::Action::SnapshotOut)
        return error(QStringLiteral("--import-table and --snapshot-out go one at a time"));
    if (!line.import_table.isEmpty())
        line.action = CommandLine::Action::ImportTable;
    return line;
}

QString version_text() {
    // KORVANE_VERSION must be a string literal, since it is joined to its neighbours at compile
    // time.
    return QStringLiteral("korvane " KORVANE_VERSION "\n");
}

QString help_text() {
    return QStringLiteral(
        "Usage: korvane [--folder DIR]\n"
        "       korvane [--folder DIR] --import-table FILE [--sheet NAME] [--dry-run]\n"
        "               [--import-duplicates]\n"
        "       korvane [--folder DIR] --snapshot-out DAY DIR\n"
        "机关单位Korvane: the register of the official documents an office receives and sends.\n"
        "\n"
        "Options:\n"
        "  --folder DIR   work in DIR instead of the usual folder (created when missing)\n"
        "  --import-table FILE  bring the documents of a spreadsheet register (.xlsx, .xls,\n"
        "                 .csv) into the register without a window, print the report and\n"
        "                 end: 0 when it imported (or, with --dry-run, would import), 1 when\n"
        "                 nothing could be, 2 on a mistaken command line\n"
        "  --sheet NAME   with --import-table: only the sheet NAME (all sheets otherwise)\n"
        "  --dry-run      with --import-table: print the report, change nothing\n"
        "  --import-duplicates  with --import-table: also rows whose 文号 is in the register\n"
        "  --snapshot-out DAY TARGET\n"
        "                 write the daily snapshot of DAY (20261213 or 2026年12月13日) into the\n"
        "                 folder TARGET as the two files xdgj.zfq and xdgj.edt, and end\n"
        "  -h, --help     show this text and end\n"
        "  -v, --version  show the version and end\n"
        "\n"
        "The program keeps the register, its daily snapshots and its settings file peizi.ini\n"
        "in its folder, $XDG_DATA_HOME/korvane, usually ~/.local/share/korvane; it is created\n"
        "at the first start. See korvane(1).\n");
}

} // namespace korvane
