// One computer reading the scans of the shared register (the recognition test runs several):
//   scan_reader <connection> read   prints READY once its recognizer is loaded, waits for a
//                                   line on its input, then reads every scan it can claim,
//                                   printing "READ <id> <slot>" as each is claimed, and
//                                   "DONE <recognised> <failed>" at the end
//   scan_reader <connection> hold   claims the next scan, prints "CLAIMED <id> <slot>" and
//                                   holds the claim until it is killed (or its input ends)
// Any failure is printed as "ERROR <what>".
#include "core/engine/pg/PgConnection.h"
#include "core/ocr/Recognizer.h"
#include "core/ocr/ServerRecognitionPass.h"
#include "core/ocr/ServerScanText.h"
#include "core/platform/Register.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>
#include <iostream>
#include <string>

using namespace korvane;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3)
        return 2;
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
    PgConnection& connection = *connected.connection;
    const QString alias = reg::kAlias;
    std::string line;
    if (args.at(2) == QLatin1String("hold")) {
        const scan_text::server::Claimed claimed = scan_text::server::claim_next(connection, alias);
        if (!claimed.ok() || !claimed.ref.valid()) {
            say(QStringLiteral("ERROR nothing claimed ") + claimed.problem());
            return 1;
        }
        say(QStringLiteral("CLAIMED %1 %2").arg(claimed.ref.id).arg(claimed.ref.slot));
        std::getline(std::cin, line);
        return 0;
    }
    keep_recognition_to_one_thread();
    Recognizer recognizer;
    if (const Outcome loaded = recognizer.load(); !loaded.ok()) {
        say(QStringLiteral("ERROR ") + loaded.problem());
        return 1;
    }
    say(QStringLiteral("READY"));
    std::getline(std::cin, line);
    ServerRecognitionOptions options;
    options.alias = alias;
    options.claimed = [&](const scan_text::ScanRef& ref) {
        say(QStringLiteral("READ %1 %2").arg(ref.id).arg(ref.slot));
    };
    const RecognitionRun run = recognise_unread_server_scans(recognizer, connection, options);
    if (!run.ok()) {
        say(QStringLiteral("ERROR ") + run.problem());
        return 1;
    }
    say(QStringLiteral("DONE %1 %2").arg(run.recognised).arg(run.failed));
    return 0;
}
