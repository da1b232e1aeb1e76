#pragma once

#include "core/platform/FoldedTerm.h"
#include "core/platform/RecordDatabase.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace korvane {

// The keyword of the body-text search: the text of the search box, trimmed, matched as a
// FoldedTerm; an empty or blank keyword matches nothing.
FoldedTerm body_keyword(const QString& keyword_box_text);

// Whether body (the stored body: UTF-8 bytes) contains the keyword typed in the search box.
bool body_matches_keyword(const QByteArray& body, const QString& keyword_box_text);

// The search as the grid shows it: the documents whose body contains the keyword or, unless
// bodies_only, whose scans' recognised text does (the register's files at register_file), in
// register order, copied with the given fields to the pair `file`; the title (the copy's
// first field) of a document found only in scan text is marked (scan_hit_marker).
bool copy_search_matches(RecordDatabase& db, const QString& register_file,
                         const QString& keyword_box_text, bool bodies_only, const QString& file,
                         const QStringList& field_names, RecordDatabase::CopyMode mode);

} // namespace korvane
