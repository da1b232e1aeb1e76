#pragma once

#include "core/engine/pg/PgConnection.h"
#include "core/ocr/RecognitionPass.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace korvane {

// Reads the register's scans in the background, on a thread of its own at the lowest
// priority, for as long as the program runs: every scan not read yet at the start, then each
// one added or replaced later (it looks again every few seconds, or at once when woken).
// On a machine of two cores or more a second such thread reads other pages beside it: at the
// lowest priority both run only on what the user's programs leave idle. Closing stops them
// within a moment, mid-page too; what was read stays read.
class ScanRecognition : public QObject {
    Q_OBJECT
public:
    explicit ScanRecognition(QObject* parent = nullptr);
    ~ScanRecognition() override; // stops and waits for the thread

    void start(const QString& register_file);
    // The same for a register on the office's server: each thread reads through a connection
    // of its own that `connect` makes (and makes again after a loss), claiming every scan on
    // the server before it reads it, so that the computers sharing the register never read
    // one scan twice; the text is stored on the server.
    using Connect = std::function<PgConnection::Opened()>;
    void start_on_server(Connect connect, const QString& alias);
    // There may be new scans: look now rather than at the next round.
    void wake();
    // Asks the thread to end and waits for it; a page being read is given up.
    void stop();
    bool running() const { return !m_threads.empty(); }

Q_SIGNALS:
    // Delivered on the thread that started it: scans read (or noted unreadable) of all.
    void progress(int done, int scans);
    // A text waits to be stored while a read of the thread that started it holds the
    // register: that thread should end its reads (RecordDatabase::release_reads).
    void held_off();

private:
    void run(QString register_file);
    void run_on_server(const Connect& connect, const QString& alias);
    // What a pass calls after every scan: the signal progress, when the counts changed.
    std::function<void(const scan_text::Counts&)> progress_teller();
    // Waits for the next round: woken, stopped, or after the pause.
    void wait_round(unsigned seen, bool busy);

    std::vector<std::thread> m_threads;
    ScanClaims m_claims; // the pages each thread is reading
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_woken;
    unsigned m_wakes = 0; // counts the calls of wake(); each thread looks when it changed
};

} // namespace korvane
