/*
 * Installs the editor, memo and tool commands on the main window, in that order, sharing one
 * context.
 */
#include "app/Commands.h"

#include "editor/EditorCommands.h"
#include "memo/MemoCommands.h"
#include "tools/ToolCommands.h"

namespace korvane {

void install_commands(MainWindow& main, AppContext& ctx) {
    install_editor_commands(main, ctx);
    install_memo_commands(main, ctx);
    install_tool_commands(main, ctx);
}

} // namespace korvane
