/*
 * Exercises IniFile on files inside temporary directories, which are removed when each test ends.
 * The tests write entries and read them back through the same object, look at the raw file text,
 * and check what callers get when the file is missing or cannot be created. Reads take a section,
 * a key and a default, and writes report success as a bool.
 */
#include "core/platform/IniFile.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;

// The settings file: missing entries, numbers, and writes that cannot be made.
class TestIniFile : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void missing_file_gives_defaults();
    void written_entries_read_back();
    void read_int_data();
    void read_int();
    void unwritable_file_is_not_an_error();
};

void TestIniFile::missing_file_gives_defaults() {
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("peizi.ini")));
    QCOMPARE(ini.read(QStringLiteral("窗口z"), QStringLiteral("窗口.z"), QStringLiteral("50")),
             QStringLiteral("50"));
    QCOMPARE(ini.read_int(QStringLiteral("窗口k"), QStringLiteral("窗口.k"), 794), 794);
    // Reading must not create the file as a side effect.
    QVERIFY(!QFile::exists(ini.path()));
}

void TestIniFile::written_entries_read_back() {
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("peizi.ini")));
    QVERIFY(ini.write_int(QStringLiteral("窗口z"), QStringLiteral("窗口.z"), -12));
    QVERIFY(
        ini.write(QStringLiteral("软盘"), QStringLiteral("软盘.路径"), QStringLiteral("/mnt/a")));
    // Writes the first entry again after another section has been added, so the new value must
    // replace the old one in place.
    QVERIFY(ini.write_int(QStringLiteral("窗口z"), QStringLiteral("窗口.z"), 30));
    QCOMPARE(ini.read_int(QStringLiteral("窗口z"), QStringLiteral("窗口.z"), 50), 30);
    QCOMPARE(ini.read(QStringLiteral("软盘"), QStringLiteral("软盘.路径"), QString()),
             QStringLiteral("/mnt/a"));
    QFile file(ini.path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    QVERIFY(text.contains(QStringLiteral("[窗口z]")));
    QVERIFY(text.contains(QStringLiteral("窗口.z")));
    // A second occurrence would mean the rewrite appended a duplicate key. The section name has no
    // dot, so it does not add to the count.
    QCOMPARE(text.count(QStringLiteral("窗口.z")), 1);
}

void TestIniFile::read_int_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "794" << 794;
    QTest::newRow("negative") << "-12" << -12;
    // Fractions are cut, not rounded or floored: 12.9 gives 12 and -12.9 gives -12.
    QTest::newRow("fraction toward zero") << "12.9" << 12;
    QTest::newRow("negative fraction toward zero") << "-12.9" << -12;
    QTest::newRow("not a number") << "abc" << 0;
    QTest::newRow("empty") << "" << 0;
}

void TestIniFile::read_int() {
    QFETCH(QString, text);
    QFETCH(int, value);
    QTemporaryDir dir;
    IniFile ini(dir.filePath(QStringLiteral("peizi.ini")));
    QVERIFY(ini.write(QStringLiteral("窗口g"), QStringLiteral("窗口.g"), text));
    // The default 581 applies only when the entry is missing. Here it exists, so "abc" and empty
    // text must give 0, not 581.
    QCOMPARE(ini.read_int(QStringLiteral("窗口g"), QStringLiteral("窗口.g"), 581), value);
}

void TestIniFile::unwritable_file_is_not_an_error() {
    // A folder that cannot hold the file (here: a plain file in its place) stops every write,
    // whatever the rights of the user running the test.
    QTemporaryDir dir;
    QFile blocker(dir.filePath(QStringLiteral("folder")));
    // Opening for writing creates the plain file that occupies the folder's name.
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    IniFile ini(dir.filePath(QStringLiteral("folder/peizi.ini")));
    QVERIFY(!ini.write_int(QStringLiteral("窗口d"), QStringLiteral("窗口.d"), 90));
    // The failed write leaves no trace: the read returns the default 50, not the 90 that was
    // refused.
    QCOMPARE(ini.read_int(QStringLiteral("窗口d"), QStringLiteral("窗口.d"), 50), 50);
}

QTEST_GUILESS_MAIN(TestIniFile)
#include "test_values_ini_file.moc"
