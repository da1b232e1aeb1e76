#include "core/tools/TextSearch.h"

namespace korvane {

FoldedTerm body_keyword(const QString& keyword_box_text) {
    return FoldedTerm(keyword_box_text.trimmed());
}

bool body_matches_keyword(const QByteArray& body, const QString& keyword_box_text) {
    return body_keyword(keyword_box_text).found_in(body);
}

} // namespace korvane
