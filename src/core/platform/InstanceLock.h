#pragma once

#include <QString>

namespace korvane {

// Keeps a second copy of the program off a folder that one copy works in: a kernel lock
// (flock) on the file "korvane.lock", held for as long as this object lives. The kernel
// drops it with the process however that ends, so nothing a crash, a power cut or another
// computer left in the file can block a start; only a copy that really runs does.
class InstanceLock {
public:
    enum class Status {
        Unlocked,       // acquire() not called yet, or released
        Acquired,       // this process holds the lock
        HeldElsewhere,  // a copy of the program runs in the folder
        ReadOnlyFolder, // the folder cannot be written: the program cannot work there
        DiskFull,       // no room for the lock file
        Failed,         // any other reason the lock could not be taken
    };

    explicit InstanceLock(QString folder);
    ~InstanceLock();
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;

    Status acquire();
    void release();
    Status status() const { return m_status; }
    // The system's reason for a failure, in its own words.
    const QString& reason() const { return m_reason; }
    // For ReadOnlyFolder, DiskFull and Failed: what went wrong, for the user, naming the
    // folder and the system's reason.
    QString problem() const;

private:
    Status fail(int error);

    QString m_folder;
    int m_fd = -1;
    Status m_status = Status::Unlocked;
    QString m_reason;
};

} // namespace korvane
