#pragma once

namespace korvane::test {

// An SQLite VFS over "unix", registered as the default, that makes chosen calls fail: the
// n-th write, sync, delete or open from the moment it is armed, once or from then on. Every
// connection opened afterwards in the process goes through it; disarmed it only passes calls
// on. A crash kills the process at that call instead, as a power cut would stop it.
class FaultVfs {
public:
    // DatabaseWrite counts only the writes to database files themselves, not to journals.
    enum class Call { Write, DatabaseWrite, Sync, Delete, Open };
    enum class Result { IoError, DiskFull, Crash };

    // Registers the VFS as the default (once per process).
    static void install();

    // Counting starts now: call number `nth` of this kind fails, and with `persistent` every
    // later one too. Database writes may be counted on the files whose names end in
    // file_suffix alone.
    static void arm(Call call, int nth, bool persistent, Result result = Result::IoError,
                    const char* file_suffix = "");
    static void disarm();
    // How many failures were injected since arm.
    static int injected();
    // How many calls of the armed kind were seen since arm.
    static int seen();
};

} // namespace korvane::test
