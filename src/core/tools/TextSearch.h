#pragma once

#include <QByteArray>
#include <QString>

namespace korvane {

// The keyword of the body-text search, prepared once for a whole pass over the register.
// A body matches when it contains the trimmed keyword as a plain substring, with A-Z and
// a-z taken as the same letter; an empty or blank keyword matches nothing.
class BodyKeyword {
public:
    explicit BodyKeyword(const QString& keyword_box_text);

    bool empty() const { return m_folded.isEmpty(); }
    // body is the stored body: UTF-8 bytes.
    bool found_in(QByteArrayView body) const;

private:
    QByteArray m_folded;
    bool m_has_letters = false; // the keyword holds a Latin letter, so bodies need folding
};

// Whether body contains the keyword typed in the search box (see BodyKeyword).
bool body_matches_keyword(const QByteArray& body, const QString& keyword_box_text);

} // namespace korvane
