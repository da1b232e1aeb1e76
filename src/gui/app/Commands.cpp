/*
 * Hands the main window and the shared context to the editor, memo and tool installers in turn.
 */
#include "gui/app/Commands.h"

#include "gui/editor/EditorCommands.h"
#include "gui/memo/MemoCommands.h"
#include "gui/tools/ToolCommands.h"

namespace korvane {

void install_commands(MainWindow& main, AppContext& ctx) {
    install_editor_commands(main, ctx);
    install_memo_commands(main, ctx);
    install_tool_commands(main, ctx);
}

} // namespace korvane
