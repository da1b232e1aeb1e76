#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace korvane {

// A search term prepared once for a whole pass over the register, matched against stored
// UTF-8 text as a plain substring with A-Z and a-z taken as the same letter. Only the Latin
// letters are folded: every other character, Chinese, full-width and accented letters
// included, must match exactly. The term is taken as given (blanks count); an empty term is
// found nowhere.
//
// In UTF-8 the bytes of A-Z never occur inside a multi-byte character, so folding the bytes is
// folding the letters, and a UTF-8 term can only match on character boundaries.
class FoldedTerm {
public:
    explicit FoldedTerm(const QString& term);

    bool empty() const { return m_folded.isEmpty(); }
    // The term's UTF-8 bytes with A-Z folded, as texts are compared with them.
    const QByteArray& folded() const { return m_folded; }
    // text is stored text: UTF-8 bytes.
    bool found_in(QByteArrayView text) const;

private:
    QByteArray m_folded;
    bool m_has_letters = false; // the term holds a Latin letter, so texts need folding
};

} // namespace korvane
