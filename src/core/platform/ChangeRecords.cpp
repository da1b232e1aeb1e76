#include "core/platform/ChangeRecords.h"

#include <QSysInfo>

#include <pwd.h>
#include <unistd.h>

namespace korvane {

ChangeActor ChangeActor::of_this_computer() {
    ChangeActor actor;
    actor.computer = QSysInfo::machineHostName();
    // The login name of the process's user, not $USER, which anything may set.
    if (const passwd* entry = getpwuid(geteuid()); entry && entry->pw_name)
        actor.user = QString::fromLocal8Bit(entry->pw_name);
    else
        actor.user = QString::number(geteuid());
    return actor;
}

} // namespace korvane
