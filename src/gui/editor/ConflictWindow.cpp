#include "gui/editor/ConflictWindow.h"

#include "gui/main_window/WindowGeometry.h"
#include "ui_ConflictWindow.h"

#include <QHeaderView>

namespace korvane {

ConflictWindow::ConflictWindow(const QList<ConflictLine>& lines, QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::ConflictWindow>()) {
    m_ui->setupUi(this);
    place_at_designed_position(*this);
    QTableWidget& table = *m_ui->ConflictTable;
    table.setRowCount(int(lines.size()));
    for (int row = 0; row < lines.size(); ++row) {
        const ConflictLine& line = lines[row];
        QString caption = line.caption.simplified();
        caption.remove(QLatin1Char(' '));
        if (line.changed_by_me)
            caption.prepend(QLatin1Char('*'));
        table.setItem(row, 0, new QTableWidgetItem(caption));
        table.setItem(row, 1, new QTableWidgetItem(line.mine));
        table.setItem(row, 2, new QTableWidgetItem(line.theirs));
    }
    table.resizeColumnToContents(0);
    const int rest = table.viewport()->width() - table.columnWidth(0);
    table.setColumnWidth(1, rest / 2);
    table.resizeRowsToContents();
    connect(m_ui->KeepMineButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_ui->TakeTheirsButton, &QPushButton::clicked, this, &QDialog::reject);
}

ConflictWindow::~ConflictWindow() = default;

} // namespace korvane
