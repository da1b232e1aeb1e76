#pragma once

class QObject;

namespace korvane {

// Makes Qt's own texts (message-box buttons, the file dialog, context menus) Chinese like
// the rest of the program, from the translations Qt ships in its translations folder.
// False when they are not installed; Qt's English texts are shown then. Installed once,
// however often it is called.
bool install_qt_translations(QObject* owner);

} // namespace korvane
