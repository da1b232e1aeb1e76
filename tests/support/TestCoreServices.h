#pragma once

#include "core/platform/Clock.h"
#include "core/platform/Launcher.h"

#include <QDateTime>
#include <QStringList>

namespace korvane::test {

// Records the documents it was asked to open.
class TestLauncher : public Launcher {
public:
    bool open_document(const QString& path) override;

    QStringList opened;
    bool result = true;
};

// A clock that says what the test sets.
class TestClock : public Clock {
public:
    QDateTime now() const override { return value; }

    QDateTime value = QDateTime(QDate(2026, 12, 13), QTime(10, 0));
};

} // namespace korvane::test
