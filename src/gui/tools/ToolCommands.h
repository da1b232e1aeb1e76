#pragma once

namespace korvane {

class AppContext;
class MainWindow;

// Connects the main window's menu items
// 列出清单、特别查找、文本文件、导入软盘、软盘导入、恢复快照、导入表格、软件说明、软件作者 to their
// commands.
void install_tool_commands(MainWindow& main, AppContext& ctx);

} // namespace korvane
