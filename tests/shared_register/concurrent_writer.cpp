// One computer of the concurrency test: opens the shared register and makes a fixed number
// of random writes (add, modify, delete, purge, refresh), printing one line per write with
// its outcome so the test can hold the server to every acknowledged write:
//   ADD <id> <title> ok | MODIFY <id> <title> ok|conflict | DELETE <id> ok|conflict | PURGE
//   ok|conflict
// Any other failure is printed as "ERROR <what>" and ends the writer.
#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgRecordStore.h"
#include "core/stores/Stores.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTextStream>

#include <cstdio>

using namespace korvane;

namespace {

QList<QVariant> titled(const QString& title) {
    QList<QVariant> values(reg::FIELD_COUNT);
    values[reg::TITLE - 1] = title;
    return values;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4)
        return 2;
    const QString name = args.at(2);
    const int writes = args.at(3).toInt();
    QTextStream out(stdout);
    auto say = [&out](const QString& line) {
        out << line << '\n';
        out.flush();
    };

    PgConnection::Opened connected = PgConnection::open(args.at(1));
    if (!connected.ok()) {
        say(QStringLiteral("ERROR ") + connected.problem());
        return 1;
    }
    PgRecordStore::Opened opened = PgRecordStore::open(
        std::shared_ptr<PgConnection>(std::move(connected.connection)), QStringLiteral("xdgj"));
    if (!opened.ok()) {
        say(QStringLiteral("ERROR ") + opened.problem());
        return 1;
    }
    PgRecordStore& store = *opened.store;
    QRandomGenerator random(qHash(name));
    auto verdict = [](const Outcome& outcome) -> QString {
        if (outcome.ok())
            return QStringLiteral("ok");
        if (outcome.problem() == PgRecordStore::conflict_message() ||
            outcome.problem() == PgRecordStore::removed_message())
            return QStringLiteral("conflict");
        return QString();
    };
    for (int i = 0; i < writes; ++i) {
        const QString title = QStringLiteral("%1-%2").arg(name).arg(i);
        const int choice = random.bounded(100);
        const int record_no = store.count() > 0 ? 1 + random.bounded(store.count()) : 0;
        QString line;
        Outcome outcome;
        if (choice < 45 || record_no == 0) {
            outcome = store.add(titled(title));
            line = QStringLiteral("ADD %1 %2").arg(store.id_of(store.count())).arg(title);
        } else if (choice < 75) {
            const qint64 id = store.id_of(record_no);
            outcome = store.modify(record_no, titled(title));
            line = QStringLiteral("MODIFY %1 %2").arg(id).arg(title);
        } else if (choice < 88) {
            const qint64 id = store.id_of(record_no);
            outcome = store.mark_deleted(record_no);
            line = QStringLiteral("DELETE %1").arg(id);
        } else if (choice < 94) {
            outcome = store.purge();
            line = QStringLiteral("PURGE");
        } else {
            outcome = store.refresh();
            line = QStringLiteral("REFRESH");
        }
        const QString said = verdict(outcome);
        if (said.isEmpty()) {
            say(QStringLiteral("ERROR ") + line + QLatin1Char(' ') + outcome.problem());
            return 1;
        }
        say(line + QLatin1Char(' ') + said);
    }
    return 0;
}
