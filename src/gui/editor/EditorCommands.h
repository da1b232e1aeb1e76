#pragma once

#include <cstdint>

namespace korvane {

class AppContext;
class MainWindow;

// Connects the main window's menu items 资料录入、资料修改、档案删除、项目查找 to their commands.
void install_editor_commands(MainWindow& main, AppContext& ctx);

// Opens the record editor modally in mode (ADD_MODE, MODIFY_MODE, DELETE_MODE, SEARCH_MODE)
// and returns when it has closed. Modify and delete need a document to act on: without one
// the user is told so and the editor does not open.
void open_editor(MainWindow& main, AppContext& ctx, int16_t mode);

} // namespace korvane
