/*
 * Asks for file names through Qt's static file dialogs and completes a save name that has no
 * extension from the filter the user chose.
 */
#include "gui/services/FileDialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace korvane {

QString QtFileDialog::open_file(QWidget* parent, const QString& filter) {
    return QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
}

QString QtFileDialog::save_file(QWidget* parent, const QString& filter) {
    QString chosen_filter;
    QString path =
        QFileDialog::getSaveFileName(parent, QString(), QString(), filter, &chosen_filter);
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    // Takes the first "*.ext" of the chosen filter: "Text (*.txt *.log)" gives ".txt", so "notes"
    // becomes "notes.txt". "*.*" does not match and leaves the path as typed.
    const QRegularExpressionMatch pattern =
        QRegularExpression(QStringLiteral("\\*(\\.\\w+)")).match(chosen_filter);
    return pattern.hasMatch() ? path + pattern.captured(1) : path;
}

} // namespace korvane
