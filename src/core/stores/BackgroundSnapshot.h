#pragma once

#include "core/stores/SnapshotCopy.h"

#include <QObject>

#include <atomic>
#include <memory>
#include <thread>

namespace korvane {

// The day's snapshot, made on a thread of its own while the user logs in and works. It tells
// its progress and its end through signals delivered on the thread that started it. After a
// day of the snapshot store the thread goes on to check a share of the store
// (check_store_share); that is not part of the snapshot and nobody waits for it.
class BackgroundSnapshot : public QObject {
    Q_OBJECT
public:
    explicit BackgroundSnapshot(QObject* parent = nullptr);
    ~BackgroundSnapshot() override; // finishes a running copy first

    // Starts the snapshot when one is due; false when none is (or one is running already).
    bool start(const SnapshotOptions& options);
    bool running() const { return m_running; }
    // Waits for the copy to end, delivering its signals; at once when none runs.
    void wait();
    // Asks the copy to stop; it then leaves nothing that looks like a snapshot.
    void stop() {
        m_stop = true;
        m_stop_check = true;
    }
    const SnapshotResult& result() const { return m_result; }

Q_SIGNALS:
    void progress(int percent);
    void finished(const korvane::SnapshotResult& result);

private:
    void ended(const SnapshotResult& result);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_stop_check{false};
    bool m_running = false;
    SnapshotResult m_result;
};

} // namespace korvane
