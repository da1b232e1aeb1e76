#pragma once

class QAction;
class QMenu;

namespace korvane {

// The main window's menu items, taken from its form, for the commands to connect to and to
// enable: an item renamed in the design fails to build here instead of silently losing its
// command.
struct MenuItems {
    QAction* refresh;
    QAction* add_record;
    QAction* modify_record;
    QAction* delete_record;
    QAction* item_search;
    QMenu* print_menu;
    QMenu* print_start_menu;
    QAction* print_text;
    QAction* print_scan;
    QAction* print_ledger;
    QAction* export_grid;
    QAction* list_all;
    QAction* special_search;
    QAction* text_file;
    QAction* document_history;
    QAction* write_memo;
    QAction* read_memo;
    QAction* export_floppy;
    QAction* import_floppy;
    QAction* restore_snapshot;
    QAction* import_table;
    QAction* recycle_bin;
    QAction* register_history;
    QAction* description;
    QAction* author;
};

} // namespace korvane
