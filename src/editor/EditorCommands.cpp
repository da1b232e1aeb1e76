/*
 * Leaves the window and the context passed to it unchanged.
 */
#include "editor/EditorCommands.h"

namespace korvane {

void install_editor_commands(MainWindow&, AppContext&) {}

} // namespace korvane
