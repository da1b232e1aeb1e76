#include "core/stores/Stores.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/RecordHistory.h"
#include "core/engine/pg/PgLayout.h"
#include "core/stores/RegisterServer.h"
#include "core/stores/RegisterSwap.h"

#include <QFile>
#include <QFileInfo>

namespace korvane {

namespace {

const QString kPasswordFile = QStringLiteral("daik") + reg::kZfq;
const QStringList kExtensions = {reg::kZfq, reg::kEdt};

bool exists(const QString& name) {
    return QFileInfo::exists(name);
}

void remove_pair(const QString& base) {
    for (const QString& ext : kExtensions)
        QFile::remove(base + ext);
}

// Failures here are reported as Damaged, server ones included, except when create_database fails,
// which gives CreateFailed.
StoreResult failed(const QString& message) {
    return StoreResult::failed(StoreResult::Damaged, message);
}

// Carries the register into the present layout, creating it when there is none. On any
// failure the old register is left as it was.
StoreResult upgrade_register(RecordDatabase& db) {
    const QString upgrade = incoming_register_base();
    const bool had_register = db.is_open(reg::kAlias);
    if (!db.create_database(upgrade + reg::kZfq, register_layout())) {
        db.close_database(reg::kAlias);
        return StoreResult::failed(StoreResult::CreateFailed, db.last_error());
    }
    bool copied = db.open_database(upgrade + reg::kZfq);
    if (copied) {
        db.set_current_database(upgrade);
        copied = !had_register || db.append_records_from(reg::kAlias);
    }
    const QString error = db.last_error();
    db.close_database(reg::kAlias);
    db.close_database(upgrade);
    if (!copied) {
        remove_pair(upgrade);
        return failed(QStringLiteral("登记簿升级失败，原有资料未作任何改动。\n%1").arg(error));
    }
    if (const Outcome swapped = swap_in_incoming_register(); !swapped)
        return failed(QStringLiteral("登记簿升级时无法替换文件，原有资料未作任何改动。\n%1")
                          .arg(swapped.problem()));
    finish_register_swap();
    return {};
}

} // namespace

QStringList listing_field_names(bool with_body) {
    QStringList names = {QStringLiteral("文名"),   QStringLiteral("文号"),
                         QStringLiteral("主送"),   QStringLiteral("主题词"),
                         QStringLiteral("发文人"), QStringLiteral("发文时")};
    if (with_body)
        names.append(QStringLiteral("原文"));
    return names;
}

namespace {

// Opens the server's database alias, made or widened to layout first.
StoreResult open_on_server(RecordDatabase& db, const RegisterServer& server, const QString& alias,
                           const FieldList& layout) {
    // Preparation comes first because the alias may not exist on the server yet, or may lack newer
    // fields.
    if (const Outcome prepared = prepare_server_database(*server.connection, alias, layout);
        !prepared)
        return failed(prepared.problem());
    if (!db.open_server_database(server.connection, alias))
        return failed(db.last_error());
    return {};
}

} // namespace

StoreResult open_password_store(RecordDatabase& db, const RegisterServer* server) {
    if (server) {
        // The alias is the file name less its four-character extension, so "daik.zfq" becomes
        // "daik".
        if (StoreResult opened =
                open_on_server(db, *server, kPasswordFile.chopped(4), password_layout());
            !opened.ok())
            return opened;
    } else if (!exists(kPasswordFile)) {
        if (!db.create_database(kPasswordFile, password_layout()))
            return StoreResult::failed(StoreResult::CreateFailed, db.last_error());
        if (!db.open_database(kPasswordFile) || !db.add_empty_record())
            return failed(db.last_error());
    }
    if (!server && !db.open_database(kPasswordFile))
        return failed(db.last_error());
    // A store always holds its one record; a crash right after creation could leave none.
    if (db.record_count() == 0 && !db.add_empty_record())
        return failed(db.last_error());
    db.go_first();
    return {};
}

StoreResult open_register(RecordDatabase& db, const RegisterServer* server) {
    if (server)
        return open_on_server(db, *server, reg::kAlias, register_layout());
    recover_interrupted_register_swap();
    const QString file = reg::zfq_file();
    const bool present = exists(file);
    // Without its main file the companion cannot be read, but it still holds the bodies and
    // scans: a new register is never made over it.
    if (!present && exists(reg::edt_file()))
        return failed(QStringLiteral("找不到登记簿的主文件“xdgj.zfq”，只有“xdgj.edt”。\n"
                                     "为免丢失资料，程序不会新建登记簿；"
                                     "请把 xdgj.zfq 放回软件所在目录后再打开。"));
    if (present && !db.open_database(file))
        return failed(db.last_error());
    if (!present || db.field_count() < reg::FIELD_COUNT) {
        const StoreResult upgraded = upgrade_register(db);
        if (!upgraded.ok())
            return upgraded;
        if (!db.open_database(file))
            return failed(db.last_error());
    }
    // A register of an earlier version gets its bin and history here. On a disk that takes
    // no write it opens all the same: every write fails there anyway.
    RecordHistory(db).prepare();
    hide_store_files();
    return {};
}

void hide_store_files() {
    const auto owner_only = QFile::ReadOwner | QFile::WriteOwner;
    for (const QString& name : {reg::zfq_file(), reg::edt_file(), kPasswordFile})
        QFile::setPermissions(name, owner_only);
}

} // namespace korvane
