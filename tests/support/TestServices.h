#pragma once

#include "gui/services/FileDialog.h"
#include "gui/services/MessageBox.h"
#include "support/TestCoreServices.h"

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
// Keeps the folder each dialog was to start in.
class TestFileDialog : public FileDialog {
public:
    QString open_file(QWidget* parent, const QString& filter, const QString& folder) override;

    QStringList answers;
    QStringList folders;
    int opened = 0;
};

} // namespace korvane::test
