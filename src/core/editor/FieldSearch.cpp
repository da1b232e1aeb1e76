#include "core/editor/FieldSearch.h"

#include "core/engine/RecordDatabase.h"
#include "core/platform/FoldedTerm.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"

#include <QStringDecoder>

#include <algorithm>
#include <functional>

namespace korvane {

namespace {

// Decodes UTF-8 onto the end of text, without a string of its own in between: a search of
// a large register appends thousands of hit lines.
void append_utf8(QString& text, QByteArrayView utf8) {
    if (utf8.isEmpty())
        return;
    const qsizetype at = text.size();
    // UTF-8 never takes fewer bytes than UTF-16 takes units.
    text.resize(at + utf8.size());
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QChar* end = decoder.appendToBuffer(text.data() + at, utf8);
    text.resize(end - text.constData());
}

void append_hit_line(QString& hits, QStringView number, QStringView title, int record_no) {
    hits += u"文号: ";
    hits += number;
    hits += u"  标题: ";
    hits += title;
    hits += u"   序号: ";
    hits += QString::number(record_no);
    hits += u"\r\n";
}

// The hit lines of the current record, read as the register stores them.
class HitLines {
public:
    explicit HitLines(RecordDatabase& db)
        : m_db(db) {
        // The register's number and title are text fields, whose stored UTF-8 is their text;
        // other layouts go through read_text.
        const FieldList fields = db.fields();
        m_stored = fields.size() >= std::max(reg::NUMBER, reg::TITLE) &&
                   fields[reg::NUMBER - 1].type == FIELD_TEXT &&
                   fields[reg::TITLE - 1].type == FIELD_TEXT;
    }

    void append(QString& hits, int record_no) {
        if (!m_stored) {
            append_hit_line(hits, m_db.read_text(reg::NUMBER), m_db.read_text(reg::TITLE),
                            record_no);
            return;
        }
        // Each stored text is decoded before the next read, which may take its place, into
        // strings kept from one hit to the next.
        m_number.truncate(0);
        append_utf8(m_number, m_db.stored_bytes(reg::NUMBER));
        m_title.truncate(0);
        append_utf8(m_title, m_db.stored_bytes(reg::TITLE));
        append_hit_line(hits, m_number, m_title, record_no);
    }

private:
    RecordDatabase& m_db;
    bool m_stored = false;
    QString m_number;
    QString m_title;
};

// One pass over the register for one term, appending a line for every match.
void scan_register(RecordDatabase& db, const std::function<bool()>& matches, SearchResult& result) {
    HitLines lines(db);
    for (; !db.at_end(); db.skip_records()) {
        if (!matches())
            continue;
        result.found = true;
        lines.append(result.hits, db.record_number());
    }
}

} // namespace

bool within_search_window(const QDateTime& wanted, const QDateTime& issued) {
    if (!wanted.isValid() || !issued.isValid())
        return false;
    const double months = date_interval_months(wanted, issued);
    return months >= -kSearchMonthWindow - kDateTolerance &&
           months <= kSearchMonthWindow + kDateTolerance;
}

SearchResult field_search_register(RecordDatabase& db, const SearchTerms& terms) {
    SearchResult result;
    const quint64 failures = db.read_failures();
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
            HitLines lines(db);
            for (const int record_no : *found) {
                db.go_to_record(record_no);
                if (matches()) {
                    result.found = true;
                    lines.append(result.hits, record_no);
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
    if (db.read_failures() != failures) {
        // Hits from what was read before the failure, or from values that only stand for it,
        // would be taken for the register's answer.
        result.found = false;
        result.hits.clear();
        result.problem = db.last_error();
    }
    return result;
}

} // namespace korvane
