#include "core/stores/BackgroundSnapshot.h"

#include "core/stores/StoreSnapshot.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QPointer>

#include <sys/resource.h>
#include <unistd.h>

namespace korvane {

namespace {

constexpr int BACKGROUND_NICENESS = 10;

} // namespace

BackgroundSnapshot::BackgroundSnapshot(QObject* parent)
    : QObject(parent) {}

BackgroundSnapshot::~BackgroundSnapshot() {
    // A copy under way is finished; the check of the store after it is not waited for.
    m_stop_check = true;
    if (m_thread.joinable())
        m_thread.join();
}

bool BackgroundSnapshot::start(const SnapshotOptions& options) {
    if (m_running || !snapshot_due(options))
        return false;
    // A check of the store still under way from an earlier day gives way.
    m_stop_check = true;
    if (m_thread.joinable())
        m_thread.join();
    m_running = true;
    m_stop = false;
    m_stop_check = false;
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
        // The copy gives way to the user's windows: the login window must not wait for it.
        ::setpriority(PRIO_PROCESS, pid_t(::gettid()), BACKGROUND_NICENESS);
        const SnapshotResult result = make_daily_snapshot(run);
        QMetaObject::invokeMethod(
            this, [this, result] { ended(result); }, Qt::QueuedConnection);
        // The day is taken; a share of the store is checked after it, which nobody waits for.
        if (result.made() && run.into_store) {
            SnapshotOptions check = run;
            check.stop = &m_stop_check;
            check.progress = {};
            check_store_share(check);
        }
    });
    return true;
}

void BackgroundSnapshot::ended(const SnapshotResult& result) {
    // The thread may go on checking the store; it is joined before the next start or at the end.
    m_running = false;
    m_result = result;
    Q_EMIT finished(result);
}

void BackgroundSnapshot::wait() {
    if (!m_running)
        return;
    // An event loop rather than a join: ended arrives as a queued call, and m_running stays true
    // until it is delivered.
    QEventLoop loop;
    connect(this, &BackgroundSnapshot::finished, &loop, &QEventLoop::quit);
    if (m_running)
        loop.exec();
}

} // namespace korvane
