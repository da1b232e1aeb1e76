#pragma once

#include <QDir>
#include <QStringList>
#include <QTemporaryDir>

namespace korvane::test {

// A fresh temporary folder made the current directory for as long as it lives.
class Folder {
public:
    Folder()
        : m_previous(QDir::currentPath()) {
        QDir::setCurrent(dir.path());
    }
    ~Folder() { QDir::setCurrent(m_previous); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    QString path() const { return dir.path(); }
    QStringList entries() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
    }
    QTemporaryDir dir;

private:
    QString m_previous;
};

} // namespace korvane::test
