#include "core/tools/FloppyTransfer.h"

#include "core/ocr/ScanTextCopy.h"
#include "core/platform/FileTransfer.h"
#include "core/engine/pg/PgTransfer.h"
#include "core/engine/RecordDatabase.h"
#include "core/stores/RegisterServer.h"
#include "core/stores/RegisterSwap.h"
#include "core/stores/Stores.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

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

QString in_folder(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

void remove_pair(const QString& base) {
    for (const QString& ext : EXTENSIONS)
        QFile::remove(base + ext);
}

// Removes the floppy's temporary files and says what went wrong.
Outcome export_failure(const QStringList& temporaries, const QString& problem) {
    for (const QString& file : temporaries)
        QFile::remove(file);
    return Outcome::failure(problem);
}

const FieldDefinition* register_field(const FieldList& layout, const QString& name) {
    const auto it = std::find_if(layout.cbegin(), layout.cend(),
                                 [&](const FieldDefinition& f) { return f.name == name; });
    return it == layout.cend() ? nullptr : &*it;
}

// The order of the fields in the incoming pair: the register's 20 fields in the order the
// program reads them by number, then whatever further fields the pair holds, in its order.
QStringList incoming_field_order(const FieldList& fields) {
    QStringList names;
    for (const FieldDefinition& field : register_layout())
        names.append(field.name);
    for (const FieldDefinition& field : fields) {
        if (!names.contains(field.name))
            names.append(field.name);
    }
    return names;
}

// Checks the import copy (the pair `copy`) and turns it into the incoming pair `incoming` of
// the present layout. The engine refuses a pair that is damaged, truncated or made of two
// registers' files; the incoming pair is then written from it record by record (the
// register's fields put in their order by name, or an older layout carried field by field
// into the present one as the register upgrade does), so every value has been read once
// before anything of the register is touched.
Outcome stage_incoming_pair(const QString& copy, const QString& incoming) {
    remove_pair(incoming);
    RecordDatabase staging;
    if (!staging.open_database(copy + EXTENSIONS[0]))
        return Outcome::failure(staging.last_error());
    const FieldList fields = staging.fields();
    QString problem = register_layout_problem(fields);
    bool ok = problem.isEmpty();
    if (ok && fields.size() >= reg::FIELD_COUNT) {
        ok = staging.copy_records_to(incoming + EXTENSIONS[0], {}, incoming_field_order(fields));
        if (ok) {
            const Outcome carried =
                scan_text::carry_scan_text(copy + EXTENSIONS[0], incoming + EXTENSIONS[0]);
            ok = bool(carried);
            problem = carried.problem();
        }
    } else if (ok) {
        ok = staging.create_database(incoming + EXTENSIONS[0], register_layout()) &&
             staging.open_database(incoming + EXTENSIONS[0]) &&
             staging.append_records_from(QFileInfo(copy).fileName());
    }
    if (!ok && problem.isEmpty())
        problem = staging.last_error();
    staging.close_all_databases();
    if (ok)
        return {};
    remove_pair(incoming);
    return Outcome::failure(problem);
}

// Copies the floppy's pair to `copy` in the working folder; on failure none of it is left.
Outcome copy_from_floppy(const QString& floppy_folder, const QString& copy) {
    remove_pair(copy);
    for (const QString& ext : EXTENSIONS) {
        const Outcome copied =
            copy_file_synced(in_folder(floppy_folder, REGISTER + ext), copy + ext);
        if (!copied) {
            remove_pair(copy);
            return copied;
        }
    }
    return {};
}

// The import when the register is the server's. The floppy's pair is copied and checked in
// a folder of its own in the working folder (two imports never share files, and nothing is
// left of them afterwards), then replaces the server's register in one server transaction:
// other computers see the old register or the new one, an import or restore elsewhere waits
// for this one (or this one for it), and a failure or a lost connection leaves the old
// register whole. The program's view of the register is then read again from the server.
RegisterImported import_to_server(RecordDatabase& db, const QString& floppy_folder,
                                  const RegisterServer& server, const TransferProgress& progress) {
    RegisterImported imported;
    QTemporaryDir work(QDir::current().filePath(IMPORT_COPY + QStringLiteral(".XXXXXX")));
    if (!work.isValid()) {
        imported.fail(
            QStringLiteral("无法在软件所在目录建立临时文件夹：%1").arg(work.errorString()));
        return imported;
    }
    const QString copy = QDir(work.path()).filePath(IMPORT_COPY);
    const QString incoming = QDir(work.path()).filePath(REGISTER);
    Outcome step = copy_from_floppy(floppy_folder, copy);
    if (step)
        step = stage_incoming_pair(copy, incoming);
    if (step)
        step = replace_server_from_pair(*server.connection, REGISTER, incoming + EXTENSIONS[0],
                                        progress);
    if (!step) {
        imported.fail(step.problem());
        return imported;
    }
    imported.replaced = true;
    bool viewed = false;
    if (db.is_open(REGISTER)) {
        db.set_current_database(REGISTER);
        viewed = db.refresh();
    } else {
        viewed = db.open_server_database(server.connection, REGISTER);
    }
    // The register is replaced already; an import tried again after this failure replaces
    // it with the same records, so telling the user it failed loses nothing.
    if (!viewed) {
        imported.fail(db.last_error());
        return imported;
    }
    db.go_first();
    return imported;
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
    if (!db.copy_records_to(EXPORT_COPY + EXTENSIONS[0]))
        return Outcome::failure(
            QStringLiteral("无法生成登记簿的备份副本，软盘未被改动。\n%1").arg(db.last_error()));
    // The text recognised in a local register's scans goes along (a server's has none).
    if (const QString file = db.current_file(); !file.isEmpty()) {
        if (const Outcome carried = scan_text::carry_scan_text(file, EXPORT_COPY + EXTENSIONS[0]);
            !carried) {
            remove_pair(EXPORT_COPY);
            return Outcome::failure(QStringLiteral("无法生成登记簿的备份副本，软盘未被改动。\n%1")
                                        .arg(carried.problem()));
        }
    }

    // Both files reach the disk under temporary names first; only complete copies are
    // given the register's names, so the floppy never holds a new file beside an old one
    // unless the very last rename fails, which is reported.
    QStringList temporaries;
    for (const QString& ext : EXTENSIONS) {
        const QString temporary = in_folder(floppy_folder, REGISTER + ext + QStringLiteral(".tmp"));
        temporaries.append(temporary);
        if (const Outcome copied = copy_file_synced(EXPORT_COPY + ext, temporary); !copied)
            return export_failure(
                temporaries,
                QStringLiteral(
                    "无法写入软盘（软盘已满、写保护或已取出），软盘上原有的资料未被改动。\n%1")
                    .arg(copied.problem()));
    }
    for (int i = 0; i < EXTENSIONS.size(); ++i) {
        const Outcome renamed =
            rename_file(temporaries[i], in_folder(floppy_folder, REGISTER + EXTENSIONS[i]));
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
    remove_pair(EXPORT_COPY);
    return {};
}

namespace {

// The import when the register is the local pair.
Outcome import_local(RecordDatabase& db, const QString& floppy_folder) {
    if (const Outcome copied = copy_from_floppy(floppy_folder, IMPORT_COPY); !copied)
        return copied;
    const Outcome staged = stage_incoming_pair(IMPORT_COPY, incoming_register_base());
    remove_pair(IMPORT_COPY);
    if (!staged)
        return staged;

    // The checked pair replaces the register the way the register upgrade does, so
    // open_register finishes or undoes an import that a crash interrupted.
    db.close_all_databases();
    if (const Outcome swapped = swap_in_incoming_register(); !swapped) {
        db.open_database(REGISTER + EXTENSIONS[0]);
        return swapped;
    }
    if (!db.open_database(REGISTER + EXTENSIONS[0]) || db.field_count() < reg::FIELD_COUNT) {
        const Outcome failed = Outcome::failure(db.last_error());
        db.close_all_databases();
        undo_register_swap();
        db.open_database(REGISTER + EXTENSIONS[0]);
        return failed;
    }
    finish_register_swap();
    hide_store_files();
    return {};
}

} // namespace

RegisterImported import_register(RecordDatabase& db, const QString& floppy_folder,
                                 const RegisterServer* server, const TransferProgress& progress) {
    if (server)
        return import_to_server(db, floppy_folder, *server, progress);
    RegisterImported imported;
    const Outcome done = import_local(db, floppy_folder);
    if (!done)
        imported.fail(done.problem());
    imported.replaced = done.ok();
    return imported;
}

QString register_layout_problem(const FieldList& fields) {
    const FieldList layout = register_layout();
    if (fields.isEmpty())
        return QStringLiteral("不是登记簿：没有字段");
    const bool full = fields.size() >= layout.size();
    for (const FieldDefinition& field : fields) {
        const FieldDefinition* known = register_field(layout, field.name);
        if (!known && !full)
            return QStringLiteral("不是登记簿的字段：%1").arg(field.name);
        if (known && known->type != field.type)
            return QStringLiteral("登记簿的字段“%1”类型不对").arg(field.name);
    }
    if (full) {
        for (const FieldDefinition& field : layout) {
            if (!register_field(fields, field.name))
                return QStringLiteral("不是登记簿：缺少字段“%1”").arg(field.name);
        }
    }
    return QString();
}

} // namespace korvane
