#pragma once

#include <QString>

namespace korvane {

class IniFile;

// Where the program's file dialogs (attach, export, print to a file) start: the folder a file
// was last chosen in, remembered in the settings ([对话框] 对话框.文件夹), while it still exists;
// otherwise the user's home. Never the program's own folder, which is hidden from the user.
QString dialog_start_folder(const IniFile& settings);

// Remembers the folder of a file the user chose in one of those dialogs.
void remember_dialog_folder(const IniFile& settings, const QString& chosen_file);

} // namespace korvane
