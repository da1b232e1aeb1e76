#pragma once

#include <QString>

namespace korvane {

// File operations for carrying store files between folders (the floppy folder and the
// program's folder): each one reports failure with the system's reason.

// Copies from to to, replacing to, and forces the copy onto the disk before returning.
// The copy is made owner-only, like the store files. On failure no part of to is left.
bool copy_file_synced(const QString& from, const QString& to, QString* error);
// Renames within one folder, replacing to.
bool rename_file(const QString& from, const QString& to, QString* error);
// Forces the folder's entries (new names, removed files) onto the disk.
void sync_folder(const QString& folder);

} // namespace korvane
