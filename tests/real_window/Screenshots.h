#pragma once

#include <QApplication>
#include <QScreen>
#include <QString>
#include <QWidget>

namespace korvane::test {

// With KORVANE_SCREENSHOTS naming a folder, the screen as the X server shows it (frames of
// the window manager included) is kept there under name, for a person to look at. Every shown
// window is painted first, not when the event loop gets to it: what was shown a moment ago is
// in the shot too.
inline void keep_screenshot(const QString& name) {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
    QCoreApplication::processEvents();
    QGuiApplication::primaryScreen()->grabWindow(0).save(folder + QLatin1Char('/') + name +
                                                         QStringLiteral(".png"));
}

} // namespace korvane::test
