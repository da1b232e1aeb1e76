#pragma once

namespace korvane::test {

// An SQLite VFS over "unix", registered as the default, that makes chosen calls fail: the
// n-th write, sync, delete or open from the moment it is armed, once or from then on. Every
// connection opened afterwards in the process goes through it; disarmed it only passes calls
// on.
class FaultVfs {
public:
    enum class Call { Write, Sync, Delete, Open };
    enum class Result { IoError, DiskFull };

    // Registers the VFS as the default (once per process).
    static void install();

    // Counting starts now: call number `nth` of this kind fails, and with `persistent` every
    // later one too.
    static void arm(Call call, int nth, bool persistent, Result result = Result::IoError);
    static void disarm();
    // How many failures were injected since arm.
    static int injected();
    // How many calls of the armed kind were seen since arm.
    static int seen();
};

} // namespace korvane::test
