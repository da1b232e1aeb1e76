#pragma once

#include "platform/AppContext.h"
#include "platform/InstanceLock.h"

#include <memory>

namespace korvane {

class LoginWindow;
class MainWindow;

// The program from start to end: the login window first, then the main window.
class Application {
public:
    explicit Application(AppContext& ctx);
    ~Application();

    // Opens the login window and runs its created handler; the caller then runs the event
    // loop. False when another copy of the program already works in the folder, or the folder
    // cannot be worked in (read-only, full disk): the user has been told and nothing was
    // touched.
    bool start();

    LoginWindow* login_window() const { return m_login.get(); }
    MainWindow* main_window() const { return m_main.get(); }

private:
    void login_created();
    void tell_of_foreign_journals();
    void open_main_window();

    AppContext& m_ctx;
    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<LoginWindow> m_login;
    std::unique_ptr<MainWindow> m_main;
};

// The production services: real dialogs, the desktop launcher and the computer's clock.
struct ProductionServices {
    DialogMessageBox message_box;
    QtFileDialog file_dialog;
    DesktopLauncher launcher;
    SystemClock clock;

    Services services() { return {&message_box, &file_dialog, &launcher, &clock}; }
};

} // namespace korvane
