#pragma once

#include "core/editor/EditorBoxes.h"
#include "core/editor/EditorDocument.h"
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

    // The document that start-up loaded, shown in the boxes: modify and delete act on it, by
    // its key (the version read), whatever its number has become. A modify writes its body
    // bytes back unchanged unless the body box's text was changed since.
    void show_loaded(const EditorDocument& document);
    const EditorDocument& loaded() const { return m_loaded; }

    void add_document();
    void modify_document();
    void delete_document();
    void field_search();

private:
    // The boxes' texts and captions as the user sees them.
    EditorForm form() const;
    // Everything a modify would store: the boxes, the body and the scans.
    EditorContent content() const;
    // Puts content in the boxes; the body box counts as unchanged when it holds the loaded body.
    void show_content(const EditorContent& content);
    // A modify refused for someone else's version `stored`: shows both and does what the user
    // chooses.
    void resolve_conflict(const EditorContent& mine, const EditorDocument& stored);
    // What the body box and the scan boxes show.
    ShownAttachments shown_attachments() const;
    // Warns about a date that cannot be read and puts the focus on its box.
    void warn_unreadable_date(const QString& box, const QString& caption);
    void empty_boxes(const QStringList& boxes);

    AppContext& m_ctx;
    MainWindow& m_main;
    RecordEditorWindow& m_window;
    Ui::RecordEditorWindow& m_ui;
    EditorDocument m_loaded;
};

} // namespace korvane
