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

SearchMatches find_search_matches(RecordDatabase& db, ScanTextReader& scans,
                                  const QString& keyword_box_text, bool bodies_only) {
    const FoldedTerm keyword = body_keyword(keyword_box_text);
    BodyAndScanSearch search(scans, db, keyword, bodies_only);
    // The index lists the body hits; the scan hits join them.
    QSet<qint64> in_body;
    if (std::optional<RecordDatabase::Listed> listed =
            db.list_records_containing(reg::BODY, keyword, search.hit_ids(), in_body)) {
        for (const qint64 id : search.hit_ids())
            search.take(in_body.contains(id), id);
        return {std::move(*listed), search.scan_only_ids(), {}, {}};
    }
    QSet<qint64> chosen;
    if (!keyword.empty()) {
        // Without a complete index every body is read; the register's current record stays.
        const int saved = db.record_number();
        int unreadable = 0;
        int read = 0;
        for (db.go_first(); !db.at_end(); db.skip_records()) {
            const qint64 id = db.record_id();
            const quint64 failures = db.read_failures();
            const QByteArrayView body = db.stored_bytes(reg::BODY);
            if (db.read_failures() != failures) {
                ++unreadable;
                continue;
            }
            ++read;
            if (search.take(keyword.found_in(body), id))
                chosen.insert(id);
        }
        db.go_to_record(saved);
        // On the server a body that cannot be read means the server cannot be reached: no
        // answer at all. In a local pair it is damage, and what could be read is listed.
        if (unreadable > 0 && db.current_file().isEmpty())
            return {RecordDatabase::Listed(), {}, db.last_error(), {}};
        if (unreadable > 0) {
            SearchMatches matches{db.list_records_with_ids(chosen), search.scan_only_ids(), {}, {}};
            matches.damage = QStringLiteral("登记簿已损坏：%1份文件的正文读不出来（%2）。"
                                            "下面列出的是其余%3份文件中找到的。")
                                 .arg(unreadable)
                                 .arg(db.last_error())
                                 .arg(read);
            return matches;
        }
    }
    return {db.list_records_with_ids(chosen), search.scan_only_ids(), {}, {}};
}

} // namespace korvane
