#include "core/platform/FoldedTerm.h"

#include <cstring>

namespace korvane {

namespace {

constexpr unsigned char fold(unsigned char byte) {
    return byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte;
}

bool contains_bytes(const char* haystack, qsizetype size, const QByteArray& needle) {
    return memmem(haystack, size_t(size), needle.constData(), size_t(needle.size())) != nullptr;
}

} // namespace

FoldedTerm::FoldedTerm(const QString& term)
    : m_folded(term.toUtf8()) {
    for (char& c : m_folded) {
        c = static_cast<char>(fold(static_cast<unsigned char>(c)));
        m_has_letters = m_has_letters || (c >= 'a' && c <= 'z');
    }
}

bool FoldedTerm::found_in(QByteArrayView text) const {
    if (m_folded.isEmpty() || text.size() < m_folded.size())
        return false;
    // Searched on the bytes with memmem, the fastest substring search at hand. A term without
    // Latin letters (any Chinese phrase) cannot tell folded bytes from unfolded ones, so the
    // text is searched as it is; otherwise a folded copy is searched, in a buffer kept from
    // one record to the next.
    if (!m_has_letters)
        return contains_bytes(text.data(), text.size(), m_folded);
    thread_local QByteArray folded;
    folded.resize(text.size());
    const auto* from = reinterpret_cast<const unsigned char*>(text.data());
    auto* to = reinterpret_cast<unsigned char*>(folded.data());
    for (qsizetype i = 0; i < text.size(); ++i)
        to[i] = fold(from[i]);
    return contains_bytes(folded.constData(), folded.size(), m_folded);
}

} // namespace korvane
