#pragma once

#include <QCoreApplication>
#include <QPoint>
#include <QProcess>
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

} // namespace korvane::test
