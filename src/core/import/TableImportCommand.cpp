#include "core/import/TableImportCommand.h"

#include "core/engine/RecordDatabase.h"
#include "core/import/TableImport.h"
#include "core/import/TableReader.h"
#include "core/platform/CommandLine.h"
#include "core/platform/IniFile.h"
#include "core/platform/InstanceLock.h"
#include "core/stores/RegisterServer.h"
#include "core/stores/Stores.h"

#include <QDir>

namespace korvane {

TableImportRun run_table_import(const CommandLine& line, const QString& caller_folder,
                                const QDateTime& now) {
    TableImportRun run;
    const QString file = QDir(caller_folder).absoluteFilePath(line.import_table);
    InstanceLock lock(QDir::currentPath());
    switch (lock.acquire()) {
    case InstanceLock::Status::Acquired:
        break;
    case InstanceLock::Status::HeldElsewhere:
        run.err = QStringLiteral("Korvane 正在这个文件夹中运行，请先关闭程序再导入表格。");
        return run;
    default:
        run.err = lock.problem();
        return run;
    }
    const IniFile settings(QDir::current().filePath(QStringLiteral("peizi.ini")));
    std::shared_ptr<RegisterServer> server;
    if (const QString setting = register_server_setting(settings); !setting.isEmpty()) {
        const ServerConnected connected = connect_register_server(
            setting, [](const QString&) -> std::optional<QString> { return std::nullopt; });
        if (!connected) {
            run.err = connected.given_up
                          ? QStringLiteral("服务器要求输入数据库密码。从命令行导入时请把密码写在 "
                                           "~/.pgpass 中（只有自己可读）。")
                          : connected.problem();
            return run;
        }
        server = connected.server;
    }
    RecordDatabase db;
    if (const StoreResult opened = open_register(db, server.get()); !opened) {
        run.err = opened.problem();
        return run;
    }
    const TableRead table = read_table(file);
    ImportRequest request;
    request.sheet = line.sheet;
    const ImportPlan plan = plan_import(table, file, db, request, remembered_choices(settings));
    if (!plan) {
        run.err = plan.problem();
        db.close_all_databases();
        return run;
    }
    run.out = plan.report(line.import_duplicates);
    const int rows = plan.to_import(line.import_duplicates);
    if (rows == 0) {
        run.err = QStringLiteral("表格中没有可以导入的行，登记簿没有改动。");
    } else if (line.dry_run) {
        run.out += QStringLiteral("试运行：登记簿没有改动。\n");
        run.exit_code = 0;
    } else {
        const ImportWritten written =
            write_import(db, plan, line.import_duplicates, now, server.get());
        if (!written) {
            run.err = written.problem();
        } else {
            run.out += QStringLiteral("已导入 %1 行。导入前的登记簿另存在文件夹“%2”中，需要时可以用"
                                      "“恢复快照”找回。\n")
                           .arg(written.added)
                           .arg(written.kept_folder);
            run.exit_code = 0;
        }
    }
    db.close_all_databases();
    return run;
}

} // namespace korvane
