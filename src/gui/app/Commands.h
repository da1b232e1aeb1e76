#pragma once

namespace korvane {

class AppContext;
class MainWindow;

// Connects every menu command of the main window to the subsystem that carries it out.
void install_commands(MainWindow& main, AppContext& ctx);

} // namespace korvane
