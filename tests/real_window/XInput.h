#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QPoint>
#include <QProcess>
#include <QScreen>
#include <QString>
#include <QStringList>
#include <QWidget>

namespace korvane::test {

// Real pointer input through the X server (XTEST, x_input.py), as a person's clicks arrive:
// through the server and the window manager. False when the helper failed.
inline bool x_pointer(const char* action, const QPoint& global) {
    QProcess helper;
    helper.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(X_INPUT_HELPER), QString::fromLatin1(action),
                  QString::number(global.x()), QString::number(global.y())});
    return helper.waitForFinished(30000) && helper.exitStatus() == QProcess::NormalExit &&
           helper.exitCode() == 0;
}

inline bool x_click(const QWidget& widget) {
    return x_pointer("click", widget.mapToGlobal(widget.rect().center()));
}

// With KORVANE_SCREENSHOTS naming a folder, the screen as the X server shows it (frames of
// the window manager included) is kept there, for a person to look at.
inline void keep_screen(const QString& name) {
    const QString folder = qEnvironmentVariable("KORVANE_SCREENSHOTS");
    if (folder.isEmpty())
        return;
    // Painted now, not when the event loop gets to it: what was shown a moment ago is in the
    // shot too.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
    // Painted now, not when the event loop gets to it: what was shown a moment ago is in the
    // shot too.
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible())
            window->repaint();
    QCoreApplication::processEvents();
    QScreen* screen = QGuiApplication::primaryScreen();
    screen->grabWindow(0).save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

} // namespace korvane::test
