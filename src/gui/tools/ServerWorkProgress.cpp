#include "gui/tools/ServerWorkProgress.h"

#include <QCoreApplication>
#include <QKeyEvent>

namespace korvane {

ServerWorkProgress::ServerWorkProgress(QWidget* parent, const QString& text)
    : m_dialog(text, QString(), 0, 100, parent) {
    m_dialog.setObjectName(QStringLiteral("ServerWorkProgress"));
    m_dialog.setWindowTitle(QStringLiteral("机关单位Korvane"));
    // No cancel button: the server undoes nothing half-way, and the copy kept first is
    // already there; the work takes seconds, not minutes.
    m_dialog.setCancelButton(nullptr);
    m_dialog.setWindowModality(Qt::WindowModal);
    m_dialog.setMinimumDuration(0);
    m_dialog.setAutoClose(false);
    m_dialog.setAutoReset(false);
    m_dialog.installEventFilter(&m_stays_open);
    m_dialog.setValue(0);
    m_dialog.show();
    // The window stands before the first statement is sent.
    QCoreApplication::processEvents();
}

bool ServerWorkProgress::StaysOpen::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Close) {
        event->ignore();
        return true;
    }
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        return true;
    return QObject::eventFilter(watched, event);
}

TransferProgress ServerWorkProgress::reporter() {
    // A modal progress window handles the pending events itself on every new value.
    return [this](int percent) { m_dialog.setValue(percent); };
}

} // namespace korvane
