#include "core/platform/Launcher.h"

#include <QProcess>
#include <QStandardPaths>

namespace korvane {

namespace {

// The desktop application registered for the file's type, as xdg-mime reports it.
bool has_default_application(const QString& path) {
    const QString xdg_mime = QStandardPaths::findExecutable(QStringLiteral("xdg-mime"));
    if (xdg_mime.isEmpty())
        return false;
    QProcess query;
    query.start(xdg_mime, {QStringLiteral("query"), QStringLiteral("filetype"), path});
    // Also false when xdg-mime could not start; the two queries together can block the caller for
    // about ten seconds.
    if (!query.waitForFinished(5000))
        return false;
    const QString mime = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
    if (mime.isEmpty())
        return false;
    QProcess app;
    app.start(xdg_mime, {QStringLiteral("query"), QStringLiteral("default"), mime});
    // The printed name decides, not the exit code: empty output means no default is set.
    return app.waitForFinished(5000) && !app.readAllStandardOutput().trimmed().isEmpty();
}

} // namespace

bool DesktopLauncher::open_document(const QString& path) {
    // The path is handed over as one argument, never through a shell.
    const QString xdg_open = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (!xdg_open.isEmpty() && has_default_application(path))
        return QProcess::startDetached(xdg_open, {path});
    const QString office = QStandardPaths::findExecutable(QStringLiteral("libreoffice"));
    if (!office.isEmpty())
        return QProcess::startDetached(office, {QStringLiteral("--writer"), path});
    // xdg-open without an application for the type starts, finds nothing and opens nothing:
    // that is a failure the user must hear of, not a success.
    return false;
}

} // namespace korvane
