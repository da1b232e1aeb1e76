#pragma once

#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/MainWindow.h"
#include "support/TestApp.h"

#include <QColor>
#include <QDateTime>
#include <QMap>
#include <QVariant>

#include <memory>

class QLineEdit;
class QPushButton;

namespace korvane {
class PictureBox;
}

namespace korvane::test {

// A real register ("xdgj.zfq") in the test folder, open and current, and a main window over
// it, for driving the record editor.
class EditorFixture {
public:
    EditorFixture();
    ~EditorFixture();

    // Appends a record holding the given fields (field number to value); false on failure.
    bool add(const QMap<int, QVariant>& fields);
    // An editor made as the menu command makes it: the mode is set first. Shown, so that
    // focus and geometry behave as on a screen.
    std::unique_ptr<RecordEditorWindow> editor(int16_t mode);
    // Writes a file into the test folder and gives its path.
    QString write_file(const QString& name, const QByteArray& bytes) const;

    TestApp app;
    AppContext& ctx;
    std::unique_ptr<MainWindow> main;
};

QLineEdit* box(QWidget& editor, const char* name);
QPushButton* button(QWidget& editor, const char* name);
PictureBox* scan_box(QWidget& editor, int slot);
// The bytes of a small PNG image of one colour.
QByteArray png(const QColor& color);
// The text in the named encoding (GB18030, UTF-16LE, ...), without a byte-order mark.
QByteArray encoded(const char* charset, const QString& text);
QDateTime day(int y, int m, int d);
// A body text of a few lines of Chinese.
QString body_text();
// A document with every field the editor shows, plus memo notes and a reminder date.
QMap<int, QVariant> full_document(const QString& number);

} // namespace korvane::test
