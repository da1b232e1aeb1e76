/*
 * Mounts a tmpfs over a test folder and then drives it into a real failure state: out of blocks,
 * out of inodes or read-only. The base constructor does the mount and records either success or an
 * error text; the derived classes pick the limits and act on the mounted folder later. Both the
 * constructor and the destructor enter the current directory again, so that relative paths follow
 * the change.
 */
#include "support/Mounts.h"

#include <QDir>
#include <QFile>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvane::test {

namespace {

const QString FILLER = QStringLiteral(".filler");

QString system_reason() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// A current directory at or below the mount point still refers to the folder underneath;
// entering it again by name moves it onto whatever is mounted there now.
void enter_current_again() {
    QDir::setCurrent(QDir::currentPath());
}

QByteArray name_of(const QString& path) {
    return QFile::encodeName(path);
}

} // namespace

// The folder is made absolute at once, so the destructor unmounts the same place even if the test
// has changed directory since.
TmpfsMount::TmpfsMount(const QString& folder, const QString& options)
    : m_folder(QDir(folder).absolutePath()) {
    if (::mount("tmpfs", name_of(m_folder).constData(), "tmpfs", 0,
                options.toLatin1().constData()) != 0) {
        m_error = QStringLiteral("mounting a tmpfs on %1 was refused: %2 (run the test through "
                                 "`unshare --map-root-user --mount`, or as root)")
                      .arg(m_folder, system_reason());
        return;
    }
    m_mounted = true;
    enter_current_again();
}

// MNT_DETACH takes the mount out of the tree even while open files or the current directory still
// hold it; a plain unmount would fail as busy.
TmpfsMount::~TmpfsMount() {
    if (!m_mounted)
        return;
    ::umount2(name_of(m_folder).constData(), MNT_DETACH);
    enter_current_again();
}

FullDisk::FullDisk(const QString& folder)
    : TmpfsMount(folder, QStringLiteral("size=512k,nr_inodes=64,mode=0755")) {}

// Needs mounted() to be true, or the blocks would go to the file system underneath. At size=512k,
// at most 128 blocks of 4096 bytes fit.
bool FullDisk::fill() {
    const int fd = ::open(name_of(m_folder + QLatin1Char('/') + FILLER).constData(),
                          O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    ssize_t written;
    do
        written = ::write(fd, block.constData(), size_t(block.size()));
    while (written > 0);
    // errno is read before close(), which could overwrite it.
    const bool full = written < 0 && errno == ENOSPC;
    ::close(fd);
    return full;
}

// O_EXCL makes every pass create a new file, so each one uses up an inode. With nr_inodes=64 the
// loop ends long before its bound.
bool FullDisk::fill_files() {
    for (int n = 0; n < 100000; ++n) {
        const int fd =
            ::open(name_of(m_folder + QStringLiteral("/%1-%2").arg(FILLER).arg(n)).constData(),
                   O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0)
            return errno == ENOSPC;
        ::close(fd);
    }
    return false;
}

// The pattern ".filler*" matches the file of fill() and the numbered ones of fill_files();
// QDir::Hidden is needed because the names start with a dot.
void FullDisk::make_room() {
    const QDir dir(m_folder);
    for (const QString& name :
         dir.entryList({FILLER + QLatin1Char('*')}, QDir::Files | QDir::Hidden | QDir::System))
        QFile::remove(dir.filePath(name));
}

ReadOnlyFolder::ReadOnlyFolder(const QString& folder)
    : TmpfsMount(folder, QStringLiteral("size=4m,mode=0755")) {}

bool ReadOnlyFolder::make_read_only() {
    // MS_REMOUNT changes the existing mount in place, so the files already put there stay. It is
    // refused as busy while one of them is open for writing.
    if (::mount(nullptr, name_of(m_folder).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) !=
        0) {
        m_error = QStringLiteral("remounting %1 read-only was refused: %2")
                      .arg(m_folder, system_reason());
        return false;
    }
    return true;
}

} // namespace korvane::test
