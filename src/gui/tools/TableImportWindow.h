#pragma once

#include "core/import/TableCells.h"
#include "core/import/TableImport.h"

#include <QDialog>

#include <memory>

class QComboBox;

namespace Ui {
class TableImportWindow;
}

namespace korvane {

class AppContext;
class MainWindow;

// 导入表格: the preview of a spreadsheet register before it is brought in. The first rows of
// the chosen sheet, one choice per column of the register field it goes to ("不导入" among
// them; the headings' own fields chosen to begin with, or what was chosen at the last import),
// texts too long for their field marked, and the report of what the import would do, which
// follows every change. 导入 asks once more, then writes every row in one transaction with
// the register as it was kept first; the choices are remembered for the next import.
class TableImportWindow : public QDialog {
    Q_OBJECT
public:
    TableImportWindow(AppContext& ctx, MainWindow& main, QString file, TableRead table);
    ~TableImportWindow() override;

    Ui::TableImportWindow& ui() const { return *m_ui; }
    const ImportPlan& plan() const { return m_plan; }
    // The choice box of column `column` of the shown sheet; null past the last.
    QComboBox* choice_box(int column) const;
    // How many sheet rows the preview shows at most.
    static constexpr int PREVIEW_ROWS = 20;

private:
    void show_sheet();
    void column_chosen(const QString& key, int field);
    void update_plan();
    void import_rows();
    QString chosen_sheet() const;

    AppContext& m_ctx;
    MainWindow& m_main;
    std::unique_ptr<Ui::TableImportWindow> m_ui;
    QString m_file;
    TableRead m_table;
    ColumnChoices m_remembered;
    ColumnChoices m_choices;
    ImportPlan m_plan;
    SheetLayout m_shown;
};

} // namespace korvane
