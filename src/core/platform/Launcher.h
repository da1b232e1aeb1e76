#pragma once

#include <QString>

namespace korvane {

// Opens a document in the desktop's application for it (the word processor for "temp.doc").
class Launcher {
public:
    virtual ~Launcher() = default;
    // True when an application that can open the document was started; false when there is
    // none (no word processor installed) or it could not be started. Nothing is shown to the
    // user here.
    virtual bool open_document(const QString& path) = 0;
};

// The desktop's default application for the file's type (xdg-open), and LibreOffice Writer
// when none is set.
class DesktopLauncher : public Launcher {
public:
    bool open_document(const QString& path) override;
};

} // namespace korvane
