#pragma once

#include <QString>
#include <QStringList>

namespace korvane::test {

// Damaged register pairs: each a healthy "xdgj" pair with one thing done to it, such as a
// file cut short, a page zeroed or the companion file of another register.
QStringList damage_names();
// Writes the register pair "xdgj.zfq"/"xdgj.edt" of `records` documents into folder, damaged
// as named (a name from damage_names(), or "none"). False when it could not be written.
bool write_damaged_register(const QString& folder, const QString& damage, int records);

} // namespace korvane::test
