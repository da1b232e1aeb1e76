#pragma once

#include "core/engine/RecordDatabase.h"

#include <QDialog>

#include <memory>

namespace Ui {
class MemoWindow;
}

namespace korvane {

class AppContext;

// Writes a dated memo entry and the reminder date of the current document, or shows its
// memo (ProgramState::memo_mode picks which).
class MemoWindow : public QDialog {
    Q_OBJECT
public:
    explicit MemoWindow(AppContext& ctx, QWidget* parent = nullptr);
    ~MemoWindow() override;

    Ui::MemoWindow& ui() const { return *m_ui; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void save_and_close();
    void toggle_reminder_prompt();

    AppContext& m_ctx;
    std::unique_ptr<Ui::MemoWindow> m_ui;
    int m_reminder_clicks = 0;
    // The document the window was opened for; 写好了 stores there, whatever else moved since.
    RecordDatabase::RecordKey m_key;
};

} // namespace korvane
