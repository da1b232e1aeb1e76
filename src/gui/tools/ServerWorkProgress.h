#pragma once

#include "core/engine/pg/PgTransfer.h"

#include <QObject>
#include <QProgressDialog>

class QWidget;

namespace korvane {

// The window that stands over `parent` while an import or restore rewrites the server's
// register: a few seconds for thousands of documents. It takes the input of `parent` (no
// command runs meanwhile on the register being replaced) and is repainted, with the window
// below it, at every percent the work reports.
class ServerWorkProgress {
public:
    ServerWorkProgress(QWidget* parent, const QString& text);
    // What the work calls as it goes on.
    TransferProgress reporter();
    QProgressDialog& dialog() { return m_dialog; }

private:
    // Keeps the window up until the work is done: closed (its frame's close box, Escape),
    // it would hand the input back to the window below while the register is rewritten.
    class StaysOpen : public QObject {
    public:
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override;
    };

    StaysOpen m_stays_open; // before the window, which it watches
    QProgressDialog m_dialog;
};

} // namespace korvane
