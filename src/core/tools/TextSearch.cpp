#include "core/tools/TextSearch.h"

#include "core/stores/Stores.h"

namespace korvane {

FoldedTerm body_keyword(const QString& keyword_box_text) {
    return FoldedTerm(keyword_box_text.trimmed());
}

bool body_matches_keyword(const QByteArray& body, const QString& keyword_box_text) {
    return body_keyword(keyword_box_text).found_in(body);
}

bool copy_body_matches(RecordDatabase& db, const QString& keyword_box_text, const QString& file,
                       const QStringList& field_names, RecordDatabase::CopyMode mode) {
    return db.copy_records_containing(file, reg::BODY, body_keyword(keyword_box_text), field_names,
                                      mode);
}

} // namespace korvane
