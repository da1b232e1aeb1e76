#include "gui/tools/ToolCommands.h"

#include "core/import/TableReader.h"
#include "core/stores/Snapshots.h"
#include "core/tools/DescriptionText.h"
#include "core/tools/FloppyTransfer.h"
#include "gui/main_window/MainWindow.h"
#include "gui/print/PrintCommands.h"
#include "gui/resources/Resources.h"
#include "gui/services/AppContext.h"
#include "gui/services/FileDialog.h"
#include "gui/tools/AuthorWindow.h"
#include "gui/tools/HistoryWindow.h"
#include "gui/tools/Listing.h"
#include "gui/tools/RecycleBinWindow.h"
#include "gui/tools/RestoreSnapshotWindow.h"
#include "gui/tools/ServerWorkProgress.h"
#include "gui/tools/TableImportWindow.h"
#include "gui/tools/TextSearchWindow.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QPushButton>

namespace korvane {

namespace {

const QString DEFAULT_FLOPPY_FOLDER = QStringLiteral("/media/floppy0");

// The folder that stands for the floppy disk's root; a relative setting is taken from the
// program's folder.
QString floppy_folder(const AppContext& ctx) {
    // Blanks around the setting are trimmed before it is used as a path. An absolute path comes
    // back unchanged from absoluteFilePath(), so with no setting the default is used as it stands.
    const QString folder = ctx.settings().read(QStringLiteral("软盘"), QStringLiteral("软盘.路径"),
                                               DEFAULT_FLOPPY_FOLDER);
    return QDir(ctx.folder()).absoluteFilePath(folder.trimmed());
}

void export_to_floppy(MainWindow& main, AppContext& ctx) {
    if (!ctx.message_box().ask_yes(&main, QStringLiteral("软盘中若有资料将被覆盖,继续吗?"),
                                   MB_YESNO))
        return;
    const Outcome outcome = export_register(ctx.db, floppy_folder(ctx));
    if (!outcome)
        ctx.message_box().show(&main, outcome.problem(), MB_ICONERROR, kErrorTitle);
}

// The question names what is replaced: on the server it is every computer's register.
QString import_question(const AppContext& ctx) {
    if (!ctx.server)
        return QStringLiteral("当前资料将被覆盖,继续吗?");
    return QStringLiteral("服务器上的登记簿（所有电脑共用）将被覆盖，所有电脑看到的都将是软盘上的"
                          "资料。\n覆盖前会先把服务器上现有的资料另存为一个快照（恢复前），"
                          "需要时可以用“恢复快照”找回。继续吗?");
}

void import_from_floppy(MainWindow& main, AppContext& ctx) {
    if (!ctx.server) {
        if (!ctx.message_box().ask_yes(&main, import_question(ctx), MB_YESNO))
            return;
        if (!import_floppy(ctx.db, floppy_folder(ctx), ctx.now())) {
            ctx.message_box().show(
                &main, QStringLiteral("导入失败请重试或者打开软件复制到软件所在目录"), MB_OK_STYLE);
            return;
        }
        ctx.message_box().show(&main, QStringLiteral("导入成功"), MB_OK_STYLE);
        main.refresh_display();
        return;
    }
    if (!ctx.message_box().ask_yes(&main, import_question(ctx), MB_YESNO_QUESTION,
                                   QStringLiteral("温馨提示：")))
        return;
    RestoreOutcome imported;
    {
        ServerWorkProgress progress(
            &main,
            QStringLiteral("正在保存服务器上现有的资料，然后把软盘上的资料导入服务器，请稍候……"));
        imported = import_floppy(ctx.db, floppy_folder(ctx), ctx.now(), ctx.server.get(),
                                 progress.reporter());
    }
    // A server's failure has a reason worth reading (the server busy or gone, a damaged
    // floppy file); copying files by hand into the program's folder would not help.
    if (!imported && imported.kept_folder.isEmpty()) {
        ctx.message_box().show(
            &main,
            QStringLiteral("导入失败，服务器上的登记簿没有改动。\n%1").arg(imported.problem()),
            MB_ICONERROR, kErrorTitle);
        return;
    }
    const QString kept =
        QStringLiteral("服务器上原有的资料已另存在文件夹“%1”中，需要时可以用“恢复快照”找回。")
            .arg(imported.kept_folder);
    if (!imported) {
        ctx.message_box().show(
            &main,
            QStringLiteral("软盘上的资料已导入服务器，但这台电脑没能重新读出登记簿：%1\n"
                           "请稍后按“刷新显示”。%2")
                .arg(imported.problem(), kept),
            MB_ICONWARNING, QStringLiteral("警告："));
        return;
    }
    ctx.message_box().show(&main, QStringLiteral("导入成功\n%1").arg(kept), MB_OK_STYLE);
    main.refresh_display();
}

QString word_processor_missing() {
    return QStringLiteral("没有可以打开正文的文字处理软件，正文没有打开。\n"
                          "请安装 LibreOffice Writer（软件包 libreoffice-writer），"
                          "或为 .doc 文件设定默认的打开程序。");
}

void hand_off_to_word_processor(MainWindow& main, AppContext& ctx) {
    const QString document = ctx.path(QStringLiteral("temp.doc"));
    // With no document displayed yet there is no body: the word processor opens an empty
    // document rather than complaining about a missing file.
    if (!QFile::exists(document))
        ctx.replace_file(QStringLiteral("temp.doc"), {});
    if (!ctx.launcher().open_document(document))
        ctx.message_box().show(&main, word_processor_missing(), MB_ICONWARNING,
                               QStringLiteral("告知："));
    main.hide_next_scan_button();
    main.hide_grid();
}

void show_description(MainWindow& main, AppContext& ctx) {
    // The delivered text is a compiled-in resource, so the resources are initialised before the
    // ":/" path is opened. If it cannot be opened, read_description() receives an empty array in
    // its place.
    init_resources();
    QFile delivered(QStringLiteral(":/korvane/说明.txt"));
    const QByteArray delivered_text =
        delivered.open(QIODevice::ReadOnly) ? delivered.readAll() : QByteArray();
    main.show_info_text(read_description(ctx.path(QStringLiteral("说明.txt")), delivered_text));
}

void open_author_window(MainWindow& main, AppContext& ctx) {
    // Must be set before the window is constructed: the AuthorWindow constructor reads ui_mode to
    // decide on its text and height, and a later change would have no effect on it.
    ctx.state.ui_mode = AUTHOR_MODE;
    AuthorWindow window(ctx, &main);
    ctx.run_modal(window);
}

void open_text_search(MainWindow& main, AppContext& ctx) {
    TextSearchWindow window(ctx, main);
    ctx.run_modal(window);
}

void open_restore_snapshot(MainWindow& main, AppContext& ctx) {
    RestoreSnapshotWindow window(ctx, main);
    ctx.run_modal(window);
}

void open_recycle_bin(MainWindow& main, AppContext& ctx) {
    RecycleBinWindow window(ctx, main);
    ctx.run_modal(window);
}

// 调出文件 > 修改记录: the history of the document the main window shows, as it is stored now
// (the version a put back then names, as the editor's writes do).
void open_document_history(MainWindow& main, AppContext& ctx) {
    RecordDatabase& db = ctx.db;
    const RecordDatabase::RecordKey& shown = ctx.state.current_record_key;
    QString text;
    if (db.record_count() == 0)
        text = QStringLiteral("登记簿中还没有文件");
    else if (!shown.valid())
        text = QStringLiteral("请先在主窗口选定一份文件");
    else if (!db.go_to_key(shown))
        text = db.last_error() + QStringLiteral("，请选“程序运行 > 刷新显示”");
    if (!text.isEmpty()) {
        ctx.message_box().show(&main, text, MB_ICONINFORMATION, QStringLiteral("告知："));
        return;
    }
    HistoryWindow window(ctx, main, db.record_key());
    ctx.run_modal(window);
}

void open_register_history(MainWindow& main, AppContext& ctx) {
    HistoryWindow window(ctx, main, {});
    ctx.run_modal(window);
}

// 导入表格: a spreadsheet register (.xlsx, .xls, .csv) read, shown in its preview and, once
// the user confirms there, added to the register.
void import_table(MainWindow& main, AppContext& ctx) {
    const QString file = choose_file_to_open(
        ctx, &main, QStringLiteral("表格文件 (*.xlsx *.xls *.csv);;所有文件 (*)"));
    if (file.isEmpty())
        return;
    TableRead table = read_table(file);
    if (!table) {
        ctx.message_box().show(&main, table.problem(), MB_ICONERROR, QStringLiteral("错误："));
        return;
    }
    TableImportWindow window(ctx, main, file, std::move(table));
    ctx.run_modal(window);
}

void on_menu(MainWindow& main, QAction* item, std::function<void()> command) {
    QObject::connect(item, &QAction::triggered, &main, std::move(command));
}

} // namespace

void install_tool_commands(MainWindow& main, AppContext& ctx) {
    on_menu(main, main.menu().list_all, [&main, &ctx] { show_listing(main, ctx); });
    on_menu(main, main.menu().special_search, [&main, &ctx] { open_text_search(main, ctx); });
    on_menu(main, main.menu().text_file, [&main, &ctx] { hand_off_to_word_processor(main, ctx); });
    on_menu(main, main.menu().export_floppy, [&main, &ctx] { export_to_floppy(main, ctx); });
    on_menu(main, main.menu().import_floppy, [&main, &ctx] { import_from_floppy(main, ctx); });
    on_menu(main, main.menu().restore_snapshot,
            [&main, &ctx] { open_restore_snapshot(main, ctx); });
    on_menu(main, main.menu().import_table, [&main, &ctx] { import_table(main, ctx); });
    on_menu(main, main.menu().recycle_bin, [&main, &ctx] { open_recycle_bin(main, ctx); });
    on_menu(main, main.menu().document_history,
            [&main, &ctx] { open_document_history(main, ctx); });
    on_menu(main, main.menu().register_history,
            [&main, &ctx] { open_register_history(main, ctx); });
    on_menu(main, main.menu().description, [&main, &ctx] { show_description(main, ctx); });
    on_menu(main, main.menu().author, [&main, &ctx] { open_author_window(main, ctx); });
    install_print_commands(main, ctx);
}

} // namespace korvane
