#include "core/platform/ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace korvane {

QString program_folder(const QString& named, const QString& home, const QString& xdg_data_home) {
    if (!named.isEmpty())
        return QDir::cleanPath(QDir::current().absoluteFilePath(named));
    // The base directory specification ignores a relative XDG_DATA_HOME.
    const QString data_home = QDir::isAbsolutePath(xdg_data_home)
                                  ? xdg_data_home
                                  : QDir(home).filePath(QStringLiteral(".local/share"));
    return QDir::cleanPath(QDir(data_home).filePath(QStringLiteral("korvane")));
}

Outcome prepare_program_folder(const QString& folder) {
    const auto fail = [](int error) {
        return Outcome::failure(QString::fromLocal8Bit(std::strerror(error)));
    };
    const auto is_folder = [&](const QFileInfo& info) {
        return info.isDir() ? Outcome() : fail(ENOTDIR);
    };
    const QString absolute = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
    const QFileInfo info(absolute);
    if (info.exists())
        return is_folder(info);
    // Made step by step as mkdir -p makes it, so that a failure names its real cause; the
    // parents get the usual permissions, only the program's own folder is closed to others.
    const QStringList parts = absolute.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    QString path;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        path += QLatin1Char('/') + parts[i];
        const mode_t mode = i + 1 == parts.size() ? 0700 : 0755;
        if (::mkdir(QFile::encodeName(path).constData(), mode) != 0 && errno != EEXIST)
            return fail(errno);
    }
    return is_folder(QFileInfo(absolute));
}

} // namespace korvane
