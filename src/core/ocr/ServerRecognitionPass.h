#pragma once

#include "core/ocr/RecognitionPass.h"

#include <QString>

namespace korvane {

class PgConnection;

struct ServerRecognitionOptions {
    QString alias;                           // the register's database on the server
    const std::atomic<bool>* stop = nullptr; // ends the pass, mid-page too
    int max_scans = -1;                      // read at most this many (all when negative)
    ScanLimits limits;
    std::function<void(const scan_text::Counts&)> progress; // after every scan
    std::function<void(const scan_text::ScanRef&)> claimed;  // each scan taken, before it is read
};

// Reads every scan of the register on the server that has no text yet and that no other
// computer (or other thread of this one) is reading, one at a time, and stores its text on
// the server (scan_text::server). Each scan is claimed before it is read and given back once
// its text is stored; the connection is the pass's own and holds no transaction while a
// page is read. What is stored stays stored, so a pass stopped at any point goes on where it
// was at the next, here or on another computer.
RecognitionRun recognise_unread_server_scans(Recognizer& recognizer, PgConnection& connection,
                                             const ServerRecognitionOptions& options);

} // namespace korvane
