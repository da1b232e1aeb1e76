#pragma once

#include "core/platform/ChangeRecords.h"

#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class RecycleBinWindow;
}

namespace korvane {

class AppContext;
class MainWindow;

// 回收站: the deleted documents, the latest deletion first, with who deleted them and when.
// 恢复 gives the chosen one back to the register (the main window then shows it under its new
// number) and 彻底删除 removes it for good once the user has confirmed; the register's rules
// (where it goes, when it is refused) are RecordHistory's, this window tells their outcome.
class RecycleBinWindow : public QDialog {
    Q_OBJECT
public:
    RecycleBinWindow(AppContext& ctx, MainWindow& main);
    ~RecycleBinWindow() override;

    Ui::RecycleBinWindow& ui() const { return *m_ui; }
    const std::vector<BinEntry>& entries() const { return m_entries; }

private:
    void fill_table();
    void update_buttons();
    // The entry of the chosen row, null when none is chosen.
    const BinEntry* chosen() const;
    void restore_chosen();
    void remove_chosen();

    AppContext& m_ctx;
    MainWindow& m_main;
    std::unique_ptr<Ui::RecycleBinWindow> m_ui;
    std::vector<BinEntry> m_entries;
};

} // namespace korvane
