#pragma once

#include "core/editor/EditorBoxes.h"
#include "core/editor/EditorRecord.h"

#include <QByteArray>
#include <QObject>

class QLineEdit;
class QWidget;

namespace Ui {
class RecordEditorWindow;
}

namespace korvane {

class AppContext;
class MainWindow;
class RecordEditorWindow;

// The editor's box of that object name.
QLineEdit* editor_box(QWidget& editor, const QString& name);
QLineEdit* editor_box(QWidget& editor, const EditorBox& box);

// The editor's confirm buttons and its search button: add, modify, delete and field search
// on the register, with their messages and the main window's refreshes.
class EditorActions : public QObject {
    Q_OBJECT
public:
    EditorActions(AppContext& ctx, MainWindow& main, RecordEditorWindow& window,
                  Ui::RecordEditorWindow& ui);

    // The record that start-up loaded; modify and delete act on it.
    void set_loaded_record(int record_no) { m_loaded_record = record_no; }
    // The body bytes that start-up loaded into the body box; a confirm writes them back
    // unchanged unless the box's text was changed since.
    void set_loaded_body(const QByteArray& bytes) { m_loaded_body = bytes; }

    void add_document();
    void modify_document();
    void delete_document();
    void field_search();

private:
    // The boxes' texts and captions as the user sees them.
    EditorForm form() const;
    ShownAttachments shown_attachments() const;
    // Warns about a date that cannot be read and puts the focus on its box.
    void warn_unreadable_date(const QString& box, const QString& caption);
    void empty_boxes(const QStringList& boxes);

    AppContext& m_ctx;
    MainWindow& m_main;
    RecordEditorWindow& m_window;
    Ui::RecordEditorWindow& m_ui;
    int m_loaded_record = 0;
    QByteArray m_loaded_body;
};

} // namespace korvane
