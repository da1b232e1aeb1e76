#include "core/ocr/RecognitionPass.h"

#include "core/engine/sqlite/BodyGrams.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/ocr/DocumentReading.h"
#include "core/ocr/ScanTextIndex.h"

#include <sqlite3.h>

namespace korvane {

namespace {

// The register the user works on was checked when it was opened; this second connection
// only joins it, with the same safe way of writing. It does not look at journals: one beside
// the files may be the user's save under way.
Outcome join_register(const QString& register_file, SqlConnection& connection, int busy_ms) {
    const PairPaths paths = pair_paths(register_file);
    if (!connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READWRITE) ||
        !attach_database(connection, paths.edt, "edt", false))
        return Outcome::failure(connection.error());
    sqlite3_busy_timeout(connection.handle(), busy_ms);
    // The index of the text is cut into grams here too.
    if (!register_body_tokenizer(connection.handle()))
        return Outcome::failure(connection.error());
    SqlStatement same(connection.handle(),
                      "SELECT (SELECT id FROM main.pair) = (SELECT id FROM edt.pair)");
    if (!same.ok() || !same.next_row() || same.column_int(0) != 1)
        return Outcome::failure(QStringLiteral("登记簿的两个文件不配套"));
    same.finalize();
    if (!connection.exec("PRAGMA main.synchronous=EXTRA; PRAGMA edt.synchronous=EXTRA"))
        return Outcome::failure(connection.error());
    return {};
}

bool busy(SqlConnection& connection) {
    const int code = sqlite3_errcode(connection.handle()) & 0xff;
    return code == SQLITE_BUSY || code == SQLITE_LOCKED;
}

// How often, and how far apart, a write held off by another connection is tried again
// before the pass gives way (and the page is read again at a later pass).
constexpr int HELD_OFF_TRIES = 50;
constexpr int HELD_OFF_PAUSE_MS = 100;

// A claimed scan is given back however the reading of it ends.
struct Claim {
    ScanClaims* claims = nullptr;
    scan_text::ScanRef ref;
    ~Claim() {
        if (claims && ref.valid())
            claims->release(ref);
    }
};

} // namespace

bool ScanClaims::claim_next(SqlConnection& connection, scan_text::ScanRef& next) {
    std::lock_guard lock(m_mutex);
    if (!scan_text::next_unread(connection, next, m_taken))
        return false;
    if (next.valid())
        m_taken.push_back(next);
    return true;
}

void ScanClaims::release(const scan_text::ScanRef& ref) {
    std::lock_guard lock(m_mutex);
    std::erase_if(
        m_taken, [&](const scan_text::ScanRef& t) { return t.id == ref.id && t.slot == ref.slot; });
}

RecognitionRun recognise_unread_scans(Recognizer& recognizer, const RecognitionOptions& options) {
    RecognitionRun run;
    auto stopped = [&] { return options.stop && options.stop->load(); };
    SqlConnection connection;
    if (const Outcome joined =
            join_register(options.register_file, connection, options.busy_timeout_ms);
        !joined) {
        run.busy = busy(connection);
        run.fail(joined.problem());
        return run;
    }
    auto give_way = [&] {
        run.busy = busy(connection);
        run.fail(connection.error());
        return run;
    };
    // Writes that another connection's read holds off are tried again a while before the
    // pass gives way.
    auto with_retries = [&](const std::function<scan_text::SaveResult()>& write) {
        for (int tries = 0;; ++tries) {
            scan_text::SaveResult result = write();
            if (result || !result.busy || tries == HELD_OFF_TRIES || stopped())
                return result;
            if (options.held_off)
                options.held_off();
            sqlite3_sleep(HELD_OFF_PAUSE_MS);
        }
    };
    // One step of the text's index (ScanTextIndex), tried again while held off.
    auto index_step = [&](bool& complete) {
        return with_retries([&] {
            scan_text::SaveResult result;
            const scan_text::IndexBuild built = scan_text::ensure_index(connection);
            complete = built && built.complete;
            if (!built) {
                result.busy = built.busy;
                result.fail(built.problem());
            }
            return result;
        });
    };
    // An index that is missing (a register from before it, or from a backup) or that cannot
    // be trusted is built first, and what changed since the last pass is indexed, in short
    // steps that a close ends between any two.
    auto index_all = [&] {
        for (bool complete = !scan_text::has_table(connection); !complete;) {
            if (stopped()) {
                run.stopped = true;
                return false;
            }
            if (const scan_text::SaveResult indexed = index_step(complete); !indexed) {
                run.busy = indexed.busy;
                run.fail(indexed.problem());
                return false;
            }
        }
        return true;
    };
    // The index is checked against the texts once a pass; one found damaged is made anew
    // and caught up by index_all. A lock only puts the check off to the next pass.
    if (scan_text::has_table(connection)) {
        const scan_text::IndexBuild verified = scan_text::verify_index(connection);
        if (!verified && !verified.busy) {
            run.fail(verified.problem());
            return run;
        }
    }
    if (!index_all())
        return run;
    for (int read = 0; options.max_scans < 0 || read < options.max_scans; ++read) {
        if (stopped()) {
            run.stopped = true;
            break;
        }
        if (!scan_text::counts(connection, run.counts))
            return give_way();
        if (options.progress)
            options.progress(run.counts);
        scan_text::ScanRef next;
        if (!(options.claims ? options.claims->claim_next(connection, next)
                             : scan_text::next_unread(connection, next)))
            return give_way();
        if (!next.valid())
            break;
        const Claim claim{options.claims, next};
        // Measured before it is read: a huge file is noted without being loaded.
        QByteArray bytes;
        const qint64 size = scan_text::scan_size(connection, next);
        scan_text::Status status = scan_text::Failed;
        QString text;
        QString note;
        if (const QString kind = scan_text::stored_kind_problem(connection, next);
            !kind.isEmpty()) {
            note = kind; // noted as it is, compared by its size when stored
        } else if (size > options.limits.max_file_bytes) {
            note = QStringLiteral("文件太大（%1 MB）").arg(size / (1024 * 1024));
        } else {
            if (!scan_text::read_scan_bytes(connection, next, bytes))
                return give_way();
            // Every page of it: a PDF's text layer as it is, the other pages recognised.
            const DocumentText read =
                read_document_text(recognizer, bytes, options.limits, options.stop);
            if (!read) {
                run.fail(read.problem());
                return run;
            }
            if (read.stopped) {
                run.stopped = true;
                break;
            }
            status = read.status;
            text = read.text;
            note = read.note;
        }
        // What was read is kept while the write waits: a page is never read twice for a lock.
        scan_text::SaveResult saved = with_retries([&] {
            scan_text::SaveResult result;
            if (!scan_text::has_table(connection)) {
                if (const Outcome made = scan_text::ensure_schema(connection); !made) {
                    result.busy = busy(connection);
                    result.fail(made.problem());
                    return result;
                }
            }
            result = scan_text::save(connection, next, bytes, size, status, text, note);
            // The index's triggers fail only when its list of stale texts is gone: built
            // anew, it lets the text be stored.
            if (!result && !result.busy && scan_text::index_present(connection) &&
                scan_text::rebuild_index(connection))
                result = scan_text::save(connection, next, bytes, size, status, text, note);
            return result;
        });
        if (!saved) {
            run.busy = saved.busy;
            run.fail(saved.problem());
            return run;
        }
        if (saved.stored)
            ++(status == scan_text::Recognised ? run.recognised : run.failed);
        // The text just stored goes into the index (with a few more, when some are left).
        bool indexed = false;
        if (const scan_text::SaveResult step = index_step(indexed); !step) {
            run.busy = step.busy;
            run.fail(step.problem());
            return run;
        }
    }
    // The index was new or had some left (a pass of a single text makes it): it is done now.
    if (!run.stopped && !index_all())
        return run;
    scan_text::counts(connection, run.counts);
    if (options.progress)
        options.progress(run.counts);
    return run;
}

} // namespace korvane
