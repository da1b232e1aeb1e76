#pragma once

#include "core/platform/FoldedTerm.h"

#include <QByteArray>
#include <QString>

namespace korvane {

// The keyword of the body-text search: the text of the search box, trimmed, matched as a
// FoldedTerm; an empty or blank keyword matches nothing.
FoldedTerm body_keyword(const QString& keyword_box_text);

// Whether body (the stored body: UTF-8 bytes) contains the keyword typed in the search box.
bool body_matches_keyword(const QByteArray& body, const QString& keyword_box_text);

} // namespace korvane
