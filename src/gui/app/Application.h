#pragma once

#include "core/ocr/ScanRecognition.h"
#include "core/platform/InstanceLock.h"
#include "core/stores/BackgroundSnapshot.h"
#include "gui/services/AppContext.h"
#include "gui/tools/BodyIndexBuilder.h"

#include <memory>

class QLabel;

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

    // Before the program ends: a day's snapshot still being made is finished first, its
    // progress shown in a window of its own (whose cancel button stops it instead).
    void finish();

    LoginWindow* login_window() const { return m_login.get(); }
    const BackgroundSnapshot& snapshot() const { return m_snapshot; }
    MainWindow* main_window() const { return m_main.get(); }
    ScanRecognition& recognition() { return m_recognition; }

private:
    // Connects to the register server that "peizi.ini" names, asking for the database
    // password when needed; true without one. False when it cannot be reached or the user
    // gives up: the user has been told, and the program does not start.
    bool connect_to_server();
    void login_created();
    void tell_of_foreign_journals();
    void start_daily_snapshot();
    void show_snapshot_progress(int percent);
    void snapshot_finished(const SnapshotResult& result);
    void open_main_window();
    // The computer that lays out a new server register starts before there is a register
    // to copy: its day's snapshot is taken once the main window has made the register.
    void snapshot_new_server_register();
    // The register's body index is built once the day's snapshot is made: each step is a
    // change of the register, which would make the snapshot's copy start over.
    void build_body_index();
    void show_recognition_progress(int done, int scans);

    AppContext& m_ctx;
    std::unique_ptr<InstanceLock> m_lock;
    std::unique_ptr<LoginWindow> m_login;
    std::unique_ptr<MainWindow> m_main;
    BackgroundSnapshot m_snapshot;
    int m_snapshot_percent = 0;
    bool m_snapshot_tried_again = false;
    BodyIndexBuilder m_body_index;
    QLabel* m_recognition_label = nullptr; // in the main window's status line, while it reads
    // Last, so that it is the first to go: its thread ends before the windows do.
    ScanRecognition m_recognition;
};

// Names the program "Korvane": a window whose design has no caption shows that name, as a
// message box without a title does, instead of the program file's name. Only the name is
// set, not a display name, which the window system would append to every caption.
void name_the_program();

// The production services: real dialogs, the desktop launcher and the computer's clock.
struct ProductionServices {
    DialogMessageBox message_box;
    QtFileDialog file_dialog;
    DesktopLauncher launcher;
    SystemClock clock;

    Services services() { return {&message_box, &file_dialog, &launcher, &clock}; }
};

} // namespace korvane
