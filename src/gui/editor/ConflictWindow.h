#pragma once

#include "core/editor/EditorDocument.h"

#include <QDialog>
#include <QList>

#include <memory>

namespace Ui {
class ConflictWindow;
}

namespace korvane {

// Shown when a modify was refused because someone else stored the document first: the items
// in which the user's content and the stored version differ, side by side. Accepted: the
// user's changes go onto the stored version; rejected: they are dropped.
class ConflictWindow : public QDialog {
    Q_OBJECT
public:
    ConflictWindow(const QList<ConflictLine>& lines, QWidget* parent);
    ~ConflictWindow() override;

    Ui::ConflictWindow& ui() const { return *m_ui; }

private:
    std::unique_ptr<Ui::ConflictWindow> m_ui;
};

} // namespace korvane
