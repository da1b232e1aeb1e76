#include "core/ocr/ServerRecognitionPass.h"

#include "core/engine/pg/PgConnection.h"
#include "core/ocr/DocumentReading.h"
#include "core/ocr/ServerScanText.h"

namespace korvane {

namespace {

// A claimed scan is given back however the reading of it ends.
struct ServerClaim {
    PgConnection& connection;
    const QString& alias;
    scan_text::ScanRef ref;
    ~ServerClaim() { scan_text::server::release(connection, alias, ref); }
};

} // namespace

RecognitionRun recognise_unread_server_scans(Recognizer& recognizer, PgConnection& connection,
                                             const ServerRecognitionOptions& options) {
    RecognitionRun run;
    auto stopped = [&] { return options.stop && options.stop->load(); };
    auto give_way = [&](const Outcome& failed) {
        run.busy = true; // the server is away or busy: another pass tries again later
        run.fail(failed.problem());
        return run;
    };
    // A layout from before the text was kept on the server: nothing to do until it is
    // brought up to date.
    if (!scan_text::server::has_table(connection, options.alias))
        return run;
    for (int read = 0; options.max_scans < 0 || read < options.max_scans; ++read) {
        if (stopped()) {
            run.stopped = true;
            break;
        }
        if (!scan_text::server::counts(connection, options.alias, run.counts))
            return give_way(Outcome::failure(QStringLiteral("登记簿服务器读不出来")));
        if (options.progress)
            options.progress(run.counts);
        const scan_text::server::Claimed claimed =
            scan_text::server::claim_next(connection, options.alias);
        if (!claimed)
            return give_way(claimed);
        if (!claimed.ref.valid())
            break;
        const ServerClaim claim{connection, options.alias, claimed.ref};
        if (options.claimed)
            options.claimed(claimed.ref);
        const scan_text::ScanRef& next = claimed.ref;
        // Measured before it is read: a huge file is noted without being fetched.
        const qint64 size = scan_text::server::scan_size(connection, options.alias, next);
        if (size < 0)
            continue; // removed meanwhile
        QByteArray bytes;
        scan_text::Status status = scan_text::Failed;
        QString text;
        QString note;
        if (size > options.limits.max_file_bytes) {
            note = QStringLiteral("文件太大（%1 MB）").arg(size / (1024 * 1024));
        } else {
            if (!scan_text::server::read_scan_bytes(connection, options.alias, next, bytes))
                return give_way(Outcome::failure(QStringLiteral("影印文件读不出来")));
            if (bytes.isEmpty() && size > 0)
                continue; // removed meanwhile
            const DocumentText document =
                read_document_text(recognizer, bytes, options.limits, options.stop);
            if (!document) {
                run.fail(document.problem());
                return run;
            }
            if (document.stopped) {
                run.stopped = true;
                break;
            }
            status = document.status;
            text = document.text;
            note = document.note;
        }
        const scan_text::SaveResult saved = scan_text::server::save(
            connection, options.alias, next, bytes, size, status, text, note);
        if (!saved)
            return give_way(saved);
        if (saved.stored)
            ++(status == scan_text::Recognised ? run.recognised : run.failed);
    }
    scan_text::server::counts(connection, options.alias, run.counts);
    if (options.progress)
        options.progress(run.counts);
    return run;
}

} // namespace korvane
