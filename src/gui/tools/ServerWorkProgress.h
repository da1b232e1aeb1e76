#pragma once

#include "core/platform/PgTransfer.h"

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
    QProgressDialog m_dialog;
};

} // namespace korvane
