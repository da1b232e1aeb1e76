#pragma once

#include "main_window/ProportionalLayout.h"

#include <QMainWindow>

#include <functional>
#include <memory>

class QAction;
class QComboBox;
class QLabel;
class QPushButton;
class QTableView;
class QTextEdit;

namespace Ui {
class MainWindow;
}

namespace korvane {

class AppContext;
class InfoBox;
class PictureBox;

// The main window: record browser and display, and the hub of the menu commands.
// Menu actions are found by object name (menu_action) so each subsystem wires its own.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The opening: layout capture, remembered geometry, caption, close_login, the register
    // opened (created or upgraded), due reminders or refresh_display. False when the
    // register could not be opened; the user has been told and the program ended.
    bool open(const std::function<void()>& close_login);

    void refresh_display();
    void fill_record_lists();
    void display_selected_record();
    void show_record_group();
    void hide_record_group();
    void show_enlarged_scan();

    QAction* menu_action(const QString& object_name) const;

    InfoBox* info_box() const;
    PictureBox* scan_picture() const;
    QTextEdit* body_text_box() const;
    QPushButton* next_scan_button() const;
    QTableView* listing_grid() const;
    QComboBox* document_number_list() const;
    QComboBox* sequence_list() const;
    QLabel* sequence_prefix_label() const;
    QLabel* sequence_list_label() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    AppContext& m_ctx;
    std::unique_ptr<Ui::MainWindow> m_ui;
    ProportionalLayout m_layout;
};

} // namespace korvane
