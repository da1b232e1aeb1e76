/*
 * Replaces the register's pair of files with an incoming pair by renaming within the current
 * folder. The old pair is kept aside until finish_register_swap() deletes it, and until then
 * undo_register_swap() can bring it back. The names present on disk are the only record of
 * progress, which is what recovery goes by.
 */
#include "stores/RegisterSwap.h"

#include "platform/FileTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace korvane {

namespace {

const QString kRegister = QStringLiteral("xdgj");
const QString kIncoming = QStringLiteral("xdgj2");
const QString kAside = QStringLiteral("xdgj-old");
const QStringList kExtensions = {QStringLiteral(".zfq"), QStringLiteral(".edt")};

bool any_exists(const QString& base) {
    return QFileInfo::exists(base + kExtensions[0]) || QFileInfo::exists(base + kExtensions[1]);
}

void remove_pair(const QString& base) {
    for (const QString& ext : kExtensions)
        QFile::remove(base + ext);
}

} // namespace

QString incoming_register_base() {
    return kIncoming;
}

bool swap_in_incoming_register(QString* error) {
    // An old pair left from before would be taken by undo for the current register.
    remove_pair(kAside);
    for (const QString& ext : kExtensions) {
        if (QFileInfo::exists(kRegister + ext) &&
            !rename_file(kRegister + ext, kAside + ext, error)) {
            undo_register_swap();
            return false;
        }
    }
    for (const QString& ext : kExtensions) {
        if (!rename_file(kIncoming + ext, kRegister + ext, error)) {
            undo_register_swap();
            return false;
        }
    }
    sync_folder(QDir::currentPath());
    return true;
}

void finish_register_swap() {
    remove_pair(kAside);
    sync_folder(QDir::currentPath());
}

void undo_register_swap() {
    for (const QString& ext : kExtensions) {
        // A file never moved aside is still in its place and must not be deleted.
        if (!QFileInfo::exists(kAside + ext))
            continue;
        QFile::remove(kRegister + ext);
        rename_file(kAside + ext, kRegister + ext, nullptr);
    }
    remove_pair(kIncoming);
    sync_folder(QDir::currentPath());
}

void recover_interrupted_register_swap() {
    if (!any_exists(kAside))
        return;
    // Incoming files are used up by the last renames. If xdgj2.edt is still there, the swap
    // stopped early and is undone; if neither is left, the new pair is complete and stays.
    if (any_exists(kIncoming))
        undo_register_swap();
    else
        finish_register_swap();
}

} // namespace korvane
