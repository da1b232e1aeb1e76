/*
 * Defines the tool command installer as an empty function that changes neither argument.
 */
#include "tools/ToolCommands.h"

namespace korvane {

void install_tool_commands(MainWindow&, AppContext&) {}

} // namespace korvane
