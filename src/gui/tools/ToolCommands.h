#pragma once

namespace korvane {

class AppContext;
class MainWindow;

// Connects the main window's menu items
// 列出清单、特别查找、文本文件、修改记录 (of the shown document and of the register)、导入软盘、
// 软盘导入、恢复快照、导入表格、回收站、软件说明、软件作者 to their commands.
void install_tool_commands(MainWindow& main, AppContext& ctx);

} // namespace korvane
