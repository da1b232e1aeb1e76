#pragma once

#include <QString>

namespace korvane {

// Opens a document in the desktop's application for it (the word processor for "temp.doc").
class Launcher {
public:
    virtual ~Launcher() = default;
    // True when an application was started; nothing is shown to the user either way.
    virtual bool open_document(const QString& path) = 0;
};

// The desktop's default application (xdg-open), and LibreOffice Writer when none is set.
class DesktopLauncher : public Launcher {
public:
    bool open_document(const QString& path) override;
};

} // namespace korvane
