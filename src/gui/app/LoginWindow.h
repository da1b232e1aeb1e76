#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

namespace Ui {
class LoginWindow;
}

namespace korvane {

class AppContext;

// The first window: the ordinary login, the password change and the entry of the unit's
// name, switched by ProgramState::ui_mode over one set of controls.
class LoginWindow : public QMainWindow {
    Q_OBJECT
public:
    LoginWindow(AppContext& ctx, std::function<void()> open_main_window, QWidget* parent = nullptr);
    ~LoginWindow() override;

    void enter_password_change_mode();
    void enter_unit_name_mode();
    // The OkButton's click: login, password change or unit name, by mode.
    void confirm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Shows the error of a password store that could not be opened and ends the program.
    // False when the store is open.
    bool open_store();
    void change_password();
    void log_in();

    AppContext& m_ctx;
    std::function<void()> m_open_main_window;
    std::unique_ptr<Ui::LoginWindow> m_ui;
};

} // namespace korvane
