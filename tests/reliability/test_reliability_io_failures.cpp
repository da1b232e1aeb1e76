#include "FaultVfs.h"
#include "RegisterModel.h"

#include "core/engine/RecordDatabase.h"
#include "core/memo/MemoEntry.h"
#include "core/stores/Stores.h"
#include "core/tools/FloppyTransfer.h"
#include "support/Folder.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <dlfcn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>

using namespace korvane;
using namespace korvane::test;

namespace {

enum class Operation {
    Add,
    Modify,
    Append,
    DeletePurge,
    DeleteAndPurge,
    Copy,
    Create,
    Upgrade,
    Import,
    BuildIndex
};
using Call = FaultVfs::Call;
using Result = FaultVfs::Result;

// Far more calls than any of the operations makes: reaching it means the loop never ends.
constexpr int CALL_LIMIT = 5000;

// Empty when the register's body index, if it is trusted, holds exactly the bodies, else
// what is wrong. (One that is not trusted is built afresh before it is used.)
QString body_index_problem() {
    RecordDatabase db;
    const QString alias = QStringLiteral("xdgj");
    if (!db.open_database(QStringLiteral("xdgj.zfq")))
        return db.last_error();
    if (db.body_index_percent(alias) == 100 && !db.body_index_agrees(alias))
        return QStringLiteral("trusted but wrong: ") + db.last_error();
    return {};
}

RegisterModel documents(const QString& prefix, int count) {
    RegisterModel model;
    for (int i = 1; i <= count; ++i)
        model.append({document_values(prefix + QString::number(i), i), false});
    return model;
}

bool copy_pair(const QString& from_folder, const QString& base, const QString& to_folder) {
    for (const char* ext : {".zfq", ".edt"}) {
        if (!QFile::copy(QDir(from_folder).filePath(base + ext),
                         QDir(to_folder).filePath(base + ext)))
            return false;
    }
    return true;
}

// The records the pair holds, read by a fresh engine; an empty text when it does not open.
QString pair_difference(const QString& file, const RegisterModel& expected, int fields) {
    RecordDatabase db;
    if (!db.open_database(file))
        return QStringLiteral("%1 does not open: %2").arg(file, db.last_error());
    if (db.field_count() != fields)
        return QStringLiteral("%1 has %2 fields").arg(file).arg(db.field_count());
    return model_difference(expected, read_register(db));
}

QStringList leftovers() {
    // Journals of a removed pair may stay: a pair created under that name later clears them
    // before it takes the name.
    QStringList found;
    for (const char* base : {"xdgj2", "xdgj-old", "xdgj_import", "bf", "t"}) {
        for (const char* ext : {".zfq.tmp", ".edt.tmp"}) {
            if (QFile::exists(QString::fromLatin1(base) + ext))
                found.append(QString::fromLatin1(base) + ext);
        }
    }
    for (const char* name : {"xdgj2.zfq", "xdgj2.edt", "xdgj-old.zfq", "xdgj-old.edt",
                             "xdgj_import.zfq", "xdgj_import.edt"}) {
        if (QFile::exists(QString::fromLatin1(name)))
            found.append(QString::fromLatin1(name));
    }
    return found;
}

// Renames the program makes can be watched: once the register swap has put the new
// ".edt" in place, every SQLite open fails from then on, and the process kills itself at
// the rename numbered kill_at after that.
struct RenameWatch {
    bool active = false;
    int kill_at = 0;
    int after_swap = -1; // renames since the swap, -1 before it
};
RenameWatch g_watch;

bool ends_with(const char* text, const char* tail) {
    const size_t n = std::strlen(text), m = std::strlen(tail);
    return n >= m && std::strcmp(text + n - m, tail) == 0;
}

} // namespace

extern "C" int rename(const char* from, const char* to) {
    using Rename = int (*)(const char*, const char*);
    static const auto real = reinterpret_cast<Rename>(dlsym(RTLD_NEXT, "rename"));
    if (g_watch.active && g_watch.after_swap >= 0 && ++g_watch.after_swap == g_watch.kill_at)
        ::kill(::getpid(), SIGKILL);
    const int result = real(from, to);
    if (g_watch.active && g_watch.after_swap < 0 && ends_with(from, "xdgj2.edt") &&
        ends_with(to, "xdgj.edt")) {
        g_watch.after_swap = 0;
        FaultVfs::arm(Call::Open, 1, true);
    }
    return result;
}

// Every write of the program meets a failing disk: the n-th write, sync, delete or open
// fails, once or from then on, for n = 1, 2, ... until the operation no longer reaches it.
// Each time the operation either succeeds with its data in place or reports failure with
// the files as they were; either way the register opens afterwards.
class TestIoFailures : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void memo_save_tells_a_failed_write();
    void cleanupTestCase();
    void failing_disk_data();
    void failing_disk();
    void rename_blocked_by_a_folder_data();
    void rename_blocked_by_a_folder();
    void crash_while_undoing_an_import();

private:
    // One run of the operation with the fault armed; false ends the loop over n.
    bool run_once(Operation operation, Call call, int nth, bool persistent, Result result,
                  QString& failure);

    QTemporaryDir m_templates;
    RegisterModel m_register;
    RegisterModel m_floppy;
    int m_runs = 0;
    int m_injected = 0;
    int m_reported_failures = 0;
};

// 写好了 on a failing disk: the user hears of it, rather than the window closing as if the
// memo were stored.
void TestIoFailures::memo_save_tells_a_failed_write() {
    Folder folder;
    RecordDatabase db;
    QVERIFY(
        RegisterBuilder().add(register_record({{reg::NUMBER, QStringLiteral("A1")}})).open_in(db));
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 0));
    for (const QString& reminder : {QString(), QStringLiteral("20261220")}) {
        FaultVfs::arm(Call::Write, 1, true);
        const Outcome saved = save_memo(db, QStringLiteral("已电话催办"), reminder, now);
        FaultVfs::disarm();
        QVERIFY2(!saved, qPrintable(reminder));
        QVERIFY2(saved.problem().contains(QStringLiteral("xdgj.zfq")), qPrintable(saved.problem()));
    }
    QVERIFY(db.read_text(reg::MEMO).isEmpty());
}

void TestIoFailures::initTestCase() {
    FaultVfs::install();
    QVERIFY(m_templates.isValid());
    m_register = documents(QStringLiteral("R"), 3);
    m_floppy = documents(QStringLiteral("F"), 2);
    RegisterModel older = m_register;
    strip_all(older);
    QDir folder(m_templates.path());
    for (const char* sub : {"present", "older", "floppy"})
        QVERIFY(folder.mkdir(QString::fromLatin1(sub)));
    QVERIFY(folder.mkdir(QStringLiteral("unindexed")));
    QVERIFY(write_register(folder.filePath("unindexed/xdgj.zfq"), register_layout(), m_register));
    QVERIFY(write_register(folder.filePath("present/xdgj.zfq"), register_layout(), m_register));
    RecordDatabase indexed;
    QVERIFY(indexed.open_database(folder.filePath("present/xdgj.zfq")));
    while (indexed.body_index_percent(QStringLiteral("xdgj")) < 100)
        QVERIFY(indexed.build_body_index_step(QStringLiteral("xdgj")));
    indexed.close_all_databases();
    QVERIFY(write_register(folder.filePath("older/xdgj.zfq"), older_register_layout(), older));
    QVERIFY(write_register(folder.filePath("floppy/xdgj.zfq"), register_layout(), m_floppy));
}

void TestIoFailures::cleanupTestCase() {
    qInfo("I/O failures: %d runs, %d failures injected, %d operations reported failure", m_runs,
          m_injected, m_reported_failures);
}

void TestIoFailures::failing_disk_data() {
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<Call>("call");
    QTest::addColumn<Result>("result");
    QTest::addColumn<bool>("persistent");
    const std::map<Operation, const char*> operations = {
        {Operation::Add, "add with body and scans"},
        {Operation::Modify, "modify"},
        {Operation::Append, "append to memo"},
        {Operation::DeletePurge, "delete and purge"},
        {Operation::DeleteAndPurge, "delete_and_purge"},
        {Operation::Copy, "copy_records_to"},
        {Operation::Create, "create_database over a pair"},
        {Operation::Upgrade, "register upgrade"},
        {Operation::Import, "floppy import"},
        {Operation::BuildIndex, "body index build step"},
    };
    const std::map<const char*, std::pair<Call, Result>> calls = {
        {"write error", {Call::Write, Result::IoError}},
        {"disk full", {Call::Write, Result::DiskFull}},
        {"sync", {Call::Sync, Result::IoError}},
        {"delete", {Call::Delete, Result::IoError}},
        {"open", {Call::Open, Result::IoError}},
    };
    for (const auto& [operation, name] : operations) {
        for (const auto& [call_name, call] : calls) {
            for (bool persistent : {false, true}) {
                QTest::addRow("%s, %s %s", name, call_name, persistent ? "from then on" : "once")
                    << operation << call.first << call.second << persistent;
            }
        }
    }
}

void TestIoFailures::failing_disk() {
    QFETCH(Operation, operation);
    QFETCH(Call, call);
    QFETCH(Result, result);
    QFETCH(bool, persistent);
    int nth = 1;
    for (; nth < CALL_LIMIT; ++nth) {
        QString failure;
        const bool reached = run_once(operation, call, nth, persistent, result, failure);
        QVERIFY2(failure.isEmpty(),
                 qPrintable(QStringLiteral("call %1: %2").arg(nth).arg(failure)));
        if (!reached)
            break;
    }
    QVERIFY(nth < CALL_LIMIT);
}

bool TestIoFailures::run_once(Operation operation, Call call, int nth, bool persistent,
                              Result result, QString& failure) {
    Folder work;
    const QDir templates(m_templates.path());
    const bool older = operation == Operation::Upgrade;
    // The present register has its body index, for every write to keep; the build itself
    // starts from one without.
    const char* kind = older                                ? "older"
                       : operation == Operation::BuildIndex ? "unindexed"
                                                            : "present";
    if (!copy_pair(templates.filePath(kind), QStringLiteral("xdgj"), work.path()) ||
        !QDir().mkdir(QStringLiteral("floppy")) ||
        !copy_pair(templates.filePath("floppy"), QStringLiteral("xdgj"),
                   QStringLiteral("floppy")) ||
        (operation == Operation::Create &&
         (!QFile::copy(QStringLiteral("xdgj.zfq"), QStringLiteral("t.zfq")) ||
          !QFile::copy(QStringLiteral("xdgj.edt"), QStringLiteral("t.edt"))))) {
        failure = QStringLiteral("cannot prepare the folder");
        return false;
    }

    // What the register holds if the operation is carried out, and if it is not.
    RegisterModel before = m_register;
    if (older)
        strip_all(before);
    RegisterModel after = before;
    const QList<QVariant> changed = document_values(QStringLiteral("R2"), 77);
    const QString entry = memo_entry(QStringLiteral("R2"), 5);

    RecordDatabase db;
    if (!older && !db.open_database(QStringLiteral("xdgj.zfq"))) {
        failure = db.last_error();
        return false;
    }
    db.go_to_record(2);
    FaultVfs::arm(call, nth, persistent, result);
    bool ok = false;
    QString message;
    switch (operation) {
    case Operation::Add:
        ok = db.add_record(document_values(QStringLiteral("R4"), 5));
        after.append({document_values(QStringLiteral("R4"), 5), false});
        break;
    case Operation::Modify:
        ok = db.modify_record(changed);
        after[1].values = changed;
        break;
    case Operation::Append:
        ok = db.append_to_field(reg::MEMO, {entry});
        after[1].values[reg::MEMO - 1] = after[1].values[reg::MEMO - 1].toString() + entry;
        break;
    case Operation::DeletePurge: {
        const bool deleted = db.delete_record();
        ok = deleted && db.purge_deleted();
        // A delete that went through stays marked when the purge fails.
        if (deleted && !ok)
            before[1].deleted = true;
        after.removeAt(1);
        break;
    }
    case Operation::DeleteAndPurge:
        // One write: a failure leaves the record unmarked.
        ok = db.delete_and_purge();
        after.removeAt(1);
        break;
    case Operation::Copy:
    case Operation::Create:
        ok = operation == Operation::Copy
                 ? db.copy_records_to(QStringLiteral("bf.zfq"))
                 : db.create_database(QStringLiteral("t.zfq"), register_layout());
        break;
    case Operation::Upgrade: {
        const StoreResult opened = open_register(db);
        ok = opened.ok();
        message = opened.problem();
        break;
    }
    case Operation::Import: {
        const Outcome outcome = import_register(db, QStringLiteral("floppy"));
        ok = outcome.ok();
        message = outcome.problem();
        after = m_floppy;
        break;
    }
    case Operation::BuildIndex:
        ok = db.build_body_index_step(QStringLiteral("xdgj"), 2);
        break;
    }
    const int injected = FaultVfs::injected();
    const bool reached = FaultVfs::seen() >= nth;
    FaultVfs::disarm();
    ++m_runs;
    m_injected += injected;
    m_reported_failures += ok ? 0 : 1;
    if (!ok && injected == 0) {
        failure = QStringLiteral("failed with no fault injected: ") + db.last_error() + message;
        return false;
    }
    if (!ok && (operation == Operation::Upgrade || operation == Operation::Import) &&
        message.isEmpty()) {
        failure = QStringLiteral("failure without a message");
        return false;
    }

    // The running program still has its register open, as the operation left it.
    // (While every open fails, a register closed for the import cannot be opened again.)
    const bool reopen_impossible = !ok && persistent && call == Call::Open;
    if ((operation != Operation::Upgrade || ok) && !reopen_impossible) {
        if (db.current_alias() != QLatin1String("xdgj")) {
            failure = QStringLiteral("the register is no longer open: %1").arg(db.last_error());
            return reached;
        }
        const bool changes_register =
            operation != Operation::Copy && operation != Operation::Create;
        const QString seen =
            model_difference(ok && changes_register ? after : before, read_register(db));
        if (!seen.isEmpty()) {
            failure = QStringLiteral("%1, as the program sees it: %2")
                          .arg(ok ? "succeeded" : "failed", seen);
            return reached;
        }
    }
    db.close_all_databases();

    // On disk. An upgrade whose last step, opening the new register, failed has still put
    // the same records in place: either layout holds them.
    RecordDatabase reader;
    const int fields = reader.open_database(QStringLiteral("xdgj.zfq")) ? reader.field_count() : 0;
    reader.close_all_databases();
    const QString state = pair_difference(
        QStringLiteral("xdgj.zfq"),
        ok && operation != Operation::Copy && operation != Operation::Create ? after : before,
        older && !ok && fields == OLDER_FIELD_COUNT ? OLDER_FIELD_COUNT : reg::FIELD_COUNT);
    if (!state.isEmpty()) {
        failure = QStringLiteral("%1 (%2 faults): register: %3")
                      .arg(ok ? "succeeded" : "failed")
                      .arg(injected)
                      .arg(state);
        return reached;
    }
    for (const char* file : {"xdgj.zfq", "xdgj.edt"}) {
        const QString integrity = integrity_of(QString::fromLatin1(file));
        if (integrity != QLatin1String("ok")) {
            failure = QStringLiteral("%1: %2").arg(file, integrity);
            return reached;
        }
    }
    if (operation == Operation::Copy) {
        const QString copy =
            ok ? pair_difference(QStringLiteral("bf.zfq"), before, reg::FIELD_COUNT)
            : QFile::exists(QStringLiteral("bf.zfq")) || QFile::exists(QStringLiteral("bf.edt"))
                ? QStringLiteral("a failed copy left bf files")
                : QString();
        if (!copy.isEmpty()) {
            failure = copy;
            return reached;
        }
    }
    if (operation == Operation::Create) {
        const QString created = pair_difference(QStringLiteral("t.zfq"),
                                                ok ? RegisterModel() : before, reg::FIELD_COUNT);
        if (!created.isEmpty()) {
            failure = QStringLiteral("%1: t.zfq: %2").arg(ok ? "succeeded" : "failed", created);
            return reached;
        }
    }
    if (!leftovers().isEmpty()) {
        failure = QStringLiteral("left behind: ") + leftovers().join(QStringLiteral(", "));
        return reached;
    }
    if (const QString index = body_index_problem(); !index.isEmpty()) {
        failure = QStringLiteral("%1: body index: %2").arg(ok ? "succeeded" : "failed", index);
        return reached;
    }
    RecordDatabase next_start;
    const StoreResult reopened = open_register(next_start);
    if (!reopened.ok())
        failure = QStringLiteral("the next start cannot open the register: ") + reopened.problem();
    return reached;
}

void TestIoFailures::rename_blocked_by_a_folder_data() {
    // The renames of the register swap and of new pairs go through the file system, not
    // SQLite: a folder standing where a file is to go makes one of them fail.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("folder");
    for (const char* name : {"xdgj-old.zfq", "xdgj-old.edt", "xdgj2.edt"}) {
        QTest::addRow("upgrade, %s", name) << Operation::Upgrade << QString::fromLatin1(name);
        QTest::addRow("import, %s", name) << Operation::Import << QString::fromLatin1(name);
    }
    QTest::addRow("import, xdgj_import.edt")
        << Operation::Import << QStringLiteral("xdgj_import.edt");
}

void TestIoFailures::rename_blocked_by_a_folder() {
    QFETCH(Operation, operation);
    QFETCH(QString, folder);
    Folder work;
    const QDir templates(m_templates.path());
    const bool older = operation == Operation::Upgrade;
    QVERIFY(copy_pair(templates.filePath(older ? "older" : "present"), "xdgj", work.path()));
    QVERIFY(QDir().mkdir("floppy") && copy_pair(templates.filePath("floppy"), "xdgj", "floppy"));
    QVERIFY(QDir().mkpath(folder + "/inside"));
    QByteArray zfq, edt;
    for (auto [name, bytes] : {std::pair{"xdgj.zfq", &zfq}, std::pair{"xdgj.edt", &edt}}) {
        QFile file(QString::fromLatin1(name));
        QVERIFY(file.open(QIODevice::ReadOnly));
        *bytes = file.readAll();
    }

    RecordDatabase db;
    QString message;
    if (older) {
        const StoreResult opened = open_register(db);
        QVERIFY(!opened.ok());
        message = opened.problem();
    } else {
        QVERIFY(db.open_database("xdgj.zfq"));
        const Outcome outcome = import_register(db, "floppy");
        QVERIFY(!outcome.ok());
        message = outcome.problem();
        QCOMPARE(db.current_alias(), QStringLiteral("xdgj"));
    }
    QVERIFY(!message.isEmpty());
    db.close_all_databases();
    for (auto [name, bytes] : {std::pair{"xdgj.zfq", &zfq}, std::pair{"xdgj.edt", &edt}}) {
        QFile file(QString::fromLatin1(name));
        QVERIFY2(file.open(QIODevice::ReadOnly), name);
        QVERIFY2(file.readAll() == *bytes, name);
    }
    QVERIFY(QFileInfo(folder + "/inside").isDir());

    // The next start still finds the register, with every record.
    RegisterModel expected = m_register;
    if (older)
        strip_all(expected);
    QVERIFY(QDir(folder).removeRecursively());
    RecordDatabase next_start;
    const StoreResult reopened = open_register(next_start);
    QVERIFY2(reopened.ok(), qPrintable(reopened.problem()));
    const QString difference = model_difference(expected, read_register(next_start));
    QVERIFY2(difference.isEmpty(), qPrintable(difference));
}

void TestIoFailures::crash_while_undoing_an_import() {
    // The imported pair is in place but cannot be opened, so the import puts the old register
    // back; the program is killed before each rename of that. The next start must find one
    // whole register, the old one or the imported one.
    const QDir templates(m_templates.path());
    for (int kill_at = 1;; ++kill_at) {
        Folder work;
        QVERIFY(copy_pair(templates.filePath("present"), "xdgj", work.path()));
        QVERIFY(QDir().mkdir("floppy") &&
                copy_pair(templates.filePath("floppy"), "xdgj", "floppy"));

        const pid_t child = ::fork();
        QVERIFY(child >= 0);
        if (child == 0) {
            RecordDatabase db;
            g_watch = {true, kill_at, -1};
            const bool opened = db.open_database("xdgj.zfq");
            const bool imported = import_register(db, "floppy").ok();
            ::_exit(opened && !imported ? 0 : 1);
        }
        int status = 0;
        QCOMPARE(::waitpid(child, &status, 0), child);
        const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
        QVERIFY2(killed || (WIFEXITED(status) && WEXITSTATUS(status) == 0),
                 qPrintable(QStringLiteral("kill at %1: status %2").arg(kill_at).arg(status)));

        RecordDatabase next_start;
        const StoreResult reopened = open_register(next_start);
        QVERIFY2(reopened.ok(),
                 qPrintable(QStringLiteral("kill at %1: %2").arg(kill_at).arg(reopened.problem())));
        const RegisterModel found = read_register(next_start);
        const QString as_old = model_difference(m_register, found);
        const QString as_imported = model_difference(m_floppy, found);
        QVERIFY2(as_old.isEmpty() || as_imported.isEmpty(),
                 qPrintable(
                     QStringLiteral("kill at %1: %2 / %3").arg(kill_at).arg(as_old, as_imported)));
        if (!killed) {
            QVERIFY(as_old.isEmpty());
            break;
        }
    }
}

QTEST_GUILESS_MAIN(TestIoFailures)
#include "test_reliability_io_failures.moc"
