#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

struct sqlite3;

namespace korvane {

// The words of the body index: every character of a text and every pair of adjacent
// characters ("grams"), with A-Z folded to a-z as FoldedTerm folds them. Characters are cut
// from the bytes the way a byte-wise match sees them: a byte that is not a UTF-8
// continuation byte starts a character, which takes the continuation bytes its lead byte
// announces; any other byte stands alone. Blanks and control characters make no gram.
//
// Whatever a term matches as bytes starts and ends on such character boundaries (a term is
// valid UTF-8), so every gram of the term is a gram of each text containing it: the grams
// find a superset of the matches, and for a term of one or two characters exactly them.

// Calls gram for each gram of text (folded bytes, valid only during the call).
void for_each_body_gram(const char* text, qsizetype size,
                        const std::function<void(const char* gram, int size)>& gram);

// The grams of a folded term (FoldedTerm's bytes) that an index is asked for: its pairs, and
// the characters that are in no pair, at most a handful evenly spread over a long term; none
// for a term that has no gram or holds a NUL. Every body containing the term holds them all.
struct BodyQueryGrams {
    std::vector<QByteArray> grams;
    bool exact = false; // the grams alone answer the question, no text need be read
};
BodyQueryGrams body_query_grams(const QByteArray& folded_term);

// The index question for a folded term (FoldedTerm's bytes).
struct BodyGramQuery {
    QByteArray match;   // an FTS5 query: some of the term's grams, all required; empty: none
    bool exact = false; // the grams alone answer the question, no text need be read
};
BodyGramQuery body_gram_query(const QByteArray& folded_term);

// The tokenizer's name in SQL, and its registration on a connection (every connection that
// opens a pair, so that the index can be written and read wherever the pair is open).
inline constexpr const char* BODY_TOKENIZER = "korvane_grams";
bool register_body_tokenizer(sqlite3* db);

} // namespace korvane
