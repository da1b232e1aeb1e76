#pragma once

#include "gui/services/AppContext.h"
#include "support/TestServices.h"

#include <QTemporaryDir>

#include <functional>

namespace korvane::test {

// A fresh program folder (a temporary directory made the current directory) with an
// AppContext over the test doubles. Modal windows are not run in a nested event loop:
// drive_modal, when set, is called with the shown dialog and is expected to close it.
// Create one per test function so no queued answer leaks into the next test.
class TestApp {
public:
    TestApp();
    ~TestApp();

    QString path(const QString& name) const { return ctx.path(name); }
    // Copies a file into the program folder under the given name.
    bool copy_in(const QString& source, const QString& name) const;

    QTemporaryDir dir;
    TestMessageBox message_box;
    TestFileDialog file_dialog;
    TestLauncher launcher;
    TestClock clock;
    AppContext ctx;

    std::function<void(QDialog&)> drive_modal;
    QStringList modal_opened; // object names of the dialogs run modally
    int ended = 0;            // how many times the program was ended

private:
    QString m_previous_dir;
};

} // namespace korvane::test
