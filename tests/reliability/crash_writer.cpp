// The writer that the crash test kills: a random stream of the program's own writes on the
// register "xdgj" in the current folder. Before each write it prints "B <what>" and after
// the write returns "D <what> <1|0>", each line flushed at once, so that whoever kills it
// knows which writes were acknowledged and which one may have been under way.
//
//   crash_writer SEED FIRST_STAMP [MAX_WRITES]
//
// Tokens and stamps of new values count up from FIRST_STAMP; the folders "floppy-new" and
// "floppy-old" beside the register hold the pairs that the import takes in.

#include "RegisterModel.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/RecordHistory.h"
#include "core/platform/Values.h"
#include "core/stores/Lifecycle.h"
#include "core/stores/RegisterSwap.h"
#include "core/stores/Stores.h"
#include "core/tools/FloppyTransfer.h"

#include <QRandomGenerator>

#include <unistd.h>

#include <cstdlib>

using namespace korvane;
using namespace korvane::test;

namespace {

void say(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    // Straight to the descriptor: nothing may wait in a buffer when the kill comes.
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(1, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            std::exit(3);
        done += n;
    }
}

void done(const QString& what, bool ok) {
    say(QStringLiteral("D %1 %2").arg(what).arg(ok ? 1 : 0));
}

// Carries the register back to the older layout through the program's register swap, so
// that the next open_register upgrades it.
bool downgrade(RecordDatabase& db) {
    const QString incoming = incoming_register_base() + QStringLiteral(".zfq");
    if (!db.copy_records_to(incoming, {}, older_field_names()))
        return false;
    db.close_all_databases();
    if (!swap_in_incoming_register())
        return false;
    finish_register_swap();
    return true;
}

// Builds the register's body index in steps (each one write), so that the writes after it
// keep an index in step and a kill can fall into a step too.
bool build_body_index(RecordDatabase& db) {
    const QString alias = QStringLiteral("xdgj");
    while (db.body_index_percent(alias) >= 0 && db.body_index_percent(alias) < 100) {
        say(QStringLiteral("B index"));
        const bool built = db.build_body_index_step(alias, 7);
        done(QStringLiteral("index"), built);
        if (!built)
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 3)
        return 2;
    QRandomGenerator random(quint32(std::strtoul(argv[1], nullptr, 10)));
    qint64 stamp = std::strtoll(argv[2], nullptr, 10);
    const int max_writes = argc > 3 ? std::atoi(argv[3]) : 400;

    RecordDatabase db;
    say(QStringLiteral("B open"));
    const bool opened = open_register(db).ok();
    done(QStringLiteral("open"), opened);
    if (!opened || !build_body_index(db))
        return 1;

    for (int n = 0; n < max_writes; ++n) {
        const int count = db.record_count();
        int pick = count == 0 ? 0 : int(random.bounded(100));
        if (count > 25 && pick < 30)
            pick = 50; // keep the register small: delete instead of adding
        const int record_no = count == 0 ? 0 : 1 + int(random.bounded(count));
        QString token;
        if (record_no > 0) {
            db.go_to_record(record_no);
            token = db.read_text(reg::NUMBER);
        }
        ++stamp;

        // Now and then a document comes back from the bin, or the bin is emptied.
        const std::vector<BinEntry> bin = RecordHistory(db).bin_entries().entries;
        if (!bin.empty() && random.bounded(100) < 25) {
            RecordHistory history(db);
            if (random.bounded(3) != 0) {
                say(QStringLiteral("B restore"));
                done(QStringLiteral("restore"), history.restore(bin.front().bin_id, true).ok());
            } else {
                say(QStringLiteral("B empty"));
                done(QStringLiteral("empty"), history.empty_bin().ok());
            }
            continue;
        }
        if (pick < 30) {
            const QString fresh = QStringLiteral("N%1").arg(stamp);
            const QString what = QStringLiteral("add %1 %2").arg(fresh).arg(stamp);
            say(QStringLiteral("B ") + what);
            done(what, db.add_record(document_values(fresh, stamp)));
        } else if (pick < 48) {
            const QString what = QStringLiteral("modify %1 %2").arg(token).arg(stamp);
            say(QStringLiteral("B ") + what);
            done(what, db.modify_record(document_values(token, stamp)));
        } else if (pick < 62) {
            const QString what = QStringLiteral("append %1 %2").arg(token).arg(stamp);
            say(QStringLiteral("B ") + what);
            done(what, db.append_to_field(reg::MEMO, {memo_entry(token, int(stamp))}));
        } else if (pick < 74) {
            const QString what = QStringLiteral("delete %1").arg(token);
            say(QStringLiteral("B ") + what);
            done(what, db.delete_record());
        } else if (pick < 82) {
            say(QStringLiteral("B purge"));
            done(QStringLiteral("purge"), db.purge_deleted());
        } else if (pick < 86) {
            say(QStringLiteral("B downgrade"));
            done(QStringLiteral("downgrade"), downgrade(db));
            say(QStringLiteral("B upgrade"));
            const bool upgraded = open_register(db).ok();
            done(QStringLiteral("upgrade"), upgraded);
            if (!upgraded || !build_body_index(db))
                return 1;
        } else if (pick < 92) {
            // A day folder of plain files, or a day of the snapshot store.
            const bool into_store = pick >= 89;
            const QString what =
                QStringLiteral("%1 %2").arg(into_store ? "store" : "snapshot").arg(stamp);
            say(QStringLiteral("B ") + what);
            done(what,
                 take_daily_snapshot(QDateTime(QDate(2000, 1, 1).addDays(stamp), {}), into_store));
        } else {
            const QString source = pick < 96 ? QStringLiteral("new") : QStringLiteral("old");
            const QString what = QStringLiteral("import ") + source;
            say(QStringLiteral("B ") + what);
            const bool imported = import_register(db, QStringLiteral("floppy-") + source).ok();
            done(what, imported);
            if (!imported || !build_body_index(db))
                return 1;
        }
    }
    say(QStringLiteral("END"));
    return 0;
}
