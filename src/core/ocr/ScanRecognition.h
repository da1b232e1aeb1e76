#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace korvane {

// Reads the register's scans in the background, on a thread of its own at the lowest
// priority, for as long as the program runs: every scan not read yet at the start, then each
// one added or replaced later (it looks again every few seconds, or at once when woken).
// Closing stops it within a moment, mid-page too; what was read stays read.
class ScanRecognition : public QObject {
    Q_OBJECT
public:
    explicit ScanRecognition(QObject* parent = nullptr);
    ~ScanRecognition() override; // stops and waits for the thread

    void start(const QString& register_file);
    // There may be new scans: look now rather than at the next round.
    void wake();
    // Asks the thread to end and waits for it; a page being read is given up.
    void stop();
    bool running() const { return m_thread.joinable(); }

Q_SIGNALS:
    // Delivered on the thread that started it: scans read (or noted unreadable) of all.
    void progress(int done, int scans);
    // A text waits to be stored while a read of the thread that started it holds the
    // register: that thread should end its reads (RecordDatabase::release_reads).
    void held_off();

private:
    void run(QString register_file);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::condition_variable m_woken;
    bool m_wake = false;
};

} // namespace korvane
