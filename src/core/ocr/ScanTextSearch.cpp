#include "core/ocr/ScanTextSearch.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/sqlite/BodyGrams.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqlStatement.h"
#include "core/ocr/ScanTextIndex.h"
#include "core/ocr/ScanTextStore.h"
#include "core/ocr/ServerScanText.h"

#include <sqlite3.h>

namespace korvane {

namespace {

Outcome open_for_reading(const QString& file, SqlConnection& connection) {
    const PairPaths paths = pair_paths(file);
    if (!connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READONLY) ||
        !attach_database(connection, paths.edt, "edt", true))
        return Outcome::failure(connection.error());
    sqlite3_busy_timeout(connection.handle(), 1000);
    // The index is cut into grams by this tokenizer, so a connection must register it before it
    // queries scan_index.
    if (!register_body_tokenizer(connection.handle()))
        return Outcome::failure(connection.error());
    return {};
}

// One read: the index is judged, asked and confirmed against the same texts, whatever the
// recognition thread stores meanwhile. The read is ended before returning.
ScanTextHits search_connection(SqlConnection& connection, const FoldedTerm& term) {
    ScanTextHits hits;
    if (!connection.exec("BEGIN")) {
        hits.fail(connection.error());
        return hits;
    }
    // Declared ahead of the statements below, so on every return they are destroyed before the
    // rollback runs.
    struct EndRead {
        SqlConnection& connection;
        ~EndRead() { connection.exec("ROLLBACK"); }
    } end_read{connection};
    if (!scan_text::has_table(connection))
        return hits; // a register no scan of which has been read yet
    const std::optional<QList<qint64>> candidates = scan_text_candidates(connection, term);
    auto confirm = [&](SqlStatement& read) {
        while (read.next_row()) {
            // The view borrows SQLite's buffer, which holds only until the statement steps again
            // or is reset.
            const auto* text = static_cast<const char*>(sqlite3_column_blob(read.handle(), 1));
            const int size = sqlite3_column_bytes(read.handle(), 1);
            if (text && term.found_in(QByteArrayView(text, size)))
                hits.ids.insert(read.column_int(0));
        }
    };
    // No list means the index cannot answer; an empty list is an answer, and leaves no text to
    // read.
    if (!candidates) {
        SqlStatement read(connection.handle(),
                          "SELECT id, text FROM edt.scan_text WHERE status = 1");
        confirm(read);
    } else {
        SqlStatement read(connection.handle(),
                          "SELECT id, text FROM edt.scan_text WHERE status = 1 AND id = ?");
        for (qint64 id : *candidates) {
            read.bind_int(1, id);
            confirm(read);
            // SQLite refuses a new binding on a statement that has been stepped and not reset.
            read.reset();
        }
    }
    return hits;
}

} // namespace

std::optional<QList<qint64>> scan_text_candidates(SqlConnection& connection,
                                                  const FoldedTerm& term) {
    return scan_text::index_candidates(connection, term);
}

ScanTextHits find_in_scan_text(const QString& register_file, const FoldedTerm& term) {
    if (term.empty())
        return {};
    SqlConnection connection;
    if (const Outcome opened = open_for_reading(register_file, connection); !opened) {
        ScanTextHits hits;
        hits.fail(opened.problem());
        return hits;
    }
    return search_connection(connection, term);
}

ScanTextHits ScanTextReader::find(const RecordDatabase& db, const FoldedTerm& term) {
    const quint64 serial = db.open_serial();
    const QString file = db.current_file();
    if (m_serial != serial)
        m_connection.close();
    if (term.empty())
        return {};
    // On the server the text is searched there, through the program's connection.
    if (const std::shared_ptr<PgConnection> server = db.current_server()) {
        scan_text::server::Found found = scan_text::server::find(*server, db.current_alias(), term);
        ScanTextHits hits;
        if (!found)
            hits.fail(found.problem());
        hits.ids = std::move(found.ids);
        return hits;
    }
    if (file.isEmpty())
        return {};
    ScanTextHits hits;
    if (!m_connection.handle()) {
        if (const Outcome opened = open_for_reading(file, m_connection); !opened) {
            m_connection.close();
            hits.fail(opened.problem());
            return hits;
        }
        m_serial = serial;
    }
    hits = search_connection(m_connection, term);
    if (!hits)
        m_connection.close(); // the next search starts from a fresh connection
    return hits;
}

QString scan_hit_marker() {
    return QStringLiteral("〔影印〕");
}

BodyAndScanSearch::BodyAndScanSearch(ScanTextReader& scans, const RecordDatabase& db,
                                     const FoldedTerm& term, bool bodies_only) {
    if (!bodies_only)
        m_hits = scans.find(db, term);
}

bool BodyAndScanSearch::take(bool body_matches, qint64 record_id) {
    if (body_matches)
        return true;
    // Reached only without a body match: record 7 found in both is taken but not noted as
    // scan-only.
    if (!m_hits.ids.contains(record_id))
        return false;
    m_scan_only.insert(record_id);
    return true;
}

} // namespace korvane
