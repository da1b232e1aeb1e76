#include "RegisterModel.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/RecordHistory.h"
#include "core/platform/Values.h"
#include "core/stores/SnapshotStore.h"
#include "core/stores/Snapshots.h"
#include "core/stores/Stores.h"
#include "support/Folder.h"

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>

#include <chrono>
#include <map>
#include <optional>
#include <thread>

using namespace korvane;
using namespace korvane::test;

namespace {

// An unset, unreadable, zero or negative variable gives the fallback, so the environment cannot
// ask for 0 trials or a seed of 0.
int setting(const char* name, int fallback) {
    bool ok = false;
    const int value = qEnvironmentVariableIntValue(name, &ok);
    return ok && value > 0 ? value : fallback;
}

// A snapshot the writer started: the register it must hold, if it exists at all.
struct SnapshotExpectation {
    QString folder;
    RegisterModel register_then;
    bool acknowledged = false;
    bool in_store = false; // a day of the snapshot store, named `folder`
};

// The writer's log replayed on the model of the register.
class Replay {
public:
    // The register's bin (its documents' 文号, oldest first) and the number of its history's
    // entries, as the register's model goes.
    struct Kept {
        QStringList bin;
        int history = 0;
        QHash<QString, ModelRecord> binned; // what went into the bin, by 文号
        bool operator==(const Kept& other) const {
            return bin == other.bin && history == other.history;
        }
    };
    Replay(RegisterModel start, Kept kept, const RegisterModel& floppy_new,
           const RegisterModel& floppy_old)
        : m_model(std::move(start))
        , m_kept(std::move(kept))
        , m_floppy_new(floppy_new)
        , m_floppy_old(floppy_old) {}

    // False (with error()) when a line makes no sense or a write reported failure.
    bool feed(const QString& line) {
        if (line == QLatin1String("END"))
            return true;
        const QStringList words = line.split(QLatin1Char(' '));
        if (words.size() >= 2 && words[0] == QLatin1String("B")) {
            m_pending = words.mid(1).join(QLatin1Char(' '));
            m_after = apply(words.mid(1));
            ++m_begun[words[1]];
            return m_after.has_value();
        }
        if (words.size() >= 3 && words[0] == QLatin1String("D") && m_pending &&
            words.mid(1, words.size() - 2).join(QLatin1Char(' ')) == *m_pending) {
            if (words.last() != QLatin1String("1")) {
                m_error = QStringLiteral("the write \"%1\" reported failure").arg(*m_pending);
                return false;
            }
            m_model = *m_after;
            m_kept = m_kept_after;
            for (SnapshotExpectation& snapshot : m_snapshots)
                snapshot.acknowledged = true;
            m_pending.reset();
            m_after.reset();
            ++m_acknowledged;
            return true;
        }
        m_error = QStringLiteral("unexpected line \"%1\"").arg(line);
        return false;
    }

    const RegisterModel& acknowledged() const { return m_model; }
    const Kept& kept() const { return m_kept; }
    const Kept& kept_after() const { return m_kept_after; }
    // The register after the write that was under way when the writer died, if one was.
    const std::optional<RegisterModel>& pending_after() const { return m_after; }
    const std::optional<QString>& pending() const { return m_pending; }
    const QList<SnapshotExpectation>& snapshots() const { return m_snapshots; }
    int acknowledged_writes() const { return m_acknowledged; }
    const std::map<QString, int>& begun() const { return m_begun; }
    QString error() const { return m_error; }

private:
    // Also finds records marked as deleted, until a purge drops them. The result -1 makes modify,
    // append and delete end in the error branch of apply().
    int find(const QString& token) const {
        for (int i = 0; i < m_model.size(); ++i) {
            if (m_model[i].token() == token)
                return i;
        }
        return -1;
    }

    std::optional<RegisterModel> apply(const QStringList& op) {
        RegisterModel next = m_model;
        Kept& kept = m_kept_after;
        kept = m_kept;
        const QString& kind = op[0];
        const int index = op.size() > 1 ? find(op[1]) : -1;
        const qint64 stamp = op.size() > 2 ? op[2].toLongLong() : 0;
        if (kind == QLatin1String("open") || kind == QLatin1String("upgrade") ||
            kind == QLatin1String("index")) {
        } else if (kind == QLatin1String("add") && op.size() == 3) {
            next.append({document_values(op[1], stamp), false});
            ++kept.history;
        } else if (kind == QLatin1String("modify") && index >= 0) {
            next[index].values = document_values(op[1], stamp);
            ++kept.history;
        } else if (kind == QLatin1String("append") && index >= 0) {
            QVariant& memo = next[index].values[reg::MEMO - 1];
            memo = memo.toString() + memo_entry(op[1], int(stamp));
            ++kept.history;
        } else if (kind == QLatin1String("delete") && index >= 0) {
            next[index].deleted = true;
        } else if (kind == QLatin1String("purge")) {
            for (const ModelRecord& record : next) {
                if (record.deleted) {
                    kept.bin.append(record.token());
                    kept.binned.insert(record.token(), record);
                    ++kept.history;
                }
            }
            next.removeIf([](const ModelRecord& record) { return record.deleted; });
        } else if (kind == QLatin1String("restore") && !kept.bin.isEmpty()) {
            // The newest entry, at the end of the register.
            ModelRecord back = kept.binned.value(kept.bin.takeLast());
            back.deleted = false;
            next.append(back);
            ++kept.history;
        } else if (kind == QLatin1String("empty")) {
            kept.history += int(kept.bin.size());
            kept.bin.clear();
        } else if (kind == QLatin1String("downgrade")) {
            // An older register has neither; the upgrade gives it an empty bin and history.
            strip_all(next);
            kept = {};
        } else if ((kind == QLatin1String("snapshot") || kind == QLatin1String("store")) &&
                   op.size() == 2) {
            const QDateTime day(QDate(2000, 1, 1).addDays(op[1].toLongLong()), {});
            m_snapshots.append({date_text(day), m_model, false, kind == QLatin1String("store")});
        } else if (kind == QLatin1String("import") && op.size() == 2) {
            next = op[1] == QLatin1String("new") ? m_floppy_new : m_floppy_old;
            kept = {{}, 1, {}}; // the floppy's pair has none: one entry tells of the import
        } else {
            m_error = QStringLiteral("no such write or record: \"%1\"").arg(op.join(' '));
            return std::nullopt;
        }
        return next;
    }

    RegisterModel m_model;
    Kept m_kept;
    Kept m_kept_after;
    RegisterModel m_floppy_new;
    RegisterModel m_floppy_old;
    std::optional<QString> m_pending;
    // Holds a value only between the start of a write and its done line.
    std::optional<RegisterModel> m_after;
    QList<SnapshotExpectation> m_snapshots;
    int m_acknowledged = 0;
    std::map<QString, int> m_begun;
    QString m_error;
};

// With the prefix "FN" and a count of 3 this gives the tokens FN1 to FN3 with the stamps 91 to 93.
RegisterModel documents(const QString& prefix, int count, bool older) {
    RegisterModel model;
    for (int i = 1; i <= count; ++i) {
        const QList<QVariant> values = document_values(prefix + QString::number(i), 90 + i);
        model.append({older ? stripped(values) : values, false});
    }
    return model;
}

// The text after the last newline is dropped: "a\nb\n" gives a and b, and "a\nB ad" gives only a.
// Without this a half-printed line would fail the replay.
QStringList complete_lines(const QByteArray& output) {
    QStringList lines = QString::fromUtf8(output).split(QLatin1Char('\n'));
    lines.removeLast(); // empty, or a line the kill cut short
    return lines;
}

} // namespace

// The writer program killed at random moments: after every kill the register opens, both
// files are sound, every acknowledged write is there and nothing is there by halves.
class TestCrash : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void killed_writer_loses_nothing();
};

void TestCrash::killed_writer_loses_nothing() {
    Folder folder;
    QVERIFY(folder.dir.isValid());

    const RegisterModel floppy_new = documents(QStringLiteral("FN"), 3, false);
    const RegisterModel floppy_old = documents(QStringLiteral("FO"), 2, true);
    QVERIFY(QDir().mkdir(QStringLiteral("floppy-new")) &&
            QDir().mkdir(QStringLiteral("floppy-old")));
    QVERIFY(write_register(QStringLiteral("floppy-new/xdgj.zfq"), register_layout(), floppy_new));
    QVERIFY(
        write_register(QStringLiteral("floppy-old/xdgj.zfq"), older_register_layout(), floppy_old));

    const quint32 seed =
        quint32(setting("KORVANE_CRASH_SEED", int(QRandomGenerator::global()->bounded(1 << 30))));
    const int trials = setting("KORVANE_CRASH_TRIALS", 300);
    const int max_delay_us = setting("KORVANE_CRASH_MAX_DELAY_MS", 50) * 1000;
    qInfo("crash test: seed %u (KORVANE_CRASH_SEED), %d trials (KORVANE_CRASH_TRIALS)", seed,
          trials);
    QRandomGenerator random(seed);

    RegisterModel model;
    Replay::Kept kept;
    int pending_kills = 0;
    int acknowledged = 0;
    int snapshots_checked = 0;
    int store_days_checked = 0;
    int indexes_checked = 0;
    std::map<QString, int> begun, caught;
    for (int trial = 1; trial <= trials; ++trial) {
        const QString context = QStringLiteral("seed %1, trial %2").arg(seed).arg(trial);
        QProcess writer;
        writer.setProcessChannelMode(QProcess::SeparateChannels);
        writer.start(QStringLiteral(CRASH_WRITER),
                     {QString::number(random.generate()), QString::number(qint64(trial) * 1000)});
        QVERIFY2(writer.waitForStarted(), qPrintable(context));
        std::this_thread::sleep_for(std::chrono::microseconds(random.bounded(max_delay_us + 1)));
        ::kill(pid_t(writer.processId()), SIGKILL);
        QVERIFY2(writer.waitForFinished(), qPrintable(context));
        const QByteArray errors = writer.readAllStandardError();
        QVERIFY2(errors.isEmpty(), qPrintable(context + ": " + QString::fromUtf8(errors)));

        Replay replay(model, kept, floppy_new, floppy_old);
        for (const QString& line : complete_lines(writer.readAllStandardOutput()))
            QVERIFY2(replay.feed(line), qPrintable(context + ": " + replay.error()));
        acknowledged += replay.acknowledged_writes();
        for (const auto& [kind, n] : replay.begun())
            begun[kind] += n;
        if (replay.pending()) {
            ++pending_kills;
            ++caught[replay.pending()->section(QLatin1Char(' '), 0, 0)];
        }

        // The next start of the program: the register opens, whole.
        RecordDatabase db;
        const StoreResult opened = open_register(db);
        QVERIFY2(opened.ok(), qPrintable(context + ": " + opened.problem()));
        QCOMPARE(db.field_count(), reg::FIELD_COUNT);
        const RegisterModel actual = read_register(db);
        // The bin and the history stand as the register does: a write and its record of
        // itself are one.
        Replay::Kept actual_kept;
        {
            RecordHistory history(db);
            const std::vector<BinEntry> bin = history.bin_entries().entries;
            for (auto entry = bin.rbegin(); entry != bin.rend(); ++entry)
                actual_kept.bin.append(entry->number);
            HistoryFilter every;
            every.limit = 0;
            actual_kept.history = int(history.recent_history(every).entries.size());
        }
        // A body index that is trusted after the kill holds exactly the bodies; one that is
        // not (half built, or left by a swap) is built and then does.
        const QString alias = QStringLiteral("xdgj");
        if (db.body_index_percent(alias) == 100) {
            QVERIFY2(db.body_index_agrees(alias), qPrintable(context + ": " + db.last_error()));
            ++indexes_checked;
        }
        while (db.body_index_percent(alias) < 100)
            QVERIFY2(db.build_body_index_step(alias, 50),
                     qPrintable(context + ": " + db.last_error()));
        QVERIFY2(db.body_index_agrees(alias), qPrintable(context + ": " + db.last_error()));
        db.close_all_databases();
        const QString as_acknowledged = model_difference(replay.acknowledged(), actual);
        const QString as_pending =
            replay.pending_after() ? model_difference(*replay.pending_after(), actual) : "-";
        QVERIFY2(as_acknowledged.isEmpty() || as_pending.isEmpty(),
                 qPrintable(QStringLiteral("%1, killed during \"%2\": %3 / %4")
                                .arg(context, replay.pending().value_or(QStringLiteral("-")),
                                     as_acknowledged, as_pending)));
        const bool at_acknowledged = as_acknowledged.isEmpty() && actual_kept == replay.kept();
        const bool at_pending = as_pending.isEmpty() && actual_kept == replay.kept_after();
        QVERIFY2(at_acknowledged || at_pending,
                 qPrintable(QStringLiteral("%1, killed during \"%2\": bin %3, %4 entries; expected"
                                           " bin %5, %6 entries or bin %7, %8 entries")
                                .arg(context, replay.pending().value_or(QStringLiteral("-")),
                                     actual_kept.bin.join(','))
                                .arg(actual_kept.history)
                                .arg(replay.kept().bin.join(','))
                                .arg(replay.kept().history)
                                .arg(replay.kept_after().bin.join(','))
                                .arg(replay.kept_after().history)));
        model = at_acknowledged ? replay.acknowledged() : *replay.pending_after();
        kept = at_acknowledged ? replay.kept() : replay.kept_after();
        for (const char* file : {"xdgj.zfq", "xdgj.edt"})
            QVERIFY2(integrity_of(QString::fromLatin1(file)) == QLatin1String("ok"),
                     qPrintable(context + ": " + file + ": " + integrity_of(file)));
        // A journal whose header was never completed may stay: it was not yet in use, and
        // SQLite passes over it. A register kept aside by a swap must not.
        for (const char* leftover : {"xdgj-old.zfq", "xdgj-old.edt"})
            QVERIFY2(
                !QFile::exists(QString::fromLatin1(leftover)),
                qPrintable(QStringLiteral("%1, killed during \"%2\": %3 left behind (%4 bytes)")
                               .arg(context, replay.pending().value_or(QStringLiteral("-")),
                                    QString::fromLatin1(leftover))
                               .arg(QFileInfo(QString::fromLatin1(leftover)).size())));

        // The store is usable: every day it lists has its whole list and its pages, none
        // is half there.
        const SnapshotStore store(QDir::currentPath());
        const PageIndex pages = store.load_pages();
        for (const QString& day : store.days())
            QVERIFY2(store.day_problem(day, pages).isEmpty(),
                     qPrintable(context + ": " + store.day_problem(day, pages)));

        // Every snapshot holds the register as it stood when it was taken, or is absent.
        for (const SnapshotExpectation& snapshot : replay.snapshots()) {
            if (snapshot.in_store) {
                if (!store.has_day(snapshot.folder)) {
                    QVERIFY2(!snapshot.acknowledged,
                             qPrintable(context + ": no " + snapshot.folder + " in the store"));
                    continue;
                }
                QVERIFY(QDir().mkdir(QStringLiteral("rebuilt")));
                const Outcome rebuilt =
                    rebuild_snapshot_day(snapshot.folder, QStringLiteral("rebuilt"));
                QVERIFY2(rebuilt.ok(), qPrintable(context + ": " + rebuilt.problem()));
                RecordDatabase copy;
                QVERIFY2(copy.open_database(QStringLiteral("rebuilt/xdgj.zfq")),
                         qPrintable(context + ": " + copy.last_error()));
                const QString difference =
                    model_difference(snapshot.register_then, read_register(copy));
                QVERIFY2(difference.isEmpty(), qPrintable(context + ", store day " +
                                                          snapshot.folder + ": " + difference));
                copy.close_all_databases();
                QVERIFY(QDir(QStringLiteral("rebuilt")).removeRecursively());
                ++store_days_checked;
                continue;
            }
            if (!QFileInfo::exists(snapshot.folder)) {
                QVERIFY2(!snapshot.acknowledged, qPrintable(context + ": no " + snapshot.folder));
                continue;
            }
            RecordDatabase copy;
            QVERIFY2(copy.open_database(snapshot.folder + QStringLiteral("/xdgj.zfq")),
                     qPrintable(context + ": " + copy.last_error()));
            const QString difference =
                model_difference(snapshot.register_then, read_register(copy));
            QVERIFY2(difference.isEmpty(),
                     qPrintable(context + ", snapshot " + snapshot.folder + ": " + difference));
            copy.close_all_databases();
            QVERIFY(QDir(snapshot.folder).removeRecursively());
            ++snapshots_checked;
        }
    }

    QStringList kinds;
    for (const auto& [kind, n] : begun)
        kinds.append(QStringLiteral("%1 %2 (%3 killed midway)").arg(kind).arg(n).arg(caught[kind]));
    qInfo("crash test: %d trials, %d acknowledged writes, %d kills during a write, %d snapshots "
          "and %d store days checked, %d trusted body indexes checked; writes begun: %s",
          trials, acknowledged, pending_kills, snapshots_checked, store_days_checked,
          indexes_checked, qPrintable(kinds.join(", ")));
    // Every page the days hold, read and checked once at the end.
    const QStringList damaged = SnapshotStore(QDir::currentPath()).damaged_days();
    QVERIFY2(damaged.isEmpty(), qPrintable(damaged.join(QStringLiteral(", "))));
    QVERIFY(indexes_checked > 0);
}

QTEST_GUILESS_MAIN(TestCrash)
#include "test_reliability_crash.moc"
