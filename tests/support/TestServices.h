#pragma once

#include "core/platform/Clock.h"
#include "core/platform/Launcher.h"
#include "gui/services/FileDialog.h"
#include "gui/services/MessageBox.h"

#include <QList>
#include <QStringList>

namespace korvane::test {

// Records every message and answers from a queue the test fills in advance. With the queue
// empty it answers No to a question and OK to anything else.
class TestMessageBox : public MessageBox {
public:
    struct Shown {
        QString text;
        int style = 0;
        QString title; // null when none was given
    };

    int show(QWidget* parent, const QString& text, int style, const QString& title) override;

    QList<Shown> shown;
    QList<int> answers;
};

// Answers each file dialog with the next queued path; an empty queue means "cancelled".
class TestFileDialog : public FileDialog {
public:
    QString open_file(QWidget* parent, const QString& filter) override;

    QStringList answers;
    int opened = 0;
};

// Records the documents it was asked to open.
class TestLauncher : public Launcher {
public:
    bool open_document(const QString& path) override;

    QStringList opened;
    bool result = true;
};

// A clock that says what the test sets.
class TestClock : public Clock {
public:
    QDateTime now() const override { return value; }

    QDateTime value = QDateTime(QDate(2026, 12, 13), QTime(10, 0));
};

} // namespace korvane::test
