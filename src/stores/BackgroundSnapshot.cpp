/*
 * Runs make_daily_snapshot() on a worker thread and brings progress and result back to the
 * object's own thread. The worker only posts queued calls, so the signals, m_running and m_result
 * are handled in that one thread, which needs a running event loop. ended() closes each run before
 * start() accepts another.
 */
#include "stores/BackgroundSnapshot.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

namespace korvane {

BackgroundSnapshot::BackgroundSnapshot(QObject* parent)
    : QObject(parent) {}

BackgroundSnapshot::~BackgroundSnapshot() {
    // Destroying a std::thread that is still joinable ends the program, so this blocks until the
    // copy returns.
    if (m_thread.joinable())
        m_thread.join();
}

bool BackgroundSnapshot::start(const SnapshotOptions& options) {
    if (m_running || !snapshot_due(options.folder, options.now))
        return false;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_stop = false;
    SnapshotOptions run = options;
    run.stop = &m_stop;
    const QPointer<BackgroundSnapshot> self(this);
    run.progress = [self, last = -1](int percent) mutable {
        // Only whole steps of the figure go to the window.
        if (percent == last)
            return;
        last = percent;
        QMetaObject::invokeMethod(
            self, [self, percent] { Q_EMIT self->progress(percent); }, Qt::QueuedConnection);
    };
    m_thread = std::thread([this, run] {
        const SnapshotResult result = make_daily_snapshot(run);
        QMetaObject::invokeMethod(
            this, [this, result] { ended(result); }, Qt::QueuedConnection);
    });
    return true;
}

void BackgroundSnapshot::ended(const SnapshotResult& result) {
    if (m_thread.joinable())
        m_thread.join();
    m_running = false;
    m_result = result;
    Q_EMIT finished(result);
}

void BackgroundSnapshot::wait() {
    if (!m_running)
        return;
    // ended() arrives as a queued call, so a plain join here would leave m_running set and
    // finished() unsent; the local loop lets it through.
    QEventLoop loop;
    connect(this, &BackgroundSnapshot::finished, &loop, &QEventLoop::quit);
    if (m_running)
        loop.exec();
}

} // namespace korvane
