#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace korvane {

class RecordDatabase;

// What the search form asks for: each text term is searched when it is not the empty text
// (blanks count), as a FoldedTerm; the issue date when it is set.
struct SearchTerms {
    QString number; // 文号
    QString title;  // 文名
    std::optional<QDateTime> issue_date;
    QString addressee; // 主送
    QString issuer;    // 发文人
    QString subject;   // 主题词
};

// The outcome of one field search: the hit lines in the order they were found.
struct SearchResult {
    bool any_term = false; // at least one term was given, so a new hit list was started
    bool found = false;
    QString hits;
    // Why the register could not be read (the server cannot be reached, say): the search is
    // then no answer at all, neither hits nor "not found".
    QString problem;
};

// Records issued at most this many calendar months before or after the date searched for.
constexpr double kSearchMonthWindow = 30.0;

// Whether a record issued on issued lies within the month window around wanted.
bool within_search_window(const QDateTime& wanted, const QDateTime& issued);

// Scans the current database (the register) once per given term, in the order number, title,
// issue date, addressee, issuer, subject, and lists every match of each term in record order;
// a record matching two terms is listed twice. Leaves the register on its first record, or
// past the end when the subject was searched.
SearchResult field_search_register(RecordDatabase& db, const SearchTerms& terms);

} // namespace korvane
