// Holds the program's lock on a folder, as a running copy of the program does, until its
// standard input closes or it is killed. It prints "locked" once it holds the lock.
//
//   lock_holder FOLDER

#include "core/platform/InstanceLock.h"

#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc < 2)
        return 2;
    korvane::InstanceLock lock(QString::fromLocal8Bit(argv[1]));
    if (lock.acquire() != korvane::InstanceLock::Status::Acquired) {
        std::printf("refused\n");
        return 1;
    }
    std::printf("locked\n");
    std::fflush(stdout);
    char byte;
    while (::read(0, &byte, 1) > 0) {
    }
    return 0;
}
