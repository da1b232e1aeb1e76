#include "core/tools/FloppyTransfer.h"

#include "core/engine/RecordDatabase.h"
#include "core/ocr/ScanTextCopy.h"
#include "core/platform/FileTransfer.h"
#include "core/platform/Register.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvane {

namespace {

const QStringList kExtensions = {reg::kZfq, reg::kEdt};
// The export copy written by the engine before it goes onto the floppy.
const QString kExportCopy = QStringLiteral("bf");

QString in_folder(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

void remove_pair(const QString& base) {
    for (const QString& ext : kExtensions)
        QFile::remove(base + ext);
}

// Removes the floppy's temporary files and says what went wrong.
Outcome export_failure(const QStringList& temporaries, const QString& problem) {
    for (const QString& file : temporaries)
        QFile::remove(file);
    return Outcome::failure(problem);
}

} // namespace

Outcome export_register(RecordDatabase& db, const QString& floppy_folder) {
    if (!QFileInfo(floppy_folder).isDir())
        return Outcome::failure(
            QStringLiteral("找不到软盘（%1），请插入软盘后重试。\n"
                           "软盘的位置可在 peizi.ini 的 [软盘] 软盘.路径 中设置。")
                .arg(QDir::toNativeSeparators(floppy_folder)));
    // The copy would be renamed over the open register's own files.
    if (QFileInfo(floppy_folder).canonicalFilePath() == QDir::current().canonicalPath())
        return Outcome::failure(
            QStringLiteral("软盘的位置（%1）是软件所在目录，不能备份到这里。\n"
                           "请在 peizi.ini 的 [软盘] 软盘.路径 中设置另外的目录。")
                .arg(QDir::toNativeSeparators(floppy_folder)));
    // A server's register comes from one consistent read of it, the text recognised in its
    // scans with it.
    if (const std::shared_ptr<PgConnection> server = db.current_server()) {
        if (const Outcome copied = scan_text::copy_server_register(*server, db.current_alias(),
                                                                   kExportCopy + kExtensions[0]);
            !copied) {
            remove_pair(kExportCopy);
            return Outcome::failure(QStringLiteral("无法生成登记簿的备份副本，软盘未被改动。\n%1")
                                        .arg(copied.problem()));
        }
    } else if (!db.copy_records_to(kExportCopy + kExtensions[0])) {
        return Outcome::failure(
            QStringLiteral("无法生成登记簿的备份副本，软盘未被改动。\n%1").arg(db.last_error()));
    }
    // The text recognised in a local register's scans goes along.
    if (const QString file = db.current_file(); !file.isEmpty()) {
        if (const Outcome carried = scan_text::carry_scan_text(file, kExportCopy + kExtensions[0]);
            !carried) {
            remove_pair(kExportCopy);
            return Outcome::failure(QStringLiteral("无法生成登记簿的备份副本，软盘未被改动。\n%1")
                                        .arg(carried.problem()));
        }
    }

    // Both files reach the disk under temporary names first; only complete copies are
    // given the register's names, so the floppy never holds a new file beside an old one
    // unless the very last rename fails, which is reported.
    QStringList temporaries;
    for (const QString& ext : kExtensions) {
        const QString temporary =
            in_folder(floppy_folder, reg::kAlias + ext + QStringLiteral(".tmp"));
        temporaries.append(temporary);
        if (const Outcome copied = copy_file_synced(kExportCopy + ext, temporary); !copied)
            return export_failure(
                temporaries,
                QStringLiteral(
                    "无法写入软盘（软盘已满、写保护或已取出），软盘上原有的资料未被改动。\n%1")
                    .arg(copied.problem()));
    }
    for (int i = 0; i < kExtensions.size(); ++i) {
        const Outcome renamed =
            rename_file(temporaries[i], in_folder(floppy_folder, reg::kAlias + kExtensions[i]));
        if (!renamed) {
            const QString& reason = renamed.problem();
            return export_failure(
                temporaries.mid(i),
                i == 0 ? QStringLiteral("无法写入软盘，软盘上原有的资料未被改动。\n%1").arg(reason)
                       : QStringLiteral("软盘上的备份不完整（xdgj.edt 未能写入），"
                                        "请重新备份。\n%1")
                             .arg(reason));
        }
    }
    sync_folder(floppy_folder);
    remove_pair(kExportCopy);
    return {};
}

} // namespace korvane
