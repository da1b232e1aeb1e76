/*
 * Defines the memo command installer as an empty function that changes neither argument.
 */
#include "memo/MemoCommands.h"

namespace korvane {

void install_memo_commands(MainWindow&, AppContext&) {}

} // namespace korvane
