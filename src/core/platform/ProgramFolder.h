#pragma once

#include "core/platform/Outcome.h"

#include <QString>

namespace korvane {

// The folder the program works in: the one named on the command line (taken from the current
// folder when relative), else "korvane" in the user's data folder: $XDG_DATA_HOME when that
// is an absolute path, otherwise ~/.local/share. A program started from the desktop's menu
// starts in no particular folder, so it cannot simply use the current one.
QString program_folder(const QString& named, const QString& home, const QString& xdg_data_home);

// Makes the folder ready to work in: created with its parents when missing, readable by its
// owner only (the register is the office's documents). A folder that is already there is used
// as it is: neither its contents nor its permissions are touched. Fails, in the system's
// words, when it cannot be created or is not a folder.
Outcome prepare_program_folder(const QString& folder);

} // namespace korvane
