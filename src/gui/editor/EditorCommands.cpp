#include "gui/editor/EditorCommands.h"

#include "core/editor/EditorDocument.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/services/AppContext.h"

#include <QAction>

#include <optional>

namespace korvane {

namespace {

// The document the main window shows, read for a modify or delete; tells the user when there
// is none to act on, or when it cannot be read (nothing may then be written back from it).
std::optional<EditorDocument> document_to_act_on(MainWindow& main, AppContext& ctx) {
    RecordDatabase& db = ctx.db;
    QString text;
    const RecordDatabase::RecordKey& shown = ctx.state.current_record_key;
    if (db.record_count() == 0)
        text = QStringLiteral("登记簿中还没有文件");
    else if (shown.valid() && db.record_key() != shown && !db.go_to_key(shown))
        text = db.last_error() + QStringLiteral("，请选“程序运行 > 刷新显示”");
    else if (db.at_end() || db.is_deleted())
        text = QStringLiteral("请先在主窗口选定一份文件");
    if (text.isEmpty()) {
        EditorDocument document = read_editor_document(db);
        if (document.ok())
            return document;
        ctx.message_box().show(&main, document.problem(), MB_ICONWARNING, QStringLiteral("警告："));
        return std::nullopt;
    }
    ctx.message_box().show(&main, text, MB_ICONINFORMATION, QStringLiteral("告知："));
    return std::nullopt;
}

} // namespace

void open_editor(MainWindow& main, AppContext& ctx, int16_t mode) {
    std::optional<EditorDocument> document;
    if (mode == MODIFY_MODE || mode == DELETE_MODE) {
        document = document_to_act_on(main, ctx);
        if (!document)
            return;
    }
    main.hide_grid();
    ctx.state.ui_mode = mode;
    RecordEditorWindow editor(ctx, main, &main, document ? &*document : nullptr);
    ctx.run_modal(editor);
}

void install_editor_commands(MainWindow& main, AppContext& ctx) {
    const MenuItems& menu = main.menu();
    const std::pair<QAction*, int16_t> commands[] = {
        {menu.add_record, ADD_MODE},
        {menu.modify_record, MODIFY_MODE},
        {menu.delete_record, DELETE_MODE},
        {menu.item_search, SEARCH_MODE},
    };
    for (const auto& [item, mode] : commands)
        QObject::connect(item, &QAction::triggered, &main,
                         [&main, &ctx, mode] { open_editor(main, ctx, mode); });
}

} // namespace korvane
