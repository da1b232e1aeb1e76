#pragma once

#include <QString>

namespace korvane {

// The stored form of a password: an Argon2id hash string. Empty when hashing fails.
QString hash_password(const QString& password);
// Whether typed is the password whose stored form is stored. The empty stored text stands
// for the empty password (a store that was never given one).
bool password_matches(const QString& stored, const QString& typed);

} // namespace korvane
