#include "core/tools/TextSearch.h"

#include "core/ocr/ScanTextSearch.h"
#include "core/stores/Stores.h"

namespace korvane {

FoldedTerm body_keyword(const QString& keyword_box_text) {
    return FoldedTerm(keyword_box_text.trimmed());
}

bool body_matches_keyword(const QByteArray& body, const QString& keyword_box_text) {
    return body_keyword(keyword_box_text).found_in(body);
}

bool copy_search_matches(RecordDatabase& db, const QString& register_file,
                         const QString& keyword_box_text, bool bodies_only, const QString& file,
                         const QStringList& field_names, RecordDatabase::CopyMode mode) {
    const FoldedTerm keyword = body_keyword(keyword_box_text);
    BodyAndScanSearch search(register_file, keyword, bodies_only);
    bool copied = false;
    if (const std::optional<QList<qint64>> bodies = db.ids_containing(reg::BODY, keyword)) {
        // The index has the body hits; the scan hits join them in register order.
        const QSet<qint64> in_body(bodies->begin(), bodies->end());
        QList<qint64> chosen;
        for (const qint64 id : db.ids_in_record_order(in_body + search.hit_ids()))
            if (search.take(in_body.contains(id), id))
                chosen.append(id);
        copied = db.copy_records_with_ids(file, chosen, field_names, mode);
    } else {
        copied = db.copy_records_to(
            file,
            [&db, &keyword, &search] {
                return !keyword.empty() &&
                       search.take(keyword.found_in(db.stored_bytes(reg::BODY)), db.record_id());
            },
            field_names, mode);
    }
    // The title is the copy's first field.
    return copied && search.mark_scan_only_rows(file, 1).ok();
}

} // namespace korvane
