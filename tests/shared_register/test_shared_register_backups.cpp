// The floppy export and import and the restore of a snapshot with the register on the server:
// the floppy gets the server's register as a local pair, an import or restore replaces the
// server's register in one transaction (whole, or not at all, also when the server dies in the
// middle), two imports at once follow one another, and the program's view follows the server.
#include "ServerFixture.h"

#include "core/engine/pg/PgLayout.h"
#include "core/platform/Values.h"
#include "core/stores/RegisterServer.h"
#include "core/stores/Snapshots.h"
#include "core/stores/Stores.h"
#include "core/tools/FloppyTransfer.h"
#include "support/RegisterBuilder.h"

#include <QDeadlineTimer>
#include <QThread>

#include <algorithm>
#include <functional>
#include <optional>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kRegister = QStringLiteral("xdgj");
const QDateTime kNow(QDate(2026, 12, 14), QTime(10, 32, 5));

QStringList titles_of(RecordDatabase& db) {
    QStringList titles;
    for (db.go_first(); !db.at_end(); db.skip_records())
        titles.append(db.read_text(reg::TITLE) +
                      (db.is_deleted() ? QStringLiteral("*") : QString()));
    return titles;
}

QList<QVariant> titled(const QString& title) {
    return register_record({{reg::TITLE, title}});
}

// Writes a register pair of records with these titles; a title ending in "*" is a marked record.
bool write_register(const QString& file, const QStringList& titles) {
    RegisterBuilder builder;
    for (const QString& title : titles)
        builder.add(titled(title.endsWith(QLatin1Char('*')) ? title.chopped(1) : title),
                    title.endsWith(QLatin1Char('*')));
    return builder.write(file);
}

// Runs a step on a thread of its own. Going out of scope waits for it (a test that failed
// first releases whatever the step waits for).
class Running {
public:
    explicit Running(std::function<Outcome()> step)
        : m_thread(QThread::create([this, step] { m_outcome = step(); })) {
        m_thread->start();
    }
    ~Running() {
        if (!m_thread->wait(QDeadlineTimer(120000)))
            qFatal("a step on its own thread did not end");
        delete m_thread;
    }
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;

    bool finished(int timeout_ms = 120000) { return m_thread->wait(QDeadlineTimer(timeout_ms)); }
    const Outcome& outcome() const { return m_outcome; }

private:
    QThread* m_thread;
    Outcome m_outcome;
};

} // namespace

class TestSharedRegisterBackups : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase() {
        const Outcome started = m_fixture.start();
        if (!started)
            QSKIP(qPrintable(started.problem()));
    }

    // The program as it runs against the server: its register opened through the stores.
    void init() {
        m_database = QStringLiteral("backups_%1").arg(++m_databases);
        std::shared_ptr<PgConnection> connection = m_fixture.fresh_database(m_database);
        QVERIFY(connection);
        m_server = std::make_unique<RegisterServer>(
            RegisterServer{m_fixture.server.connection_string(m_database), QString(), connection});
        m_program = std::make_unique<ProgramFolder>();
        const StoreResult opened = open_register(m_program->db, m_server.get());
        QVERIFY2(opened.ok(), qPrintable(opened.problem()));
        QVERIFY(QDir().mkdir(QStringLiteral("floppy")));
    }
    void cleanup() {
        m_watcher.reset();
        m_program.reset();
        m_server.reset();
    }

    // The menu's import keeps the server's register first, as a restore does, and tells its
    // progress over both steps, rising to 100; an import or restore that fails before the
    // register is replaced keeps no such copy.
    void import_keeps_a_copy_and_tells_progress_data() {
        QTest::addColumn<bool>("restore");
        QTest::addColumn<bool>("usable"); // whether the pair to take in is a register
        QTest::newRow("import") << false << true;
        QTest::newRow("restore") << true << true;
        QTest::newRow("import of no register") << false << false;
    }
    void import_keeps_a_copy_and_tells_progress() {
        QFETCH(bool, restore);
        QFETCH(bool, usable);
        RecordDatabase& db = m_program->db;
        QVERIFY(db.add_record(register_record(
            {{reg::TITLE, QStringLiteral("原有")}, {reg::BODY, QByteArray("正文")}})));
        QStringList incoming;
        for (int n = 1; n <= 150; ++n)
            incoming.append(QStringLiteral("新%1").arg(n));
        const QString day = date_text(kNow.addDays(-1));
        const QString folder = restore ? day : QStringLiteral("floppy");
        if (restore)
            QVERIFY(QDir().mkdir(day));
        if (usable) {
            QVERIFY(write_register(folder + QStringLiteral("/xdgj.zfq"), incoming));
        } else {
            QVERIFY(RegisterBuilder({{QStringLiteral("别的"), FIELD_TEXT, 20}})
                        .add({QStringLiteral("x")})
                        .write(folder + QStringLiteral("/xdgj.zfq")));
        }
        QList<int> told;
        const TransferProgress progress = [&told](int percent) { told.append(percent); };
        const RestoreOutcome done =
            restore ? restore_snapshot(db, folder, kNow, m_server.get(), progress)
                    : import_floppy(db, folder, kNow, m_server.get(), progress);
        const QStringList kept = QDir::current().entryList({QStringLiteral("*恢复前*")},
                                                           QDir::Dirs | QDir::NoDotAndDotDot);
        if (!usable) {
            QVERIFY(!done.ok());
            QVERIFY(kept.isEmpty());
            QCOMPARE(titles_of(db), QStringList{QStringLiteral("原有")});
            return;
        }
        QVERIFY2(done.ok(), qPrintable(done.problem()));
        QCOMPARE(titles_of(db), incoming);
        QCOMPARE(kept, QStringList{done.kept_folder});
        RecordDatabase before;
        QVERIFY(before.open_database(done.kept_folder + QStringLiteral("/xdgj.zfq")));
        QCOMPARE(titles_of(before), QStringList{QStringLiteral("原有")});
        before.go_first();
        QCOMPARE(before.read_bytes(reg::BODY), QByteArray("正文"));
        QVERIFY(!told.isEmpty());
        QVERIFY2(std::is_sorted(told.cbegin(), told.cend()), qPrintable(QString::number(told[0])));
        QCOMPARE(told.last(), 100);
        QVERIFY(std::any_of(told.cbegin(), told.cend(), [](int p) { return p > 0 && p < 30; }));
        QVERIFY(std::any_of(told.cbegin(), told.cend(), [](int p) { return p > 30 && p < 100; }));
    }

    // Exported from the server and imported again, the register is what it was: values,
    // scans, marks and order; the floppy holds just the register's pair, and the program's
    // folder keeps nothing of either command.
    void export_then_import_round_trip() {
        RecordDatabase& db = m_program->db;
        const QDateTime issued(QDate(2026, 3, 1), QTime(8, 0));
        QVERIFY(db.add_record(register_record({{reg::TITLE, QStringLiteral("通知")},
                                               {reg::ISSUE_DATE, issued},
                                               {reg::BODY, QByteArray("正文")},
                                               {reg::SCAN1, QByteArray(200000, '\x7f')},
                                               {reg::MEMO, QStringLiteral("备注")}})));
        QVERIFY(db.add_record(titled(QStringLiteral("作废"))));
        QVERIFY(db.delete_record());
        QVERIFY(db.add_record(titled(QStringLiteral("第三"))));
        const QStringList exported = {QStringLiteral("通知"), QStringLiteral("作废*"),
                                      QStringLiteral("第三")};
        const QStringList program_files = m_program->folder.entries();

        const Outcome written = export_register(db, QStringLiteral("floppy"));
        QVERIFY2(written.ok(), qPrintable(written.problem()));
        QCOMPARE(QDir(QStringLiteral("floppy")).entryList(QDir::Files | QDir::Hidden),
                 QStringList({QStringLiteral("xdgj.edt"), QStringLiteral("xdgj.zfq")}));
        QCOMPARE(m_program->folder.entries(), program_files);
        {
            RecordDatabase floppy;
            QVERIFY2(floppy.open_database(QStringLiteral("floppy/xdgj.zfq")),
                     qPrintable(floppy.last_error()));
            QCOMPARE(floppy.fields(), register_layout());
            QCOMPARE(titles_of(floppy), exported);
        }

        // Meanwhile the register changes, here and on another computer.
        QVERIFY(db.add_record(titled(QStringLiteral("后加"))));
        std::unique_ptr<RecordDatabase> other = another_computer();
        QVERIFY(other);
        other->go_first();
        QVERIFY(other->delete_and_purge());

        const Outcome imported = import_register(db, QStringLiteral("floppy"), m_server.get());
        QVERIFY2(imported.ok(), qPrintable(imported.problem()));
        QCOMPARE(db.current_alias(), kRegister);
        QCOMPARE(titles_of(db), exported);
        db.go_first();
        QCOMPARE(db.record_number(), 1);
        QCOMPARE(db.read_date(reg::ISSUE_DATE), issued);
        QCOMPARE(db.read_bytes(reg::BODY), QByteArray("正文"));
        QCOMPARE(db.read_bytes(reg::SCAN1), QByteArray(200000, '\x7f'));
        QCOMPARE(db.read_text(reg::MEMO), QStringLiteral("备注"));
        QVERIFY(other->refresh());
        QCOMPARE(titles_of(*other), exported);
        QCOMPARE(m_program->folder.entries(), program_files);
    }

    // A restore keeps the server's register as it is now in a "恢复前" folder, a local pair,
    // and puts the snapshot's records on the server, for this computer and every other.
    void restore_on_the_server() {
        RecordDatabase& db = m_program->db;
        QVERIFY(db.add_record(register_record(
            {{reg::TITLE, QStringLiteral("现有一")}, {reg::SCAN1, QByteArray(5000, 's')}})));
        QVERIFY(db.add_record(titled(QStringLiteral("现有二"))));
        const QString day = QStringLiteral("2026年12月13日");
        QVERIFY(QDir().mkdir(day));
        const QStringList snapshot = {QStringLiteral("快照一"), QStringLiteral("快照二*"),
                                      QStringLiteral("快照三")};
        QVERIFY(write_register(day + QStringLiteral("/xdgj.zfq"), snapshot));
        std::unique_ptr<RecordDatabase> other = another_computer();
        QVERIFY(other);

        const RestoreOutcome restored = restore_snapshot(db, day, kNow, m_server.get());
        QVERIFY2(restored.ok(), qPrintable(restored.problem()));
        QCOMPARE(restored.documents, 3);
        QCOMPARE(restored.kept_folder, QStringLiteral("2026年12月14日 恢复前 103205"));
        QCOMPARE(titles_of(db), snapshot);
        QVERIFY(other->refresh());
        QCOMPARE(titles_of(*other), snapshot);
        {
            RecordDatabase kept;
            QVERIFY2(kept.open_database(restored.kept_folder + QStringLiteral("/xdgj.zfq")),
                     qPrintable(kept.last_error()));
            QCOMPARE(titles_of(kept),
                     QStringList({QStringLiteral("现有一"), QStringLiteral("现有二")}));
            kept.go_first();
            QCOMPARE(kept.read_bytes(reg::SCAN1), QByteArray(5000, 's'));
        }
        QCOMPARE(list_snapshots().size(), 2);
        // The folder holds the snapshots, and no register of its own.
        QVERIFY(!QFileInfo::exists(QStringLiteral("xdgj.zfq")));
    }

    // The server refuses a record of the snapshot half-way: its register stays as it was, and
    // no "恢复前" folder is left behind to suggest otherwise.
    void failed_restore_leaves_the_server_register() {
        RecordDatabase& db = m_program->db;
        QVERIFY(db.add_record(titled(QStringLiteral("现有"))));
        const QString day = QStringLiteral("2026年12月13日");
        QVERIFY(QDir().mkdir(day));
        QVERIFY(write_register(day + QStringLiteral("/xdgj.zfq"),
                               {QStringLiteral("好的"), QStringLiteral("坏的")}));
        QVERIFY(set_trap(QStringLiteral("坏的"), "RAISE EXCEPTION 'refused by the test'"));
        const QStringList files = m_program->folder.entries();

        const RestoreOutcome restored = restore_snapshot(db, day, kNow, m_server.get());
        QVERIFY(!restored.ok());
        QVERIFY2(restored.problem().contains(QStringLiteral("refused by the test")),
                 qPrintable(restored.problem()));
        QCOMPARE(m_program->folder.entries(), files);
        QCOMPARE(titles_of(db), QStringList({QStringLiteral("现有")}));
        std::unique_ptr<RecordDatabase> other = another_computer();
        QVERIFY(other);
        QCOMPARE(titles_of(*other), QStringList({QStringLiteral("现有")}));
    }

    // Two computers import at the same moment while the register is locked by a third: both
    // wait, then one import follows the other. The register is then exactly one floppy's
    // records, never a mix of both or both together, and the two computers show the same.
    void two_imports_at_once() {
        RecordDatabase& db = m_program->db;
        QVERIFY(db.add_record(titled(QStringLiteral("原有"))));
        const QStringList first = {QStringLiteral("甲一"), QStringLiteral("甲二")};
        const QStringList second = {QStringLiteral("乙一"), QStringLiteral("乙二"),
                                    QStringLiteral("乙三")};
        QVERIFY(QDir().mkdir(QStringLiteral("floppy2")));
        QVERIFY(write_register(QStringLiteral("floppy/xdgj.zfq"), first));
        QVERIFY(write_register(QStringLiteral("floppy2/xdgj.zfq"), second));
        RegisterServer other_server{m_server->connection_string, QString(),
                                    m_fixture.connect(m_database)};
        QVERIFY(other_server.connection);
        RecordDatabase other;
        QVERIFY(other.open_server_database(other_server.connection, kRegister));
        // How the imports wait for each other is what is looked at here, not how long the
        // program waits at most: that is the lock timeout's, tested on its own.
        for (PgConnection* waiting : {m_server->connection.get(), other_server.connection.get()})
            QVERIFY(waiting->exec("SET lock_timeout = '60s'").ok());

        std::optional<Running> importing_first;
        std::optional<Running> importing_second;
        // Declared last, so that it lets go of the register before the imports are waited for.
        std::shared_ptr<PgConnection> holder = m_fixture.connect(m_database);
        QVERIFY(holder);
        QVERIFY(holder->exec("BEGIN").ok());
        QVERIFY(holder
                    ->exec("LOCK TABLE " + PgLayout::records_table(kRegister) +
                           " IN SHARE ROW EXCLUSIVE MODE")
                    .ok());
        importing_first.emplace(
            [&] { return import_register(db, QStringLiteral("floppy"), m_server.get()); });
        QTRY_COMPARE_WITH_TIMEOUT(waiting_on("relation"), 1, 60000);
        importing_second.emplace(
            [&] { return import_register(other, QStringLiteral("floppy2"), &other_server); });
        QTRY_COMPARE_WITH_TIMEOUT(waiting_on("relation"), 2, 60000);
        QVERIFY(holder->exec("COMMIT").ok());

        QVERIFY(importing_first->finished());
        QVERIFY(importing_second->finished());
        QVERIFY2(importing_first->outcome().ok(), qPrintable(importing_first->outcome().problem()));
        QVERIFY2(importing_second->outcome().ok(),
                 qPrintable(importing_second->outcome().problem()));
        QVERIFY(db.refresh());
        QVERIFY(other.refresh());
        const QStringList result = titles_of(db);
        QVERIFY2(result == first || result == second, qPrintable(result.join(QLatin1Char(','))));
        QCOMPARE(titles_of(other), result);
    }

    // Last: the server is killed while an import is half-way through (held at its second
    // record). The import fails, the register is as before once the server is back, and the
    // program goes on working with the same connection.
    void import_interrupted_by_a_killed_server() {
        RecordDatabase& db = m_program->db;
        const QStringList before = {QStringLiteral("原有一"), QStringLiteral("原有二")};
        for (const QString& title : before)
            QVERIFY(db.add_record(titled(title)));
        QVERIFY(write_register(
            QStringLiteral("floppy/xdgj.zfq"),
            {QStringLiteral("新一"), QStringLiteral("等一等"), QStringLiteral("新三")}));
        QVERIFY(set_trap(QStringLiteral("等一等"), "PERFORM pg_advisory_xact_lock(4242)"));
        const QStringList files = m_program->folder.entries();

        std::optional<Running> importing;
        std::shared_ptr<PgConnection> holder = m_fixture.connect(m_database);
        QVERIFY(holder);
        QVERIFY(holder->exec("SELECT pg_advisory_lock(4242)").ok());
        // Held at its second record until the server is killed, however long that takes.
        QVERIFY(m_server->connection->exec("SET lock_timeout = 0").ok());
        importing.emplace(
            [&] { return import_register(db, QStringLiteral("floppy"), m_server.get()); });
        QTRY_COMPARE_WITH_TIMEOUT(waiting_on("advisory"), 1, 60000);
        const Outcome killed = m_fixture.server.kill();
        QVERIFY2(killed.ok(), qPrintable(killed.problem()));
        QVERIFY(importing->finished());
        QVERIFY(!importing->outcome().ok());
        QVERIFY2(importing->outcome().problem().contains(QStringLiteral("已断开")),
                 qPrintable(importing->outcome().problem()));
        holder.reset();

        const Outcome restarted = m_fixture.server.start();
        QVERIFY2(restarted.ok(), qPrintable(restarted.problem()));
        QVERIFY2(db.refresh(), qPrintable(db.last_error()));
        QCOMPARE(titles_of(db), before);
        QVERIFY(db.add_record(titled(QStringLiteral("重启后"))));
        std::unique_ptr<RecordDatabase> other = another_computer();
        QVERIFY(other);
        QCOMPARE(titles_of(*other), before + QStringList{QStringLiteral("重启后")});
        QCOMPARE(m_program->folder.entries(), files);
    }

private:
    // The register as another computer opens it, through a connection of its own.
    std::unique_ptr<RecordDatabase> another_computer() {
        auto other = std::make_unique<RecordDatabase>();
        std::shared_ptr<PgConnection> connection = m_fixture.connect(m_database);
        if (!connection || !other->open_server_database(connection, kRegister))
            return nullptr;
        return other;
    }

    // Makes the server run `statement` when a record of that title is written to the
    // register, as a fault or a wait at that point of an import.
    bool set_trap(const QString& title, const QByteArray& statement) {
        PgConnection& connection = *m_server->connection;
        return connection
                   .exec("CREATE FUNCTION trap() RETURNS trigger LANGUAGE plpgsql AS $$BEGIN " +
                         statement + "; RETURN NEW; END$$")
                   .ok() &&
               connection
                   .exec("CREATE TRIGGER trap BEFORE INSERT ON " +
                         PgLayout::records_table(kRegister) + " FOR EACH ROW WHEN (NEW." +
                         PgLayout::short_column(reg::TITLE) + " = '" + title.toUtf8() +
                         "') EXECUTE FUNCTION trap()")
                   .ok();
    }

    // How many connections to the test's database wait for a lock of that kind.
    int waiting_on(const char* kind) {
        if (!m_watcher)
            m_watcher = m_fixture.connect(m_database);
        const PgConnection::Query waiting =
            m_watcher->exec("SELECT count(*) FROM pg_stat_activity WHERE datname = $1"
                            " AND wait_event_type = 'Lock' AND wait_event = $2",
                            {m_database, QString::fromLatin1(kind)});
        return waiting.ok() ? int(waiting.rows.integer(0, 0)) : -1;
    }

    ServerFixture m_fixture;
    int m_databases = 0;
    QString m_database;
    std::unique_ptr<RegisterServer> m_server;
    std::unique_ptr<ProgramFolder> m_program;
    std::shared_ptr<PgConnection> m_watcher;
};

QTEST_GUILESS_MAIN(TestSharedRegisterBackups)
#include "test_shared_register_backups.moc"
