/*
 * Hashes passwords with libsodium and checks typed ones against the stored string, which carries
 * its own salt and cost settings, so nothing else need be kept.
 */
#include "core/stores/Password.h"

#include <sodium.h>

namespace korvane {

namespace {

bool sodium_ready() {
    // Runs once, at the first call; sodium_init returns 1 when already initialised, so only a
    // negative value is failure.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

} // namespace

QString hash_password(const QString& password) {
    if (!sodium_ready())
        return QString();
    QByteArray bytes = password.toUtf8();
    char hash[crypto_pwhash_STRBYTES];
    const int result =
        crypto_pwhash_str(hash, bytes.constData(), quint64(bytes.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE);
    // Wipes only this UTF-8 copy; the caller's QString keeps its text.
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return result == 0 ? QString::fromLatin1(hash) : QString();
}

bool password_matches(const QString& stored, const QString& typed) {
    if (stored.isEmpty())
        return typed.isEmpty();
    if (!sodium_ready())
        return false;
    const QByteArray hash = stored.toLatin1();
    QByteArray bytes = typed.toUtf8();
    const bool match =
        crypto_pwhash_str_verify(hash.constData(), bytes.constData(), quint64(bytes.size())) == 0;
    sodium_memzero(bytes.data(), size_t(bytes.size()));
    return match;
}

} // namespace korvane
