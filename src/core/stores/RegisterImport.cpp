// The register taken in from a backup folder: a pair copied and checked, then put in the
// register's place, locally through the register swap or on the server in one transaction.

#include "core/stores/RegisterImport.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/RecordHistory.h"
#include "core/engine/pg/PgTransfer.h"
#include "core/ocr/ScanTextCopy.h"
#include "core/platform/FileTransfer.h"
#include "core/platform/Register.h"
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

QString in_folder(const QString& folder, const QString& name) {
    return QDir(folder).filePath(name);
}

void remove_pair(const QString& base) {
    for (const QLatin1StringView ext : {reg::kZfq, reg::kEdt})
        QFile::remove(base + ext);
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
Outcome stage_incoming_pair(const QString& copy, const QString& incoming, const QString& note,
                            const Clock* clock) {
    remove_pair(incoming);
    RecordDatabase staging;
    staging.set_clock(clock);
    if (!staging.open_database(copy + reg::kZfq))
        return Outcome::failure(staging.last_error());
    const FieldList fields = staging.fields();
    QString problem = register_layout_problem(fields);
    bool ok = problem.isEmpty();
    if (ok && fields.size() >= reg::FIELD_COUNT) {
        ok = staging.copy_records_to(incoming + reg::kZfq, {}, incoming_field_order(fields));
        if (ok) {
            const Outcome carried =
                scan_text::carry_scan_text(copy + reg::kZfq, incoming + reg::kZfq);
            ok = bool(carried);
            problem = carried.problem();
        }
    } else if (ok) {
        ok = staging.create_database(incoming + reg::kZfq, register_layout()) &&
             staging.open_database(incoming + reg::kZfq) &&
             staging.append_records_from(QFileInfo(copy).fileName());
    }
    // The replacement is told in the history the new register brings (an older one gets its
    // bin and history here), written before it takes the old one's place.
    if (ok) {
        ok = staging.open_database(incoming + reg::kZfq);
        RecordHistory history(staging);
        Outcome told = ok ? history.prepare() : Outcome();
        if (ok && told)
            told = history.record_replacement(note);
        if (ok && !told) {
            ok = false;
            problem = told.problem();
        }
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
    for (const QLatin1StringView ext : {reg::kZfq, reg::kEdt}) {
        const Outcome copied =
            copy_file_synced(in_folder(floppy_folder, reg::kAlias + ext), copy + ext);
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
                                  const RegisterServer& server, const TransferProgress& progress,
                                  const QString& note) {
    RegisterImported imported;
    QTemporaryDir work(QDir::current().filePath(import_copy_base() + QStringLiteral(".XXXXXX")));
    if (!work.isValid()) {
        imported.fail(
            QStringLiteral("无法在软件所在目录建立临时文件夹：%1").arg(work.errorString()));
        return imported;
    }
    const QString copy = QDir(work.path()).filePath(import_copy_base());
    const QString incoming = QDir(work.path()).filePath(reg::kAlias);
    Outcome step = copy_from_floppy(floppy_folder, copy);
    if (step)
        step = stage_incoming_pair(copy, incoming, note, db.clock());
    if (step)
        step = replace_server_from_pair(*server.connection, reg::kAlias, incoming + reg::kZfq,
                                        progress);
    if (!step) {
        imported.fail(step.problem());
        return imported;
    }
    imported.replaced = true;
    bool viewed = false;
    if (db.is_open(reg::kAlias)) {
        db.set_current_database(reg::kAlias);
        viewed = db.refresh();
    } else {
        viewed = db.open_server_database(server.connection, reg::kAlias);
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

namespace {

// The import when the register is the local pair.
Outcome import_local(RecordDatabase& db, const QString& floppy_folder, const QString& note) {
    if (const Outcome copied = copy_from_floppy(floppy_folder, import_copy_base()); !copied)
        return copied;
    const Outcome staged =
        stage_incoming_pair(import_copy_base(), incoming_register_base(), note, db.clock());
    remove_pair(import_copy_base());
    if (!staged)
        return staged;

    // The checked pair replaces the register the way the register upgrade does, so
    // open_register finishes or undoes an import that a crash interrupted.
    db.close_all_databases();
    if (const Outcome swapped = swap_in_incoming_register(); !swapped) {
        db.open_database(reg::zfq_file());
        return swapped;
    }
    if (!db.open_database(reg::zfq_file()) || db.field_count() < reg::FIELD_COUNT) {
        const Outcome failed = Outcome::failure(db.last_error());
        db.close_all_databases();
        undo_register_swap();
        db.open_database(reg::zfq_file());
        return failed;
    }
    finish_register_swap();
    hide_store_files();
    return {};
}

} // namespace

RegisterImported import_register(RecordDatabase& db, const QString& floppy_folder,
                                 const RegisterServer* server, const TransferProgress& progress,
                                 const QString& replaced_by) {
    const QString note = replaced_by.isEmpty() ? QStringLiteral("软盘导入") : replaced_by;
    if (server)
        return import_to_server(db, floppy_folder, *server, progress, note);
    RegisterImported imported;
    const Outcome done = import_local(db, floppy_folder, note);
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
