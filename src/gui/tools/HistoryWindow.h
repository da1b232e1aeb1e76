#pragma once

#include "core/engine/RecordDatabase.h"
#include "core/platform/ChangeRecords.h"

#include <QDialog>

#include <memory>
#include <vector>

namespace Ui {
class HistoryWindow;
}

namespace korvane {

class AppContext;
class MainWindow;

// 修改记录: who changed what, and when, the latest first; the chosen entry's changed items
// with what they were and what they became below the list.
//
// Opened for one document (调出文件 > 修改记录), it lists that document's history and
// "恢复此版本" puts the short fields as they stood after the chosen entry back, as a modify of
// the version the window was opened on: a change another computer made meanwhile is refused,
// not overwritten, and the list is read again to show it. Opened for the register (其他功能 >
// 修改记录), it lists the register's recent history between two days and of one user.
class HistoryWindow : public QDialog {
    Q_OBJECT
public:
    // An invalid document key opens the register's history.
    HistoryWindow(AppContext& ctx, MainWindow& main, const RecordDatabase::RecordKey& document);
    ~HistoryWindow() override;

    Ui::HistoryWindow& ui() const { return *m_ui; }
    const std::vector<HistoryEntry>& entries() const { return m_entries; }
    bool for_document() const { return m_document.valid(); }

private:
    void name_the_document();
    void fill_users();
    void fill_table();
    void show_chosen_changes();
    void update_buttons();
    const HistoryEntry* chosen() const;
    void put_back_chosen();

    AppContext& m_ctx;
    MainWindow& m_main;
    std::unique_ptr<Ui::HistoryWindow> m_ui;
    RecordDatabase::RecordKey m_document; // the version this window acts on
    bool m_document_gone = false;         // another computer deleted it meanwhile
    std::vector<HistoryEntry> m_entries;
};

} // namespace korvane
