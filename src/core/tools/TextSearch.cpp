#include "core/tools/TextSearch.h"

#include <cstring>

namespace korvane {

namespace {

// Only ASCII capitals are folded. In UTF-8 the bytes 0x41 to 0x5A never occur inside a
// multi-byte character, so folding bytes cannot change a Chinese character, and a UTF-8
// keyword can only match on character boundaries.
constexpr unsigned char fold(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

bool contains_bytes(const char* haystack, qsizetype size, const QByteArray& needle) {
    return memmem(haystack, size_t(size), needle.constData(), size_t(needle.size())) != nullptr;
}

} // namespace

BodyKeyword::BodyKeyword(const QString& keyword_box_text)
    : m_folded(keyword_box_text.trimmed().toUtf8()) {
    for (char& c : m_folded) {
        c = static_cast<char>(fold(static_cast<unsigned char>(c)));
        m_has_letters = m_has_letters || (c >= 'a' && c <= 'z');
    }
}

bool BodyKeyword::found_in(QByteArrayView body) const {
    if (m_folded.isEmpty() || body.size() < m_folded.size())
        return false;
    // Searched on the bytes with memmem, the fastest substring search at hand. A keyword
    // without Latin letters (any Chinese phrase) cannot tell folded bytes from unfolded
    // ones, so the body is searched as it is; otherwise a folded copy is searched.
    if (!m_has_letters)
        return contains_bytes(body.data(), body.size(), m_folded);
    thread_local QByteArray folded;
    folded.resize(body.size());
    const auto* from = reinterpret_cast<const unsigned char*>(body.data());
    auto* to = reinterpret_cast<unsigned char*>(folded.data());
    for (qsizetype i = 0; i < body.size(); ++i)
        to[i] = fold(from[i]);
    return contains_bytes(folded.constData(), folded.size(), m_folded);
}

bool body_matches_keyword(const QByteArray& body, const QString& keyword_box_text) {
    return BodyKeyword(keyword_box_text).found_in(body);
}

} // namespace korvane
