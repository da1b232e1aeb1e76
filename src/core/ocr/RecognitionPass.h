#pragma once

#include "core/ocr/Recognizer.h"
#include "core/ocr/ScanTextStore.h"
#include "core/scan/ScanCheck.h"

#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace korvane {

// The scans that passes running side by side (one per core) are reading, so that no two
// read the same page.
class ScanClaims {
public:
    // The next unread scan that no other pass is reading, now taken by this one; invalid
    // when there is none. False when the files could not be read.
    bool claim_next(SqlConnection& connection, scan_text::ScanRef& next);
    void release(const scan_text::ScanRef& ref);

private:
    std::mutex m_mutex;
    std::vector<scan_text::ScanRef> m_taken;
};

struct RecognitionOptions {
    QString register_file;                   // the register's ".zfq"
    const std::atomic<bool>* stop = nullptr; // ends the pass, mid-page too
    int max_scans = -1;                      // read at most this many (all when negative)
    ScanLimits limits;
    // How long a write of the recognised text waits for the user's save before the pass
    // gives way and tries again later.
    int busy_timeout_ms = 200;
    std::function<void(const scan_text::Counts&)> progress; // after every scan
    // Called while a write waits for another connection's read to end (the window's own
    // connection keeps one open between its reads); the write is then tried again.
    std::function<void()> held_off;
    ScanClaims* claims = nullptr; // shared with the passes beside this one, when there are
};

struct RecognitionRun : Outcome {
    int recognised = 0;
    int failed = 0; // scans noted as unreadable, with the reason
    bool stopped = false;
    bool busy = false; // gave way to the user's writes; try again later
    scan_text::Counts counts;
};

// Reads every scan of the register that has not been read yet, one at a time, and stores
// its text (or why it cannot be read) beside it. Works through a connection of its own that
// holds no lock while a page is read: reading a scan and storing its text are each one
// short statement. What is stored stays stored, so a pass stopped at any point (a closed
// program, a crash) goes on where it was at the next.
RecognitionRun recognise_unread_scans(Recognizer& recognizer, const RecognitionOptions& options);

} // namespace korvane
