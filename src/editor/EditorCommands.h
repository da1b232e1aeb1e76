#pragma once

namespace korvane {

class AppContext;
class MainWindow;

// Connects the main window's menu items 资料录入、资料修改、档案删除、项目查找 to their commands.
void install_editor_commands(MainWindow& main, AppContext& ctx);

} // namespace korvane
