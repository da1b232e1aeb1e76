#include "tools/TextSearch.h"

#include <algorithm>
#include <functional>

namespace korvane {

namespace {

// Only ASCII capitals are folded. In UTF-8 the bytes 0x41 to 0x5A never occur inside a
// multi-byte character, so folding bytes cannot change a Chinese character, and a UTF-8
// keyword can only match on character boundaries.
constexpr unsigned char fold(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

struct FoldedEqual {
    bool operator()(char a, char b) const {
        return fold(static_cast<unsigned char>(a)) == fold(static_cast<unsigned char>(b));
    }
};

struct FoldedHash {
    std::size_t operator()(char c) const { return fold(static_cast<unsigned char>(c)); }
};

} // namespace

BodyKeyword::BodyKeyword(const QString& keyword_box_text)
    : m_folded(keyword_box_text.trimmed().toUtf8()) {
    for (char& c : m_folded)
        c = static_cast<char>(fold(static_cast<unsigned char>(c)));
}

bool BodyKeyword::found_in(const QByteArray& body) const {
    if (m_folded.isEmpty() || body.size() < m_folded.size())
        return false;
    // Searched on the bytes in place: no copy or conversion of the body.
    const std::boyer_moore_horspool_searcher searcher(m_folded.cbegin(), m_folded.cend(),
                                                      FoldedHash{}, FoldedEqual{});
    return std::search(body.cbegin(), body.cend(), searcher) != body.cend();
}

bool body_matches_keyword(const QByteArray& body, const QString& keyword_box_text) {
    return BodyKeyword(keyword_box_text).found_in(body);
}

} // namespace korvane
