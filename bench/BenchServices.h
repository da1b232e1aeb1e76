#pragma once

#include "RecordContent.h"

#include "gui/services/AppContext.h"

#include <cstdio>

namespace korvane::bench {

// Message boxes are not answered by anyone during a benchmark: each is printed, so that a
// failing command does not pass for a fast one, and answered No (or OK).
class PrintedMessageBox : public MessageBox {
public:
    int show(QWidget*, const QString& text, int style, const QString& title) override {
        std::fprintf(stderr, "message box (%d) %s %s\n", style, qPrintable(title),
                     qPrintable(text));
        ++shown;
        return style == MB_YESNO || style == MB_YESNO_QUESTION ? ANSWER_NO : ANSWER_OK;
    }
    int shown = 0;
};

// No file is ever chosen.
class NoFileDialog : public FileDialog {
public:
    QString open_file(QWidget*, const QString&, const QString&) override { return {}; }
};

// No word processor is started.
class NoLauncher : public Launcher {
public:
    bool open_document(const QString&) override { return true; }
};

// The benchmark's fixed "now", around which the generated reminders lie.
class BenchClock : public Clock {
public:
    QDateTime now() const override { return bench_now(); }
};

// The four services of one benchmark run.
struct BenchServices {
    PrintedMessageBox message_box;
    NoFileDialog file_dialog;
    NoLauncher launcher;
    BenchClock clock;

    Services services() { return {&message_box, &file_dialog, &launcher, &clock}; }
};

} // namespace korvane::bench
