#pragma once

#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QString>

namespace korvane {

// File operations for carrying store files between folders (the floppy folder and the
// program's folder): each one reports failure with the system's reason.

// Copies from to to, replacing to, and forces the copy onto the disk before returning.
// The copy is made owner-only, like the store files. On failure no part of to is left.
Outcome copy_file_synced(const QString& from, const QString& to);
// Renames within one folder, replacing to.
Outcome rename_file(const QString& from, const QString& to);
// Replaces the file at path with exactly these bytes, or leaves it as it was. The bytes go to
// a new file beside it, which is written, forced onto the disk and closed, each step checked,
// before it is renamed over the old one: a full disk, which may only show when the data is
// forced out or the file closed, never leaves an empty or shortened file. The file is its
// owner's alone (a replaced one keeps its owner's permissions, no one else's). A path that
// is a symbolic link is written through: the file it points at is replaced, the link stays.
Outcome replace_file_contents(const QString& path, const QByteArray& bytes);
// Forces the folder's entries (new names, removed files) onto the disk.
void sync_folder(const QString& folder);

} // namespace korvane
