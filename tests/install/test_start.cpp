#include "core/platform/CommandLine.h"
#include "core/platform/ProgramFolder.h"
#include "support/Folder.h"
#include "support/Mounts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <optional>

using namespace korvane;

// QTest table columns need a type known to Qt's meta-type system. The macro specialises a template
// in the global namespace, so it has to stand outside any namespace.
Q_DECLARE_METATYPE(CommandLine::Action)

// How the program starts: the folder it works in and what its command line asks for.
class TestStart : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void folder_chosen_data();
    void folder_chosen();
    void missing_folder_is_made_for_the_owner();
    void existing_folder_is_used_as_it_is();
    void a_file_in_the_way_is_refused();
    void folder_on_a_refusing_disk_data();
    void folder_on_a_refusing_disk();
    void command_line_data();
    void command_line();
    void help_names_the_folder();
};

// The rows fix the precedence: a named folder wins, then an absolute data home with "korvane"
// appended, then .local/share below the home folder. The data home "/srv/data/" must give
// "/srv/data/korvane", without a doubled slash.
void TestStart::folder_chosen_data() {
    QTest::addColumn<QString>("named");
    QTest::addColumn<QString>("xdg_data_home");
    QTest::addColumn<QString>("expected"); // "~" stands for the home folder, "." for the current
    QTest::newRow("usual") << ""
                           << ""
                           << "~/.local/share/korvane";
    QTest::newRow("data home set") << ""
                                   << "/srv/data/"
                                   << "/srv/data/korvane";
    QTest::newRow("relative data home ignored") << ""
                                                << "data"
                                                << "~/.local/share/korvane";
    // A named folder is taken whole: "korvane" is not appended, and the data home has no say
    // although it is set.
    QTest::newRow("named") << "/media/usb/register"
                           << "/srv/data"
                           << "/media/usb/register";
    // The expected path has lost "sub/..", so a relative name is made absolute and also cleaned.
    QTest::newRow("named relative") << "sub/../register"
                                    << ""
                                    << "./register";
}

void TestStart::folder_chosen() {
    QFETCH(QString, named);
    QFETCH(QString, xdg_data_home);
    QFETCH(QString, expected);
    test::Folder current;
    const QString home = QStringLiteral("/home/clerk");
    expected.replace(QLatin1Char('~'), home);
    // For "./register", mid(2) drops the first two characters and leaves "register", which is then
    // placed inside the folder held by current.
    if (expected.startsWith(QLatin1String("./")))
        expected = QDir(current.path()).filePath(expected.mid(2));
    QCOMPARE(program_folder(named, home, xdg_data_home), expected);
}

void TestStart::missing_folder_is_made_for_the_owner() {
    test::Folder home;
    const QString folder = home.path() + QStringLiteral("/.local/share/korvane");
    QVERIFY(prepare_program_folder(folder).ok());
    QVERIFY(QFileInfo(folder).isDir());
    // The mask covers the owner, user, group and other digits of QFile's permissions, so the
    // comparison also demands that group and others have no rights at all. Qt reports the running
    // user's rights separately, hence the User flags beside the Owner flags.
    QCOMPARE(QFileInfo(folder).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                           QFile::ExeOwner | QFile::ReadUser |
                                                           QFile::WriteUser | QFile::ExeUser);
    // The parents are ordinary folders others may pass through.
    QVERIFY(QFileInfo(home.path() + QStringLiteral("/.local/share")).permissions() &
            QFile::ExeOther);
    QVERIFY(prepare_program_folder(folder).ok()); // the second start finds it
}

void TestStart::existing_folder_is_used_as_it_is() {
    test::Folder home;
    const QString folder = home.path() + QStringLiteral("/korvane");
    QVERIFY(QDir().mkpath(folder));
    // Group rights are added on purpose: a new folder gets none, so tightening an existing one to
    // the owner's rights would show up in the comparison below.
    const auto open_to_group = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                               QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                               QFile::ReadGroup | QFile::ExeGroup;
    QVERIFY(QFile::setPermissions(folder, open_to_group));
    QFile register_file(folder + QStringLiteral("/xdgj.zfq"));
    QVERIFY(register_file.open(QIODevice::WriteOnly));
    register_file.write("the user's register");
    register_file.close();

    QVERIFY(prepare_program_folder(folder).ok());
    QCOMPARE(QFileInfo(folder).permissions() & 0x7777, open_to_group);
    // Hidden entries are listed too, so a leftover probe or marker file starting with a dot would
    // fail the test.
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("xdgj.zfq")});
    QVERIFY(register_file.open(QIODevice::ReadOnly));
    QCOMPARE(register_file.readAll(), QByteArray("the user's register"));
}

void TestStart::a_file_in_the_way_is_refused() {
    test::Folder home;
    QFile in_the_way(home.path() + QStringLiteral("/korvane"));
    QVERIFY(in_the_way.open(QIODevice::WriteOnly));
    in_the_way.close();
    // Two obstacles are tried: the wanted folder is itself a file, and a parent of the wanted
    // folder is a file.
    for (const QString& folder : {in_the_way.fileName(), in_the_way.fileName() + "/inside"}) {
        const Outcome prepared = prepare_program_folder(folder);
        QVERIFY(!prepared);
        QVERIFY(!prepared.problem().isEmpty());
    }
    // Refusal must not clear the way by removing or replacing the user's file.
    QVERIFY(QFileInfo(in_the_way.fileName()).isFile());
}

void TestStart::folder_on_a_refusing_disk_data() {
    QTest::addColumn<bool>("full");
    QTest::newRow("full disk") << true;
    QTest::newRow("read-only disk") << false;
}

// The data folder on a disk that takes nothing more: the start is refused in the system's
// words and nothing is left half made.
void TestStart::folder_on_a_refusing_disk() {
    QFETCH(bool, full);
    test::Folder home;
    const QString data = home.path() + QStringLiteral("/share");
    QVERIFY(QDir().mkpath(data));
    // At most one of these is filled per row. Both are declared after home, so they are destroyed
    // before it and their cleanup still finds the folder in place.
    std::optional<test::FullDisk> disk;
    std::optional<test::ReadOnlyFolder> read_only;
    if (full) {
        disk.emplace(data);
        if (!disk->mounted())
            QSKIP(qPrintable(disk->error()));
        QVERIFY(disk->fill_files());
    } else {
        read_only.emplace(data);
        if (!read_only->mounted())
            QSKIP(qPrintable(read_only->error()));
        QVERIFY2(read_only->make_read_only(), qPrintable(read_only->error()));
    }
    const Outcome prepared = prepare_program_folder(data + QStringLiteral("/korvane/folder"));
    QVERIFY(!prepared);
    // The fragments fit the usual English texts "No space left on device" and "Read-only file
    // system", so the check presumes untranslated system messages.
    QVERIFY2(
        prepared.problem().contains(full ? QStringLiteral("space") : QStringLiteral("Read-only")),
        qPrintable(prepared.problem()));
    // Two levels were missing, "korvane" and "folder" inside it. Checking the upper one shows that
    // no part of the chain stays behind.
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/korvane")));
    if (full)
        disk->make_room();
}

void TestStart::command_line_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("qt_options_left");
    QTest::addColumn<CommandLine::Action>("action");
    QTest::addColumn<QString>("folder");
    using A = CommandLine::Action;
    QTest::newRow("nothing") << QStringList{} << false << A::Run << "";
    QTest::newRow("help") << QStringList{"--help"} << false << A::Help << "";
    QTest::newRow("-h after a bad word") << QStringList{"junk", "-h"} << false << A::Error << "";
    QTest::newRow("-h among Qt's options")
        << QStringList{"-platform", "xcb", "-h"} << true << A::Help << "";
    QTest::newRow("version") << QStringList{"--version"} << false << A::Version << "";
    QTest::newRow("-v") << QStringList{"--folder", "x", "-v"} << false << A::Version << "x";
    QTest::newRow("folder") << QStringList{"--folder", "/tmp/k"} << false << A::Run << "/tmp/k";
    QTest::newRow("folder=") << QStringList{"--folder=k 1"} << false << A::Run << "k 1";
    QTest::newRow("folder without name") << QStringList{"--folder"} << true << A::Error << "";
    QTest::newRow("folder= empty") << QStringList{"--folder="} << false << A::Error << "";
    QTest::newRow("unknown") << QStringList{"--hepl"} << false << A::Error << "";
    QTest::newRow("snapshot out") << QStringList{"--folder", "d", "--snapshot-out", "20261213",
                                                 "/tmp/day"}
                                  << true << A::SnapshotOut << "d";
    QTest::newRow("snapshot out without its folder")
        << QStringList{"--snapshot-out", "20261213"} << true << A::Error << "";
    QTest::newRow("Qt's option before Qt")
        << QStringList{"-style", "fusion"} << true << A::Run << "";
    QTest::newRow("Qt's options, two dashes, =")
        << QStringList{"--platform", "offscreen", "-style=fusion", "-reverse", "--folder", "d"}
        << true << A::Run << "d";
    QTest::newRow("unknown before Qt") << QStringList{"--bogus"} << true << A::Error << "";
    QTest::newRow("a word before Qt") << QStringList{"junk"} << true << A::Error << "";
    QTest::newRow("a flag of Qt's with a value")
        << QStringList{"-reverse=1"} << true << A::Error << "";
    QTest::newRow("Qt's option without its value")
        << QStringList{"-platform"} << true << A::Error << "";
    QTest::newRow("-h after an unknown option before Qt")
        << QStringList{"--bogus", "-h"} << true << A::Error << "";
}

void TestStart::command_line() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, qt_options_left);
    QFETCH(CommandLine::Action, action);
    QFETCH(QString, folder);
    arguments.prepend(QStringLiteral("korvane"));
    const CommandLine line = parse_command_line(arguments, qt_options_left);
    QCOMPARE(line.action, action);
    QCOMPARE(line.folder, folder);
    QCOMPARE(line.message.isEmpty(), action != CommandLine::Action::Error);
    if (action == CommandLine::Action::SnapshotOut) {
        QCOMPARE(line.snapshot_day, QStringLiteral("20261213"));
        QCOMPARE(line.snapshot_target, QStringLiteral("/tmp/day"));
    }
}

void TestStart::help_names_the_folder() {
    QVERIFY(version_text().startsWith(QStringLiteral("korvane ")));
    const QString help = help_text();
    for (const char* part : {"--folder", "--snapshot-out", "--help", "--version",
                             "~/.local/share/korvane", "peizi.ini", "korvane(1)"})
        QVERIFY2(help.contains(QLatin1String(part)), part);
}

// No widgets are used, so a core application is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestStart)
#include "test_start.moc"
