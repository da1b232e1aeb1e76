#include "core/platform/DialogFolder.h"

#include "core/platform/IniFile.h"

#include <QDir>
#include <QFileInfo>

namespace korvane {

namespace {

const QString kSection = QStringLiteral("对话框");
const QString kKey = QStringLiteral("对话框.文件夹");

} // namespace

QString dialog_start_folder(const IniFile& settings) {
    const QString remembered = settings.read(kSection, kKey, QString());
    if (!remembered.isEmpty() && QFileInfo(remembered).isDir())
        return remembered;
    return QDir::homePath();
}

void remember_dialog_folder(const IniFile& settings, const QString& chosen_file) {
    if (chosen_file.isEmpty())
        return;
    const QString folder = QFileInfo(chosen_file).absolutePath();
    if (folder != settings.read(kSection, kKey, QString()))
        settings.write(kSection, kKey, folder);
}

} // namespace korvane
