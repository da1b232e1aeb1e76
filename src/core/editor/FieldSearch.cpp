#include "core/editor/FieldSearch.h"

#include "core/platform/FoldedTerm.h"
#include "core/platform/RecordDatabase.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"

#include <functional>

namespace korvane {

namespace {

// One pass over the register for one term, appending a line for every match.
void scan_register(RecordDatabase& db, const std::function<bool()>& matches, SearchResult& result) {
    for (; !db.at_end(); db.skip_records()) {
        if (!matches())
            continue;
        result.found = true;
        result.hits += search_hit_line(db.read_text(reg::NUMBER), db.read_text(reg::TITLE),
                                       db.record_number());
    }
}

} // namespace

bool within_search_window(const QDateTime& wanted, const QDateTime& issued) {
    if (!wanted.isValid() || !issued.isValid())
        return false;
    const double months = date_interval_months(wanted, issued);
    return months >= -SEARCH_MONTH_WINDOW - DATE_TOLERANCE &&
           months <= SEARCH_MONTH_WINDOW + DATE_TOLERANCE;
}

QString search_hit_line(const QString& number, const QString& title, int record_no) {
    return QStringLiteral("文号: ") + number + QStringLiteral("  标题: ") + title +
           QStringLiteral("   序号: ") + value_text(qint64(record_no)) + QStringLiteral("\r\n");
}

SearchResult field_search_register(RecordDatabase& db, const SearchTerms& terms) {
    SearchResult result;
    auto text_term = [&](const QString& term, int field) {
        db.go_first();
        if (term.isEmpty())
            return;
        result.any_term = true;
        // Blanks count: the term is searched as typed.
        const FoldedTerm folded(term);
        const auto matches = [&] { return folded.found_in(db.stored_bytes(field)); };
        // A server finds the records itself; each is still checked here, as a scan would.
        if (const auto found = db.records_containing(field, folded, {reg::NUMBER, reg::TITLE})) {
            for (const int record_no : *found) {
                db.go_to_record(record_no);
                if (matches()) {
                    result.found = true;
                    result.hits += search_hit_line(db.read_text(reg::NUMBER),
                                                   db.read_text(reg::TITLE), record_no);
                }
            }
            // Past the end, where a scan leaves the register.
            db.go_to_record(db.record_count() + 1);
            return;
        }
        scan_register(db, matches, result);
    };

    text_term(terms.number, reg::NUMBER);
    text_term(terms.title, reg::TITLE);
    db.go_first();
    if (terms.issue_date) {
        result.any_term = true;
        const QDateTime wanted = *terms.issue_date;
        scan_register(
            db, [&] { return within_search_window(wanted, db.read_date(reg::ISSUE_DATE)); },
            result);
    }
    text_term(terms.addressee, reg::ADDRESSEE);
    text_term(terms.issuer, reg::ISSUER);
    text_term(terms.subject, reg::SUBJECT);
    return result;
}

} // namespace korvane
