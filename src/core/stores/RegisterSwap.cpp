#include "core/stores/RegisterSwap.h"

#include "core/platform/FileTransfer.h"
#include "core/platform/Register.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

namespace korvane {

namespace {

// The new register while it is moved in, and the old one while it is moved out.
const QString kIncoming = reg::kAlias + QLatin1Char('2');
const QString kAside = reg::kAlias + QStringLiteral("-old");
const QStringList kExtensions = {reg::kZfq, reg::kEdt};

bool any_exists(const QString& base) {
    return QFileInfo::exists(base + kExtensions[0]) || QFileInfo::exists(base + kExtensions[1]);
}

void remove_pair(const QString& base) {
    for (const QString& ext : kExtensions)
        QFile::remove(base + ext);
}

} // namespace

QString import_copy_base() {
    return reg::kAlias + QStringLiteral("_import");
}

QString incoming_register_base() {
    return kIncoming;
}

Outcome swap_in_incoming_register() {
    remove_pair(kAside);
    for (const QString& ext : kExtensions) {
        if (!QFileInfo::exists(QString(reg::kAlias) + ext))
            continue;
        if (Outcome moved = rename_file(QString(reg::kAlias) + ext, kAside + ext); !moved) {
            undo_register_swap();
            return moved;
        }
    }
    for (const QString& ext : kExtensions) {
        if (Outcome moved = rename_file(kIncoming + ext, QString(reg::kAlias) + ext); !moved) {
            undo_register_swap();
            return moved;
        }
    }
    sync_folder(QDir::currentPath());
    return {};
}

void finish_register_swap() {
    remove_pair(kAside);
    sync_folder(QDir::currentPath());
}

void undo_register_swap() {
    for (const QString& ext : kExtensions) {
        // Only a file set aside by the swap is put back: anything else of that name (a
        // folder, say) is not the register's, and the register's own file stays in place.
        if (!QFileInfo(kAside + ext).isFile())
            continue;
        // The new file goes back to its incoming name before the old one returns, so that
        // until the old pair is whole again the files left say the swap is to be undone.
        if (QFileInfo(QString(reg::kAlias) + ext).isFile())
            rename_file(QString(reg::kAlias) + ext, kIncoming + ext);
        rename_file(kAside + ext, QString(reg::kAlias) + ext);
    }
    remove_pair(kIncoming);
    sync_folder(QDir::currentPath());
}

void clear_interrupted_work() {
    recover_interrupted_register_swap();
    QDir folder = QDir::current();
    for (const QString& base : {kIncoming, import_copy_base()}) {
        for (const QString& ext : kExtensions) {
            for (const QString& suffix : {QString(), QStringLiteral(".tmp")}) {
                for (const QString& journal : {QString(), QStringLiteral("-journal")})
                    QFile::remove(base + ext + suffix + journal);
            }
        }
    }
    for (const QString& left :
         folder.entryList({QLatin1Char('*') + reg::kPartial + QLatin1Char('*')},
                          QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden))
        QDir(folder.filePath(left)).removeRecursively();
}

void recover_interrupted_register_swap() {
    if (!any_exists(kAside))
        return;
    if (any_exists(kIncoming))
        undo_register_swap();
    else
        finish_register_swap();
}

} // namespace korvane
