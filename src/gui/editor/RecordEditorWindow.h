#pragma once

#include "core/editor/EditorBoxes.h"
#include "gui/main_window/ProportionalLayout.h"

#include <QDialog>

#include <memory>

namespace Ui {
class RecordEditorWindow;
}

namespace korvane {

class AppContext;
struct EditorDocument;
class EditorActions;
class EditorAttachments;
class MainWindow;

// The record editor: adds, modifies, deletes and searches documents of the register, in the
// mode that ctx.state.ui_mode holds when it is made, and takes in body texts and scans.
class RecordEditorWindow : public QDialog {
    Q_OBJECT
public:
    // A modify or delete shows `loaded` when given, else the register's current record.
    RecordEditorWindow(AppContext& ctx, MainWindow& main, QWidget* parent = nullptr,
                       const EditorDocument* loaded = nullptr);
    ~RecordEditorWindow() override;

    // The 回主窗口 button: closes the editor and refreshes the main window.
    void leave_editor();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

private:
    void set_up_controls();
    void show_mode_buttons(int mode);
    void start_up();
    void restore_editor_geometry();
    // Loads the current record into the boxes under that caption (%1: its number) and hint.
    void load_editor_fields(const QString& caption, const QString& hint);
    bool handle_enter_key(QObject* watched, QEvent* event);
    void show_room_hint(const EditorBox& box);

    AppContext& m_ctx;
    MainWindow& m_main;
    std::unique_ptr<Ui::RecordEditorWindow> m_ui;
    std::unique_ptr<EditorActions> m_actions;
    std::unique_ptr<EditorAttachments> m_attachments;
    ProportionalLayout m_layout;
    bool m_geometry_restored = false;
    const EditorDocument* m_preloaded = nullptr; // during start-up only
    bool m_room_hint_shown = false;
    QString m_hint_before_room;
};

} // namespace korvane
