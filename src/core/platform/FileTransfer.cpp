#include "core/platform/FileTransfer.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane {

namespace {

QString system_reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// One write may take only part of the data: if 40000 of 65536 bytes go out, the loop continues
// with the other 25536. An interrupted call is repeated; on false, errno still tells why.
bool write_all(int fd, const char* data, ssize_t size) {
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

Outcome copy_file_synced(const QString& from, const QString& to) {
    const QByteArray source_name = QFile::encodeName(from);
    const QByteArray target_name = QFile::encodeName(to);
    const int source = ::open(source_name.constData(), O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return Outcome::failure(QStringLiteral("%1: %2").arg(from, system_reason()));
    const int target =
        ::open(target_name.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (target < 0) {
        // The message is built before closing source, as close may change errno.
        const Outcome failed = Outcome::failure(QStringLiteral("%1: %2").arg(to, system_reason()));
        ::close(source);
        return failed;
    }

    bool ok = true;
    QString reason;
    char buffer[1 << 16];
    for (;;) {
        const ssize_t got = ::read(source, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0) {
            ok = false;
            reason = QStringLiteral("%1: %2").arg(from, system_reason());
            break;
        }
        if (got == 0)
            break;
        if (!write_all(target, buffer, got)) {
            ok = false;
            reason = QStringLiteral("%1: %2").arg(to, system_reason());
            break;
        }
    }
    // A full disk may only show up when the data is forced out or the file is closed.
    if (ok && ::fsync(target) != 0) {
        ok = false;
        reason = QStringLiteral("%1: %2").arg(to, system_reason());
    }
    // The target is closed even after a failure, but only the first failure's reason is kept.
    if (::close(target) != 0 && ok) {
        ok = false;
        reason = QStringLiteral("%1: %2").arg(to, system_reason());
    }
    ::close(source);
    if (!ok) {
        ::unlink(target_name.constData());
        return Outcome::failure(reason);
    }
    return {};
}

Outcome rename_file(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return {};
    return Outcome::failure(QStringLiteral("%1 -> %2: %3").arg(from, to, system_reason()));
}

Outcome replace_file_contents(const QString& path, const QByteArray& bytes) {
    // A link is written through: what it points at gets the bytes, and the link stays.
    QFileInfo info(path);
    if (info.isSymLink()) {
        const QString canonical = info.canonicalFilePath();
        info = QFileInfo(canonical.isEmpty() ? info.symLinkTarget() : canonical);
    }
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    struct stat old {};
    const bool replacing = ::stat(target.constData(), &old) == 0 && S_ISREG(old.st_mode);

    // A short name of its own beside the target, so that the rename stays within one file
    // system and a target name as long as the system allows still leaves room for it.
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    QByteArray temporary;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temporary = folder + "/.korvane.new-" +
                    QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            break;
    }
    if (fd < 0)
        return Outcome::failure(QStringLiteral("%1: %2").arg(path, system_reason()));
    // Everything the program writes is its owner's alone; a file it replaces keeps what its
    // owner may do with it.
    const mode_t mode = replacing ? (old.st_mode & 0700) | 0600 : 0600;
    bool ok = ::fchmod(fd, mode) == 0 && write_all(fd, bytes.constData(), bytes.size()) &&
              ::fsync(fd) == 0;
    int failure = ok ? 0 : errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        failure = errno;
    }
    if (ok && std::rename(temporary.constData(), target.constData()) != 0) {
        ok = false;
        failure = errno;
    }
    if (!ok) {
        ::unlink(temporary.constData());
        errno = failure;
        return Outcome::failure(QStringLiteral("%1: %2").arg(path, system_reason()));
    }
    sync_folder(info.absolutePath());
    return {};
}

void sync_folder(const QString& folder) {
    const int fd =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace korvane
