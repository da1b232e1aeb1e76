#pragma once

#include <QByteArray>
#include <QObject>

#include <initializer_list>

class QLineEdit;
class QWidget;

namespace Ui {
class RecordEditorWindow;
}

namespace korvane {

class AppContext;
class MainWindow;
class RecordEditorWindow;
struct EditorFields;

// The editor's confirm buttons and its search button: add, modify, delete and field search
// on the register, with their messages and the main window's refreshes.
class EditorActions : public QObject {
    Q_OBJECT
public:
    EditorActions(AppContext& ctx, MainWindow& main, RecordEditorWindow& window,
                  Ui::RecordEditorWindow& ui);

    // The record that start-up loaded; modify and delete act on it.
    void set_loaded_record(int record_no) { m_loaded_record = record_no; }
    // The body bytes that start-up loaded into the body box; a modify writes them back
    // unchanged unless the box's text was changed since.
    void set_loaded_body(const QByteArray& bytes) { m_loaded_body = bytes; }

    void add_document();
    void modify_document();
    void delete_document();
    void field_search();

private:
    EditorFields box_texts() const;
    QByteArray body_to_store() const;
    // Warns and puts the focus on the box when its date cannot be read; with date_required
    // the empty text does not count as readable either.
    bool date_box_readable(QLineEdit* box, const QString& caption, bool date_required);
    bool dates_readable();
    void empty_boxes(std::initializer_list<QLineEdit*> boxes);

    AppContext& m_ctx;
    MainWindow& m_main;
    RecordEditorWindow& m_window;
    Ui::RecordEditorWindow& m_ui;
    int m_loaded_record = 0;
    QByteArray m_loaded_body;
};

} // namespace korvane
