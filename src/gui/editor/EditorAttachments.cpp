#include "gui/editor/EditorAttachments.h"

#include "core/editor/TextImport.h"
#include "gui/editor/ScanWindow.h"
#include "gui/services/AppContext.h"
#include "gui/services/FileDialog.h"

#include "ui_RecordEditorWindow.h"

#include <QCursor>
#include <QFileInfo>
#include <QMouseEvent>
#include <QTextDocument>

namespace korvane {

namespace {

// Pictures, TIFFs of any number of pages and PDFs; every other file can still be chosen.
const QString kScanFilter =
    QStringLiteral("影印文件 (*.png *.jpg *.jpeg *.tif *.tiff *.bmp *.gif *.pdf);;所有文件 (*)");

const QString kBodyFilter =
    QStringLiteral("文本文件 (*.txt *.text *.htm *.html *.md *.markdown);;所有文件 (*)");

bool is_html_file(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    return suffix == QLatin1String("htm") || suffix == QLatin1String("html") ||
           suffix == QLatin1String("xhtml");
}

bool is_mouse_button_event(const QEvent& event) {
    return event.type() == QEvent::MouseButtonPress || event.type() == QEvent::MouseButtonRelease ||
           event.type() == QEvent::MouseButtonDblClick;
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

} // namespace

EditorAttachments::EditorAttachments(AppContext& ctx, QWidget& window, Ui::RecordEditorWindow& ui)
    : m_ctx(ctx)
    , m_window(window)
    , m_ui(ui) {
    connect(ui.AttachTextButton, &QPushButton::clicked, this, &EditorAttachments::attach_body_text);
    connect(ui.AttachScanButton, &QPushButton::clicked, this, &EditorAttachments::show_scan_menu);
    connect(ui.ScanDeviceButton, &QPushButton::clicked, this,
            &EditorAttachments::scan_from_scanner);
    // Without tracking the button hears of pointer movements only while a mouse button is down.
    ui.AttachScanButton->setMouseTracking(true);
    ui.AttachScanButton->installEventFilter(this);
    QAction* items[] = {ui.ScanItem1, ui.ScanItem2, ui.ScanItem3, ui.ScanItem4, ui.ScanItem5};
    for (int slot = 1; slot <= 5; ++slot)
        connect(items[slot - 1], &QAction::triggered, this, [this, slot] { take_scan(slot); });
    connect(ui.ScanMenu, &QMenu::aboutToHide, this, [this] { m_menu_closed_at = QCursor::pos(); });
    ui.ScanMenu->installEventFilter(this);
}

bool EditorAttachments::file_taken(int status, const QString& path, const QString& kind,
                                   qint64 limit) {
    if (status == FileBytes::TooLarge) {
        m_ctx.message_box().show(&m_window,
                                 kind + QStringLiteral("太大（超过") + megabytes(limit) +
                                     QStringLiteral("），没有取入：\n") + path,
                                 MB_ICONWARNING, QStringLiteral("警告："));
        return false;
    }
    if (status == FileBytes::Unreadable) {
        m_ctx.message_box().show(&m_window, QStringLiteral("无法读取文件：\n") + path, MB_ICONERROR,
                                 kErrorTitle);
        return false;
    }
    return true;
}

void EditorAttachments::attach_body_text() {
    const QString path = choose_file_to_open(m_ctx, &m_window, kBodyFilter);
    if (!path.isEmpty()) {
        const FileBytes file = read_whole_file(path, BODY_FILE_LIMIT);
        if (!file_taken(file.status, path, QStringLiteral("正文文件"), BODY_FILE_LIMIT))
            return;
        QString text = decode_text_file(file.bytes);
        if (is_html_file(path)) {
            QTextDocument document;
            document.setHtml(text);
            text = document.toPlainText();
        }
        text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        m_ui.EditorBodyBox->setPlainText(text);
        // Setting the text clears the modified flag; a body taken in replaces the loaded one.
        m_ui.EditorBodyBox->document()->setModified(true);
    }
    m_ctx.db.go_to_record(m_ctx.state.current_record_no);
}

void EditorAttachments::show_scan_menu() {
    if (m_ui.ScanMenu->isVisible())
        return;
    for (QAction* item : m_ui.ScanMenu->actions())
        item->setVisible(true);
    // A pop-up rather than a nested event loop: the choice arrives through the items. It opens
    // below the button, not under the pointer: a click meant for the button would otherwise
    // land on the menu, closing it or choosing its first item unseen.
    QPushButton* button = m_ui.AttachScanButton;
    m_ui.ScanMenu->popup(button->mapToGlobal(QPoint(0, button->height())));
}

void EditorAttachments::take_scan(int slot) {
    const QString path = choose_file_to_open(m_ctx, &m_window, kScanFilter);
    if (path.isEmpty())
        return;
    const FileBytes file = read_whole_file(path, SCAN_FILE_LIMIT);
    if (!file_taken(file.status, path, QStringLiteral("影印文件"), SCAN_FILE_LIMIT))
        return;
    PictureBox* boxes[] = {m_ui.ScanBox1, m_ui.ScanBox2, m_ui.ScanBox3, m_ui.ScanBox4,
                           m_ui.ScanBox5};
    boxes[slot - 1]->set_picture(file.bytes);
}

void EditorAttachments::scan_from_scanner() {
    PictureBox* boxes[] = {m_ui.ScanBox1, m_ui.ScanBox2, m_ui.ScanBox3, m_ui.ScanBox4,
                           m_ui.ScanBox5};
    int slot = 1;
    while (slot < 5 && !boxes[slot - 1]->picture().isEmpty())
        ++slot;
    if (!boxes[slot - 1]->picture().isEmpty())
        slot = 1;
    ScanWindow window(m_ctx, &m_window, slot);
    m_ctx.run_modal(window);
    if (!window.stored_file().isEmpty())
        boxes[window.stored_slot() - 1]->set_picture(window.stored_file());
}

bool EditorAttachments::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ui.ScanMenu && is_mouse_button_event(*event)) {
        // An open menu hears every click; one on the button that opened it would close it
        // with nothing chosen. The menu stays until an item is chosen or Escape is pressed.
        const auto* mouse = static_cast<QMouseEvent*>(event);
        QPushButton* button = m_ui.AttachScanButton;
        const QRect on_screen(button->mapToGlobal(QPoint(0, 0)), button->size());
        if (on_screen.contains(mouse->globalPosition().toPoint()) &&
            !m_ui.ScanMenu->rect().contains(mouse->position().toPoint()))
            return true;
    }
    if (watched == m_ui.AttachScanButton && event->type() == QEvent::MouseMove) {
        const QPoint at = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (at != m_menu_closed_at)
            show_scan_menu();
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvane
