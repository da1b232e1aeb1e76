#pragma once

namespace korvane {

class AppContext;
class MainWindow;

// Connects the main window's menu items 写备忘录、读备忘录 to their commands.
void install_memo_commands(MainWindow& main, AppContext& ctx);

} // namespace korvane
