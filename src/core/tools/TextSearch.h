#pragma once

#include "core/engine/RecordDatabase.h"
#include "core/platform/FoldedTerm.h"

#include <QByteArray>
#include <QSet>
#include <QString>

namespace korvane {

class ScanTextReader;

// The keyword of the body-text search: the text of the search box, trimmed, matched as a
// FoldedTerm; an empty or blank keyword matches nothing.
FoldedTerm body_keyword(const QString& keyword_box_text);

// Whether body (the stored body: UTF-8 bytes) contains the keyword typed in the search box.
bool body_matches_keyword(const QByteArray& body, const QString& keyword_box_text);

// What the search as the grid shows it found: the documents whose body contains the keyword
// or, unless bodies_only, whose scans' recognised text does (read through scans), in register
// order, listed for the grid to read (nothing is copied); and those of them found only in
// scan text, whose titles the grid marks (scan_hit_marker).
struct SearchMatches {
    RecordDatabase::Listed listed;
    QSet<qint64> scan_only; // record ids
    // Why the bodies could not be read (the server cannot be reached, say); nothing is
    // listed then, rather than a list that only looks as if nothing was found.
    QString problem;
    // Empty, or why some bodies could not be read: the register is damaged, and the hits
    // are those among the bodies that could.
    QString damage;
};
SearchMatches find_search_matches(RecordDatabase& db, ScanTextReader& scans,
                                  const QString& keyword_box_text, bool bodies_only);

} // namespace korvane
