#include "core/platform/InstanceLock.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane {

InstanceLock::InstanceLock(QString folder)
    : m_folder(QDir(folder).absolutePath()) {}

InstanceLock::~InstanceLock() {
    release();
}

InstanceLock::Status InstanceLock::acquire() {
    if (m_status == Status::Acquired)
        return m_status;
    const QByteArray path = QFile::encodeName(QDir(m_folder).filePath("korvane.lock"));
    // Close-on-exec: a word processor started from the program must not inherit the lock and
    // keep the folder locked after the program has ended.
    m_fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (m_fd < 0)
        return fail(errno);
    if (::flock(m_fd, LOCK_EX | LOCK_NB) != 0)
        return fail(errno);
    // A lock file already there can be opened in a folder where nothing new can be written
    // (a read-only mount); the program could not keep a single record there.
    if (::access(QFile::encodeName(m_folder).constData(), W_OK) != 0)
        return fail(errno);
    m_status = Status::Acquired;
    m_reason.clear();
    return m_status;
}

void InstanceLock::release() {
    if (m_fd >= 0)
        ::close(m_fd); // drops the lock; the file stays for the next start
    m_fd = -1;
    if (m_status == Status::Acquired)
        m_status = Status::Unlocked;
}

InstanceLock::Status InstanceLock::fail(int error) {
    release();
    m_reason = QString::fromLocal8Bit(std::strerror(error));
    switch (error) {
    case EWOULDBLOCK:
        m_status = Status::HeldElsewhere;
        break;
    case EROFS:
    case EACCES:
    case EPERM:
        m_status = Status::ReadOnlyFolder;
        break;
    case ENOSPC:
    case EDQUOT:
        m_status = Status::DiskFull;
        break;
    default:
        m_status = Status::Failed;
        break;
    }
    return m_status;
}

QString InstanceLock::problem() const {
    const QString folder = QDir::toNativeSeparators(m_folder);
    switch (m_status) {
    case Status::ReadOnlyFolder:
        return QStringLiteral("Korvane 不能在文件夹“%1”中工作：这个文件夹不能写入（%2）。\n"
                              "请把它改为可以写入（或换一个可以写入的文件夹）后再打开。")
            .arg(folder, m_reason);
    case Status::DiskFull:
        return QStringLiteral("Korvane 无法打开：文件夹“%1”所在的磁盘已满（%2）。\n"
                              "请先腾出一些磁盘空间，再打开 Korvane。")
            .arg(folder, m_reason);
    case Status::Failed:
        return QStringLiteral(
                   "Korvane 无法打开：文件夹“%1”中的锁文件“korvane.lock”不能使用（%2）。")
            .arg(folder, m_reason);
    default:
        return {};
    }
}

} // namespace korvane
