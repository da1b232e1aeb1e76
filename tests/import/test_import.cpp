#include "core/engine/RecordDatabase.h"
#include "core/import/TableDates.h"
#include "core/platform/IniFile.h"
#include "core/stores/RegisterServer.h"
#include "core/stores/Stores.h"
#include "shared_register/ServerFixture.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString LONG_TITLE = QStringLiteral(
    "关于进一步加强和改进全县机关单位公文处理工作规范化制度化建设的实施意见的补充通知");

struct Run {
    int code = -1;
    QString out, err;
};

// The program as a clerk runs it from a terminal, in the test's program folder.
Run run_program(const QStringList& arguments) {
    QProcess process;
    process.setProgram(QStringLiteral(KORVANE_PROGRAM));
    process.setArguments(QStringList{QStringLiteral("--folder"), QDir::currentPath()} + arguments);
    process.start();
    Run run;
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return run;
    run.code = process.exitCode();
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// A record read back as "field=value" texts, dates as yyyy-MM-dd, empty fields left out.
QStringList record_fields(RecordDatabase& db, int record_no) {
    db.go_to_record(record_no);
    QStringList fields;
    for (int field : {reg::TITLE, reg::NUMBER, reg::ADDRESSEE, reg::ISSUER, reg::ISSUE_DATE,
                      reg::RECEIPT_NO, reg::RECEIPT_DATE, reg::ARCHIVE_CODE, reg::REMARKS}) {
        QString value;
        if (field == reg::ISSUE_DATE || field == reg::RECEIPT_DATE) {
            const QDateTime date = db.read_date(field);
            value = date.isValid() ? date.toString(QStringLiteral("yyyy-MM-dd")) : QString();
        } else {
            value = db.read_text(field);
        }
        if (!value.isEmpty())
            fields.append(QStringLiteral("%1=%2").arg(field).arg(value));
    }
    return fields;
}

QStringList kept_folders() {
    return QDir::current().entryList({QStringLiteral("* 恢复前 *")}, QDir::Dirs);
}

const QString EXISTING = QStringLiteral("既有〔2020〕1号");

// The register the clerk already has: one document, whose 文号 the workbook repeats.
bool write_existing_register() {
    return RegisterBuilder()
        .add(register_record(
            {{reg::TITLE, QStringLiteral("已在登记簿中的文件")}, {reg::NUMBER, EXISTING}}))
        .write();
}

// The documents register.xlsx brings into that register, field by field (numbers as in
// reg::), in sheet order.
QList<QStringList> register_xlsx_documents() {
    return {
        {"1=关于做好2023年元旦春节期间有关工作的通知", "2=市政发〔2023〕1号", "5=市人民政府",
         "12=1", "13=2023-01-05", "15=转各乡镇"},
        // The title is cut at its 70 bytes, and the report says what went.
        {"1=" + LONG_TITLE.left(35), "2=市财发〔2023〕8号", "5=市财政局", "12=2", "13=2023-02-06"},
        // A line break in a cell is a blank in the one-line field.
        {"1=关于印发 2023年工作要点的通知", "2=县委办发〔2023〕3号", "5=县委办公室", "12=3",
         "13=2023-03-07"},
        {"1=关于开展教育督导的通知", "2=市教发〔2023〕12号", "5=市教育局", "12=4", "13=2023-04-10"},
        // 45046 in the 1900 system.
        {"1=关于做好疾病预防的通知", "2=市卫发〔2023〕5号", "5=市卫健委", "12=5", "13=2023-04-30"},
        // The formula's saved result, not what evaluating it would give ("10号").
        {"1=关于公式的通知", "2=县政发〔2023〕9号", "5=县档案局", "12=8", "13=2023-07-08"},
        {"1=关于加强安全生产工作的意见", "2=省政发〔2024〕2号", "3=各县人民政府", "5=省人民政府",
         "6=2024-02-28", "12=收2024-001", "13=2024-03-05", "14=WS2024-1"},
        // A formula saved without a result leaves 发文时 empty.
        {"1=关于下达资金的通知", "2=省财发〔2024〕6号", "3=县财政局", "5=省财政厅", "12=收2024-002",
         "13=2024-03-15", "15=急件"},
    };
}

QList<QStringList> csv_documents() {
    return {
        {"1=关于做好低保工作的通知", "2=市民发〔2024〕1号", "3=各县民政局", "5=市民政局", "12=101",
         "13=2024-04-01", "15=普通"},
        {"1=关于发放补贴, 即日执行的通知", "2=市人社发〔2024〕2号", "5=市人社局", "12=102",
         "13=2024-04-10"},
        {"1=关于\"安全月\"活动的通知", "2=市建发〔2024〕3号", "5=市住建局", "12=103",
         "13=2024-04-15"},
    };
}

} // namespace

Q_DECLARE_METATYPE(QList<QStringList>)

class TestImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void dates_data();
    void dates();
    void imports_each_table_data();
    void imports_each_table();
    void report_tells_every_row();
    void one_sheet_and_duplicates();
    void dry_run_changes_nothing();
    void bad_command_lines_data();
    void bad_command_lines();
    void bad_inputs_leave_the_register_data();
    void bad_inputs_leave_the_register();
    void imports_into_the_server();

private:
    QString table(const QString& name) const { return m_tables.filePath(name); }

    QTemporaryDir m_tables;
    std::unique_ptr<ProgramFolder> m_folder;
};

void TestImport::initTestCase() {
    QVERIFY(m_tables.isValid());
    QProcess make;
    make.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAKE_TABLES), m_tables.path()});
    QVERIFY(make.waitForFinished(120000));
    QVERIFY2(make.exitCode() == 0, make.readAllStandardError().constData());
}

void TestImport::init() {
    m_folder = std::make_unique<ProgramFolder>();
    QVERIFY(write_existing_register());
}

void TestImport::cleanup() {
    m_folder.reset();
}

void TestImport::dates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("date");
    QTest::newRow("dots") << "2024.3.5"
                          << "2024-03-05";
    QTest::newRow("年月日") << "2024年3月5日"
                            << "2024-03-05";
    QTest::newRow("eight digits") << "20240305"
                                  << "2024-03-05";
    QTest::newRow("dashes") << "2024-03-05"
                            << "2024-03-05";
    QTest::newRow("slashes") << "2024/3/5"
                             << "2024-03-05";
    QTest::newRow("full-width") << "２０２４．３．５"
                                << "2024-03-05";
    QTest::newRow("with a time") << "2024-3-5 10:30"
                                 << "2024-03-05 10:30";
    QTest::newRow("no such day") << "2024年2月30日"
                                 << "";
    QTest::newRow("not a date") << "三月五日"
                                << "";
}

void TestImport::dates() {
    QFETCH(QString, text);
    QFETCH(QString, date);
    const QDateTime read = date_of_text(text);
    const QString shown = !read.isValid() ? QString()
                          : read.time() == QTime(0, 0)
                              ? read.toString(QStringLiteral("yyyy-MM-dd"))
                              : read.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    QCOMPARE(shown, date);
    // Serial numbers in both systems: Lotus's 29 February 1900 is day 60 and no date.
    QCOMPARE(serial_to_date(45356, false).date(), QDate(2024, 3, 5));
    QCOMPARE(serial_to_date(43894, true).date(), QDate(2024, 3, 5));
    QCOMPARE(serial_to_date(59, false).date(), QDate(1900, 2, 28));
    QVERIFY(!serial_to_date(60, false).isValid());
    QCOMPARE(serial_to_date(61, false).date(), QDate(1900, 3, 1));
    QCOMPARE(serial_to_date(45356.5, false).time(), QTime(12, 0));
    QCOMPARE(date_of_number(20240305, false).date(), QDate(2024, 3, 5));
}

void TestImport::imports_each_table_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QList<QStringList>>("documents");
    QTest::newRow("xlsx, two sheets") << "register.xlsx" << register_xlsx_documents();
    QTest::newRow("xlsx as WPS writes it, 1904 dates")
        << "wps.xlsx"
        << QList<QStringList>{{"1=关于春耕生产的通知", "2=市政发〔2024〕3号", "3=各乡镇",
                               "5=市人民政府", "12=001", "13=2024-03-05", "14=A-1", "15=无"},
                              {"1=关于种子供应的通知", "2=市农发〔2024〕4号", "5=市农业局",
                               "12=002", "13=2024-03-05"}};
    QTest::newRow("xls") << "register.xls"
                         << QList<QStringList>{{"1=关于印发防汛预案的通知", "2=县政发〔2022〕15号",
                                                "3=各乡镇人民政府", "5=县人民政府", "6=2022-06-01",
                                                "14=2022-永久-15"},
                                               {"1=关于秋季征兵的通知", "2=县政发〔2022〕16号",
                                                "5=县人民政府", "6=2022-07-02"}};
    for (const char* csv : {"utf8bom.csv", "utf8.csv", "gbk.csv", "utf16.csv", "mixed.csv"})
        QTest::newRow(csv) << csv << csv_documents();
    QTest::newRow("the last row of a sheet")
        << "lastrow.xlsx" << QList<QStringList>{{"1=最后一行的文件", "2=末行〔2024〕1号"}};
}

void TestImport::imports_each_table() {
    QFETCH(QString, file);
    QFETCH(QList<QStringList>, documents);
    const Run run = run_program({QStringLiteral("--import-table"), table(file)});
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
    QVERIFY(run.out.contains(QStringLiteral("已导入 %1 行").arg(documents.size())));

    RecordDatabase& db = m_folder->db;
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(db.record_count(), 1 + documents.size());
    for (int i = 0; i < documents.size(); ++i)
        QCOMPARE(record_fields(db, 2 + i), documents[i]);
    // The register as it was is kept first, as a restore keeps it.
    const QStringList kept = kept_folders();
    QCOMPARE(kept.size(), 1);
    RecordDatabase before;
    QVERIFY(before.open_database(QDir(kept.first()).filePath(QStringLiteral("xdgj.zfq"))));
    QCOMPARE(before.record_count(), 1);
}

void TestImport::report_tells_every_row() {
    const Run run = run_program({QStringLiteral("--import-table"), table("register.xlsx")});
    QCOMPARE(run.code, 0);
    for (const QString& line : {
             QStringLiteral(
                 "工作表“2023年”：标题在第2行；收发号←序号，收发时←收文日期，发文人←来文单位，"
                 "文号←文号，文名←标题，bz←备注；不导入：份数，密级，办理情况"),
             QStringLiteral("读出 12 行，将导入 8 行，跳过 2 行，截短 1 处，重号 2 行（不导入）"),
             QStringLiteral("工作表“2023年”第8行：重复的标题行"),
             QStringLiteral("工作表“2023年”第10行：空行（只有编号）"),
             QStringLiteral("工作表“2023年”第4行 文名（最多70个字节）：截去“的补充通知”"),
             QStringLiteral("工作表“2023年”第9行 文号“市政发〔2023〕1号”"),
             QStringLiteral("工作表“2023年”第12行 文号“既有〔2020〕1号”"),
             QStringLiteral("工作表“2023年”第12行 收发时：“2023年13月1日”"),
             QStringLiteral("1个公式单元格没有保存计算结果，按空白导入（公式不会被计算）"),
             QStringLiteral("隐藏的工作表（1个）没有读取"),
         })
        QVERIFY2(run.out.contains(line), qPrintable(line + QStringLiteral("\n") + run.out));
}

void TestImport::one_sheet_and_duplicates() {
    Run run = run_program({QStringLiteral("--import-table"), table("register.xlsx"),
                           QStringLiteral("--sheet"), QStringLiteral("2024年")});
    QCOMPARE(run.code, 0);
    RecordDatabase& db = m_folder->db;
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(db.record_count(), 3);
    QCOMPARE(record_fields(db, 2), register_xlsx_documents()[6]);
    db.close_all_databases();

    // Chosen so, the rows whose 文号 the register has are imported too.
    run = run_program({QStringLiteral("--import-table"), table("register.xlsx"),
                       QStringLiteral("--sheet=2023年"), QStringLiteral("--import-duplicates")});
    QCOMPARE(run.code, 0);
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(db.record_count(), 3 + 8);
    QCOMPARE(record_fields(db, 11)[1], QStringLiteral("2=") + EXISTING);

    // Brought in once more without that choice, every row is a duplicate: nothing to import.
    db.close_all_databases();
    run = run_program({QStringLiteral("--import-table"), table("register.xlsx"),
                       QStringLiteral("--sheet"), QStringLiteral("2024年")});
    QCOMPARE(run.code, 1);
    QVERIFY(run.err.contains(QStringLiteral("没有可以导入的行")));
}

void TestImport::dry_run_changes_nothing() {
    const Run run = run_program(
        {QStringLiteral("--import-table"), table("register.xlsx"), QStringLiteral("--dry-run")});
    QCOMPARE(run.code, 0);
    QVERIFY(run.out.contains(QStringLiteral("将导入 8 行")));
    QVERIFY(run.out.contains(QStringLiteral("试运行：登记簿没有改动")));
    QVERIFY(kept_folders().isEmpty());
    RecordDatabase& db = m_folder->db;
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(db.record_count(), 1);
}

void TestImport::bad_command_lines_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::newRow("no file") << QStringList{"--import-table"} << 2;
    QTest::newRow("sheet alone") << QStringList{"--sheet", "2023年"} << 2;
    QTest::newRow("dry run alone") << QStringList{"--dry-run"} << 2;
    QTest::newRow("unknown option") << QStringList{"--import-table", "x.xlsx", "--everything"} << 2;
    QTest::newRow("no such sheet")
        << QStringList{"--import-table", "@register.xlsx", "--sheet", "2025年"} << 1;
    QTest::newRow("no such file") << QStringList{"--import-table", "nowhere.xlsx"} << 1;
}

void TestImport::bad_command_lines() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    for (QString& argument : arguments)
        if (argument.startsWith(QLatin1Char('@')))
            argument = table(argument.mid(1));
    const Run run = run_program(arguments);
    QCOMPARE(run.code, code);
    QVERIFY(!run.err.isEmpty());
    QVERIFY(kept_folders().isEmpty());
}

void TestImport::bad_inputs_leave_the_register_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("message");
    const QString not_a_table = QStringLiteral("不是 Excel 或 WPS 表格");
    QTest::newRow("a picture named .xlsx") << "picture.xlsx" << not_a_table;
    QTest::newRow("a PDF named .csv") << "binary.csv" << not_a_table;
    QTest::newRow("a zip that is no workbook") << "document.xlsx" << not_a_table;
    QTest::newRow("an empty file") << "empty.csv" << QStringLiteral("找不到标题行");
    QTest::newRow("headings only") << "headings_only.xlsx" << QStringLiteral("没有可以导入的行");
    QTest::newRow("password-protected") << "protected.xlsx" << QStringLiteral("设有打开密码");
    QTest::newRow("zip bomb") << "bomb.xlsx" << QStringLiteral("解压后的内容超过");
    QTest::newRow("1,048,576 rows") << "million.xlsx" << QStringLiteral("有内容的行超过 200000 行");
}

void TestImport::bad_inputs_leave_the_register() {
    QFETCH(QString, file);
    QFETCH(QString, message);
    const Run run = run_program({QStringLiteral("--import-table"), table(file)});
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY(kept_folders().isEmpty());
    RecordDatabase& db = m_folder->db;
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    QCOMPARE(db.record_count(), 1);
}

void TestImport::imports_into_the_server() {
    ServerFixture fixture;
    if (const Outcome started = fixture.start(); !started)
        QSKIP(qPrintable(started.problem()));
    QVERIFY(fixture.fresh_database(QStringLiteral("office")));
    const QString setting = fixture.server.connection_string(QStringLiteral("office"));
    QVERIFY(IniFile(QStringLiteral("peizi.ini"))
                .write(QStringLiteral("登记簿"), QStringLiteral("登记簿.服务器"), setting));
    const Run run = run_program({QStringLiteral("--import-table"), table("register.xlsx")});
    QVERIFY2(run.code == 0, qPrintable(run.out + run.err));

    const ServerConnected connected = connect_register_server(
        setting, [](const QString&) -> std::optional<QString> { return std::nullopt; });
    QVERIFY2(connected.ok(), qPrintable(connected.problem()));
    RecordDatabase db;
    QVERIFY(open_register(db, connected.server.get()));
    // The server's register was empty: the row whose 文号 the local pair has is no duplicate there.
    const QList<QStringList> expected = register_xlsx_documents();
    QCOMPARE(db.record_count(), expected.size() + 1);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(record_fields(db, 1 + i), expected[i]);
    QCOMPARE(record_fields(db, 7)[1], QStringLiteral("2=既有〔2020〕1号"));
    QCOMPARE(record_fields(db, 8), expected[6]);
    QCOMPARE(kept_folders().size(), 1);
    db.close_all_databases();
}

QTEST_GUILESS_MAIN(TestImport)
#include "test_import.moc"
