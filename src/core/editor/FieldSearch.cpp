#include "core/editor/FieldSearch.h"

#include "core/platform/RecordDatabase.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"

#include <QVarLengthArray>

#include <cstring>
#include <functional>

namespace korvane {

namespace {

QString fold_latin(const QString& text) {
    QString folded = text;
    for (QChar& ch : folded) {
        const char16_t c = ch.unicode();
        if (c >= u'A' && c <= u'Z')
            ch = QChar(char16_t(c - u'A' + u'a'));
    }
    return folded;
}

// A term folded once for a whole pass, matched against the stored UTF-8 bytes of each
// record's field. In UTF-8 the bytes of A-Z never occur inside another character, so folding
// the bytes is folding the letters, and a UTF-8 term can only match whole characters: the
// outcome is that of contains_folding_latin. A term without Latin letters is found in a text
// exactly where it is found in its folded form, so the text is then not folded at all.
class FoldedTerm {
public:
    explicit FoldedTerm(const QString& term)
        : m_folded(fold_latin(term).toUtf8()) {
        for (char c : m_folded)
            m_has_letters = m_has_letters || (c >= 'a' && c <= 'z');
    }
    bool found_in(QByteArrayView text) const {
        if (text.size() < m_folded.size())
            return false;
        if (!m_has_letters)
            return contains(text.data(), text.size());
        QVarLengthArray<char, 256> folded(text.size());
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char c = text[i];
            folded[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
        }
        return contains(folded.constData(), folded.size());
    }

private:
    bool contains(const char* text, qsizetype size) const {
        return memmem(text, size_t(size), m_folded.constData(), size_t(m_folded.size())) != nullptr;
    }

    QByteArray m_folded;
    bool m_has_letters = false;
};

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

bool contains_folding_latin(const QString& haystack, const QString& needle) {
    return fold_latin(haystack).contains(fold_latin(needle), Qt::CaseSensitive);
}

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
        const FoldedTerm folded(term);
        scan_register(
            db, [&] { return folded.found_in(db.stored_bytes(field)); }, result);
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
