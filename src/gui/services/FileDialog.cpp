#include "gui/services/FileDialog.h"

#include <QFileDialog>

namespace korvane {

QString QtFileDialog::open_file(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

} // namespace korvane
