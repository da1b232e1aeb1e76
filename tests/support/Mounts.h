#pragma once

#include <QString>

namespace korvane::test {

// Small real file systems mounted over a test folder, for the failures a user meets on a
// real disk: a full one and a read-only one. Mounting needs root or a user and mount
// namespace of the test's own (see korvane_add_mount_test); where it is refused, mounted()
// is false and error() says why, for QSKIP. Mounting over the current directory (or a folder
// above it) moves the current directory onto the new file system, and back afterwards.
class TmpfsMount {
public:
    TmpfsMount(const QString& folder, const QString& options);
    ~TmpfsMount();
    TmpfsMount(const TmpfsMount&) = delete;
    TmpfsMount& operator=(const TmpfsMount&) = delete;

    bool mounted() const { return m_mounted; }
    const QString& error() const { return m_error; }
    const QString& folder() const { return m_folder; }

protected:
    QString m_folder;
    QString m_error;
    bool m_mounted = false;
};

// A tmpfs of a few hundred kilobytes and a few dozen files. Put the test's files in first;
// fill() then takes every free block, so that writing any data fails with "No space left on
// device" while an empty file can still be made; fill_files() takes the last free file too.
// make_room() gives back all that the fillers took.
class FullDisk : public TmpfsMount {
public:
    explicit FullDisk(const QString& folder);
    bool fill();
    bool fill_files();
    void make_room();
};

// A tmpfs to put the test's files in, then made read-only by make_read_only().
class ReadOnlyFolder : public TmpfsMount {
public:
    explicit ReadOnlyFolder(const QString& folder);
    bool make_read_only();
};

} // namespace korvane::test
