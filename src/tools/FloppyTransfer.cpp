#include "tools/FloppyTransfer.h"

#include "platform/RecordDatabase.h"
#include "stores/Stores.h"
#include "tools/FileTransfer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace korvane {

namespace {

const QStringList EXTENSIONS = {QStringLiteral(".zfq"), QStringLiteral(".edt")};
// The register, as named on the floppy and in the working folder.
const QString REGISTER = QStringLiteral("xdgj");
// The export copy written by the engine before it goes onto the floppy.
const QString EXPORT_COPY = QStringLiteral("bf");
// The floppy's pair copied into the working folder, waiting to be checked.
const QString IMPORT_COPY = QStringLiteral("xdgj_import");
// The names the register's own upgrade uses while it swaps a new pair in: the checked pair
// waits as "xdgj2" and the old register as "xdgj-old". open_register finishes or undoes a
// swap under these names that a crash interrupted, so a crash in the middle of an import
// never leaves the register missing.
const QString INCOMING = QStringLiteral("xdgj2");
const QString ASIDE = QStringLiteral("xdgj-old");

QString in_folder(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

void remove_pair(const QString& base) {
    for (const QString& ext : EXTENSIONS)
        QFile::remove(base + ext);
}

TransferOutcome failure(const QString& problem) {
    return {false, problem};
}

// Removes the floppy's temporary files and says what went wrong.
TransferOutcome export_failure(const QStringList& temporaries, const QString& problem) {
    for (const QString& file : temporaries)
        QFile::remove(file);
    return failure(problem);
}

// The problem with the fields of an imported pair, empty when they are the register's, in
// the present layout or in an older one of fewer fields.
QString layout_problem(const FieldList& fields) {
    const FieldList layout = register_layout();
    if (fields.isEmpty() || fields.size() > layout.size())
        return QStringLiteral("不是登记簿：有%1个字段").arg(fields.size());
    for (const FieldDefinition& field : fields) {
        const bool known = std::any_of(layout.cbegin(), layout.cend(), [&](const auto& f) {
            return f.name == field.name && f.type == field.type;
        });
        if (!known)
            return QStringLiteral("不是登记簿的字段：%1").arg(field.name);
    }
    if (fields.size() == layout.size() && fields != layout)
        return QStringLiteral("字段与登记簿的不同");
    return QString();
}

// Checks the import copy and turns it into the incoming pair of the present layout. The
// engine refuses a pair that is damaged, truncated or made of two registers' files; the
// incoming pair is then written from it record by record (copied as it is, or carried field
// by field into the present layout as the register upgrade does), so every value has been
// read once before anything of the register is touched.
bool stage_incoming_pair(QString* problem) {
    remove_pair(INCOMING);
    RecordDatabase staging;
    if (!staging.open_database(IMPORT_COPY + EXTENSIONS[0])) {
        *problem = staging.last_error();
        return false;
    }
    *problem = layout_problem(staging.fields());
    bool ok = problem->isEmpty();
    if (ok && staging.field_count() == reg::FIELD_COUNT) {
        ok = staging.copy_records_to(INCOMING + EXTENSIONS[0]);
    } else if (ok) {
        ok = staging.create_database(INCOMING + EXTENSIONS[0], register_layout()) &&
             staging.open_database(INCOMING + EXTENSIONS[0]) &&
             staging.append_records_from(IMPORT_COPY);
    }
    if (!ok && problem->isEmpty())
        *problem = staging.last_error();
    staging.close_all_databases();
    if (!ok)
        remove_pair(INCOMING);
    return ok;
}

// Puts the old register back after a failed swap and opens it again.
void restore_register(RecordDatabase& db) {
    db.close_all_databases();
    for (const QString& ext : EXTENSIONS) {
        if (QFileInfo::exists(ASIDE + ext)) {
            QFile::remove(REGISTER + ext);
            rename_file(ASIDE + ext, REGISTER + ext, nullptr);
        }
    }
    remove_pair(INCOMING);
    db.open_database(REGISTER + EXTENSIONS[0]);
}

} // namespace

TransferOutcome export_register(RecordDatabase& db, const QString& floppy_folder) {
    if (!QFileInfo(floppy_folder).isDir())
        return failure(QStringLiteral("找不到软盘（%1），请插入软盘后重试。\n"
                                      "软盘的位置可在 peizi.ini 的 [软盘] 软盘.路径 中设置。")
                           .arg(QDir::toNativeSeparators(floppy_folder)));
    // The copy would be renamed over the open register's own files.
    if (QFileInfo(floppy_folder).canonicalFilePath() == QDir::current().canonicalPath())
        return failure(QStringLiteral("软盘的位置（%1）是软件所在目录，不能备份到这里。\n"
                                      "请在 peizi.ini 的 [软盘] 软盘.路径 中设置另外的目录。")
                           .arg(QDir::toNativeSeparators(floppy_folder)));
    if (!db.copy_records_to(EXPORT_COPY + EXTENSIONS[0]))
        return failure(
            QStringLiteral("无法生成登记簿的备份副本，软盘未被改动。\n%1").arg(db.last_error()));

    // Both files reach the disk under temporary names first; only complete copies are
    // given the register's names, so the floppy never holds a new file beside an old one
    // unless the very last rename fails, which is reported.
    QStringList temporaries;
    for (const QString& ext : EXTENSIONS) {
        const QString temporary = in_folder(floppy_folder, REGISTER + ext + QStringLiteral(".tmp"));
        temporaries.append(temporary);
        QString reason;
        if (!copy_file_synced(EXPORT_COPY + ext, temporary, &reason))
            return export_failure(
                temporaries,
                QStringLiteral(
                    "无法写入软盘（软盘已满、写保护或已取出），软盘上原有的资料未被改动。\n%1")
                    .arg(reason));
    }
    for (int i = 0; i < EXTENSIONS.size(); ++i) {
        QString reason;
        if (!rename_file(temporaries[i], in_folder(floppy_folder, REGISTER + EXTENSIONS[i]),
                         &reason))
            return export_failure(
                temporaries.mid(i),
                i == 0 ? QStringLiteral("无法写入软盘，软盘上原有的资料未被改动。\n%1").arg(reason)
                       : QStringLiteral("软盘上的备份不完整（xdgj.edt 未能写入），"
                                        "请重新备份。\n%1")
                             .arg(reason));
    }
    sync_folder(floppy_folder);
    remove_pair(EXPORT_COPY);
    return {true, QString()};
}

TransferOutcome import_register(RecordDatabase& db, const QString& floppy_folder) {
    remove_pair(IMPORT_COPY);
    for (const QString& ext : EXTENSIONS) {
        QString reason;
        if (!copy_file_synced(in_folder(floppy_folder, REGISTER + ext), IMPORT_COPY + ext,
                              &reason)) {
            remove_pair(IMPORT_COPY);
            return failure(reason);
        }
    }
    QString problem;
    const bool staged = stage_incoming_pair(&problem);
    remove_pair(IMPORT_COPY);
    if (!staged)
        return failure(problem);

    // The swap: the old pair aside, the incoming pair in its place, ".zfq" first.
    db.close_all_databases();
    remove_pair(ASIDE);
    for (const QString& ext : EXTENSIONS) {
        if (QFileInfo::exists(REGISTER + ext) &&
            !rename_file(REGISTER + ext, ASIDE + ext, &problem)) {
            restore_register(db);
            return failure(problem);
        }
    }
    for (const QString& ext : EXTENSIONS) {
        if (!rename_file(INCOMING + ext, REGISTER + ext, &problem)) {
            restore_register(db);
            return failure(problem);
        }
    }
    sync_folder(QDir::currentPath());
    if (!db.open_database(REGISTER + EXTENSIONS[0]) || db.field_count() != reg::FIELD_COUNT) {
        problem = db.last_error();
        restore_register(db);
        return failure(problem);
    }
    hide_store_files();
    remove_pair(ASIDE);
    return {true, QString()};
}

} // namespace korvane
