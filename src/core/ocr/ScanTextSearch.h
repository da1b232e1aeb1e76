#pragma once

#include "core/engine/sqlite/SqlStatement.h"
#include "core/platform/FoldedTerm.h"
#include "core/platform/Outcome.h"

#include <QList>
#include <QSet>
#include <QString>

#include <optional>

namespace korvane {

// The body-text search over the text recognised in scans: which records have a scan whose
// text holds the keyword, matched exactly as bodies are (FoldedTerm).
//
// The index of the text (ScanTextIndex) gives the candidates, which are confirmed against
// the text; without a trusted index every stored text is read and matched in turn.
struct ScanTextHits : Outcome {
    QSet<qint64> ids; // record ids
};

class RecordDatabase;

// The record ids whose scan text may hold the keyword, from the index, or none to say
// "every stored text" (no trusted index, or a keyword without grams). Whatever it gives is
// confirmed against the stored text, so it may give more than the hits, never fewer.
std::optional<QList<qint64>> scan_text_candidates(SqlConnection& connection,
                                                  const FoldedTerm& term);

ScanTextHits find_in_scan_text(const QString& register_file, const FoldedTerm& term);

// Searches the scan text of the register open in the program through one connection kept
// for as long as that register stays open: opening it and reading its layout cost more
// than a search through the index. Another opening (a restore, an import, a reopen after an
// error) gets a connection of its own, so an old file is never read. No read is left open
// between searches, so writers never wait on it.
class ScanTextReader {
public:
    // The hits in the current register of db (on the server, the server's text, searched
    // there); none with no register open.
    ScanTextHits find(const RecordDatabase& db, const FoldedTerm& term);

private:
    SqlConnection m_connection; // open for the register opened as m_serial
    quint64 m_serial = 0;
};

// The search as the grid shows it: a record matches by its body or, unless only bodies are
// searched, by the text of its scans; records found only through a scan are marked as such.
class BodyAndScanSearch {
public:
    BodyAndScanSearch(ScanTextReader& scans, const RecordDatabase& db, const FoldedTerm& term,
                      bool bodies_only);

    // Called for a record with whether its body matched; true when the record goes into the
    // result.
    bool take(bool body_matches, qint64 record_id);
    // The records whose scan text holds the term (none when only bodies are searched).
    const QSet<qint64>& hit_ids() const { return m_hits.ids; }
    // The records taken that were found only in scan text.
    const QSet<qint64>& scan_only_ids() const { return m_scan_only; }

private:
    ScanTextHits m_hits;
    QSet<qint64> m_scan_only;
};

// What marks a title found only in scan text.
QString scan_hit_marker();

} // namespace korvane
