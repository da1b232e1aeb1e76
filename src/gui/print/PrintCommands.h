#pragma once

namespace korvane {

class AppContext;
class MainWindow;

// Connects "打印开始" (文本打印、影印打印) and "导出表格" of the "资料打印" menu.
void install_print_commands(MainWindow& main, AppContext& ctx);

// Enables the print and export items for what the main window shows: "打印开始" while a
// record or a grid is shown ("影印打印" for a record only), "导出表格" while a grid is
// shown. Run each time the menu opens.
void update_print_menu(MainWindow& main, AppContext& ctx);

// 文本打印: the shown record as a record card, or the shown grid as the register ledger.
void print_text(MainWindow& main, AppContext& ctx);
// 影印打印: the shown record's scans.
void print_scans(MainWindow& main, AppContext& ctx);
// 导出表格: the shown grid to an .xlsx or .csv file chosen by the user.
void export_shown_grid(MainWindow& main, AppContext& ctx);

} // namespace korvane
