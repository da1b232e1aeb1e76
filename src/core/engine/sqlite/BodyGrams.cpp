#include "core/engine/sqlite/BodyGrams.h"

#include <QSet>

#include <cstring>
#include <vector>

#include <sqlite3.h>

namespace korvane {

namespace {

// A term of many characters needs only some of its grams: the index gives candidates that
// are read anyway, and a handful of pairs is as selective as hundreds.
constexpr int kMaxQueryGrams = 16;

bool continuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// The length of the character starting at text[at].
int character_length(const unsigned char* text, qsizetype size, qsizetype at) {
    const unsigned char lead = text[at];
    int expected = 1;
    if (lead >= 0xC0 && lead < 0xE0)
        expected = 2;
    else if (lead >= 0xE0 && lead < 0xF0)
        expected = 3;
    else if (lead >= 0xF0 && lead < 0xF8)
        expected = 4;
    int length = 1;
    while (length < expected && at + length < size && continuation(text[at + length]))
        ++length;
    return length;
}

// Blanks and control characters: ASCII ones and the ideographic space.
bool makes_no_gram(const unsigned char* c, int length) {
    if (length == 1)
        return c[0] <= 0x20 || c[0] == 0x7F;
    return length == 3 && c[0] == 0xE3 && c[1] == 0x80 && c[2] == 0x80;
}

struct Character {
    qsizetype at = 0;
    int length = 0;
    bool gram = false;
};

std::vector<Character> characters(const unsigned char* text, qsizetype size) {
    std::vector<Character> found;
    for (qsizetype at = 0; at < size;) {
        const int length = character_length(text, size, at);
        found.push_back({at, length, !makes_no_gram(text + at, length)});
        at += length;
    }
    return found;
}

void fold_into(char* to, const unsigned char* from, int size) {
    for (int i = 0; i < size; ++i)
        to[i] = char(from[i] >= 'A' && from[i] <= 'Z' ? from[i] + ('a' - 'A') : from[i]);
}

QByteArray quoted_gram(const QByteArray& gram) {
    QByteArray quoted = "\"";
    for (char c : gram) {
        quoted += c;
        if (c == '"')
            quoted += '"';
    }
    return quoted + '"';
}

// The FTS5 tokenizer. Documents are cut into grams; a query's quoted strings are already
// grams (see body_gram_query) and are taken as they are.
struct GramTokenizer {
    int unused = 0;
};

int create_tokenizer(void*, const char**, int, Fts5Tokenizer** out) {
    *out = reinterpret_cast<Fts5Tokenizer*>(new GramTokenizer);
    return SQLITE_OK;
}

void delete_tokenizer(Fts5Tokenizer* tokenizer) {
    delete reinterpret_cast<GramTokenizer*>(tokenizer);
}

int tokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int size,
             int (*token)(void*, int, const char*, int, int, int)) {
    if (size <= 0)
        return SQLITE_OK;
    if (flags & FTS5_TOKENIZE_QUERY)
        return token(context, 0, text, size, 0, size);
    int rc = SQLITE_OK;
    for_each_body_gram(text, size, [&](const char* gram, int gram_size) {
        if (rc == SQLITE_OK)
            rc = token(context, 0, gram, gram_size, 0, 0);
    });
    return rc;
}

} // namespace

void for_each_body_gram(const char* text, qsizetype size,
                        const std::function<void(const char*, int)>& gram) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text);
    char buffer[8];
    int previous_length = 0; // of the previous character when it makes grams, else 0
    qsizetype previous_at = 0;
    for (qsizetype at = 0; at < size;) {
        const int length = character_length(bytes, size, at);
        if (makes_no_gram(bytes + at, length)) {
            previous_length = 0;
        } else {
            fold_into(buffer, bytes + at, length);
            gram(buffer, length);
            if (previous_length > 0) {
                fold_into(buffer, bytes + previous_at, previous_length);
                fold_into(buffer + previous_length, bytes + at, length);
                gram(buffer, previous_length + length);
            }
            previous_length = length;
            previous_at = at;
        }
        at += length;
    }
}

BodyQueryGrams body_query_grams(const QByteArray& folded_term) {
    BodyQueryGrams query;
    // A NUL cannot travel inside a query string; such a term is left to the scan.
    if (folded_term.isEmpty() || folded_term.contains('\0'))
        return query;
    const auto* bytes = reinterpret_cast<const unsigned char*>(folded_term.constData());
    const std::vector<Character> chars = characters(bytes, folded_term.size());
    // The pairs, and the single characters that are in no pair.
    std::vector<QByteArray> grams;
    QSet<QByteArray> seen;
    auto add = [&](qsizetype at, qsizetype length) {
        const QByteArray gram = folded_term.mid(at, length);
        if (!seen.contains(gram)) {
            seen.insert(gram);
            grams.push_back(gram);
        }
    };
    for (size_t i = 0; i < chars.size(); ++i) {
        const bool pairs_left = i > 0 && chars[i - 1].gram;
        const bool pairs_right = i + 1 < chars.size() && chars[i + 1].gram;
        if (!chars[i].gram)
            continue;
        if (pairs_right)
            add(chars[i].at, chars[i].length + chars[i + 1].length);
        else if (!pairs_left)
            add(chars[i].at, chars[i].length);
    }
    if (grams.empty())
        return query;
    query.exact = grams.size() == 1 &&
                  (chars.size() == 1 || (chars.size() == 2 && chars[0].gram && chars[1].gram));
    // Evenly spread over the term when it has more grams than are asked for.
    const size_t asked = std::min(grams.size(), size_t(kMaxQueryGrams));
    for (size_t i = 0; i < asked; ++i) {
        const size_t index = asked == grams.size() ? i : i * (grams.size() - 1) / (asked - 1);
        query.grams.push_back(grams[index]);
    }
    return query;
}

BodyGramQuery body_gram_query(const QByteArray& folded_term) {
    const BodyQueryGrams grams = body_query_grams(folded_term);
    BodyGramQuery query;
    query.exact = grams.exact;
    for (const QByteArray& gram : grams.grams) {
        if (!query.match.isEmpty())
            query.match += ' ';
        query.match += quoted_gram(gram);
    }
    return query;
}

bool register_body_tokenizer(sqlite3* db) {
    fts5_api* api = nullptr;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &statement, nullptr) != SQLITE_OK)
        return false;
    sqlite3_bind_pointer(statement, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(statement);
    sqlite3_finalize(statement);
    if (!api || api->iVersion < 2)
        return false;
    static fts5_tokenizer tokenizer = {create_tokenizer, delete_tokenizer, tokenize};
    return api->xCreateTokenizer(api, BODY_TOKENIZER, nullptr, &tokenizer, nullptr) == SQLITE_OK;
}

} // namespace korvane
