#pragma once

#include <QObject>
#include <QPoint>

#include <optional>

class QWidget;

namespace Ui {
class RecordEditorWindow;
}

namespace korvane {

class AppContext;

// The editor's attachments: the body text taken in through 文本文件 and the five scans
// chosen from the 影印文件 pop-up menu, each shown at once in its box; a confirm stores what
// the boxes show.
class EditorAttachments : public QObject {
    Q_OBJECT
public:
    EditorAttachments(AppContext& ctx, QWidget& window, Ui::RecordEditorWindow& ui);

    // Imports a text, HTML or Markdown file into the body box, then puts the register back on
    // the displayed record.
    void attach_body_text();
    // Pops up the scan menu below the 影印文件 button, unless it is already open.
    void show_scan_menu();
    // Reads the chosen file's bytes, unchanged, into scan box 1 to 5.
    void take_scan(int slot);
    // 扫描…: scans pages in the scan window and puts them, as one TIFF, into the box the
    // user chose there (the first empty one is offered).
    void scan_from_scanner();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Tells the user why a chosen file was not taken; false then.
    bool file_taken(int status, const QString& path, const QString& kind, qint64 limit);

    AppContext& m_ctx;
    QWidget& m_window;
    Ui::RecordEditorWindow& m_ui;
    // Where the pointer stood when the scan menu last closed: only a real movement over the
    // button opens it again.
    std::optional<QPoint> m_menu_closed_at;
};

} // namespace korvane
