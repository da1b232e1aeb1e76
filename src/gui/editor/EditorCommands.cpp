/*
 * Turns four main-window menu commands into a modal record editor opened in the matching mode.
 * Each menu action runs open_editor, which for modify and delete first checks that the register
 * stands on a usable record. The mode reaches the editor through ctx.state.ui_mode.
 */
#include "gui/editor/EditorCommands.h"

#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/services/AppContext.h"

#include <QAction>

namespace korvane {

namespace {

// Whether the register's current record is a document that modify or delete can act on;
// tells the user when it is not.
bool document_to_act_on(MainWindow& main, AppContext& ctx) {
    RecordDatabase& db = ctx.db;
    QString text;
    // The empty register is tested first, so it gets its own message; the other one covers
    // standing past the end or on a deleted record.
    if (db.record_count() == 0)
        text = QStringLiteral("登记簿中还没有文件");
    else if (db.at_end() || db.is_deleted())
        text = QStringLiteral("请先在主窗口选定一份文件");
    else
        return true;
    ctx.message_box().show(&main, text, MB_ICONINFORMATION, QStringLiteral("告知："));
    return false;
}

} // namespace

void open_editor(MainWindow& main, AppContext& ctx, int16_t mode) {
    if ((mode == MODIFY_MODE || mode == DELETE_MODE) && !document_to_act_on(main, ctx))
        return;
    main.hide_grid();
    // Must come before the editor is made: its constructor reads ui_mode to choose buttons and
    // load fields.
    ctx.state.ui_mode = mode;
    RecordEditorWindow editor(ctx, main, &main);
    ctx.run_modal(editor);
}

void install_editor_commands(MainWindow& main, AppContext& ctx) {
    const std::pair<const char*, int16_t> commands[] = {
        {"AddRecordItem", ADD_MODE},
        {"ModifyRecordItem", MODIFY_MODE},
        {"DeleteRecordItem", DELETE_MODE},
        {"ItemSearchItem", SEARCH_MODE},
    };
    for (const auto& [name, mode] : commands) {
        // A name without a menu action is skipped and the others are still connected.
        if (QAction* item = main.menu_action(QString::fromLatin1(name)))
            QObject::connect(item, &QAction::triggered, &main,
                             [&main, &ctx, mode] { open_editor(main, ctx, mode); });
    }
}

} // namespace korvane
