#include "gui/services/FileDialog.h"

#include "core/platform/DialogFolder.h"
#include "core/platform/IniFile.h"
#include "gui/services/AppContext.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QRegularExpression>

namespace korvane {

QString QtFileDialog::open_file(QWidget* parent, const QString& filter, const QString& folder) {
    return QFileDialog::getOpenFileName(parent, QString(), folder, filter);
}

QString QtFileDialog::save_file(QWidget* parent, const QString& filter, const QString& folder) {
    QString chosen_filter;
    QString path = QFileDialog::getSaveFileName(parent, QString(), folder, filter, &chosen_filter);
    if (path.isEmpty() || !QFileInfo(path).suffix().isEmpty())
        return path;
    const QRegularExpressionMatch pattern =
        QRegularExpression(QStringLiteral("\\*(\\.\\w+)")).match(chosen_filter);
    return pattern.hasMatch() ? path + pattern.captured(1) : path;
}

QString choose_file_to_open(AppContext& ctx, QWidget* parent, const QString& filter) {
    const IniFile settings = ctx.settings();
    const QString chosen =
        ctx.file_dialog().open_file(parent, filter, dialog_start_folder(settings));
    remember_dialog_folder(settings, chosen);
    return chosen;
}

QString choose_file_to_save(AppContext& ctx, QWidget* parent, const QString& filter) {
    const IniFile settings = ctx.settings();
    const QString chosen =
        ctx.file_dialog().save_file(parent, filter, dialog_start_folder(settings));
    remember_dialog_folder(settings, chosen);
    return chosen;
}

} // namespace korvane
