#include "gui/tools/BodyIndexBuilder.h"

#include "core/engine/RecordDatabase.h"

#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <utility>

namespace korvane {

namespace {

// Records per step: a step is one short write, so that a click never waits long for it.
constexpr int RECORDS_PER_STEP = 100;
// Pages a merging step writes (256 KB): a step of some tens of milliseconds.
constexpr int PAGES_PER_MERGE = 64;
// Between steps the event loop runs; once the index is complete it is looked at now and
// then, for the pieces that writes have added since and because a search that finds it
// damaged leaves it to be built again.
constexpr int STEP_INTERVAL_MS = 5;
constexpr int IDLE_INTERVAL_MS = 3000;
// A step refused, most often because the recognition of scans holds the file for a moment,
// is tried again after a pause; only so many refusals in a row (a minute's worth) end the
// building for the session.
constexpr int REFUSED_STEPS_TO_STOP = 20;
// The complete index is checked against the bodies when it is first complete in a session
// and then every four hours of idle steps. The check reads every body (a few seconds for a
// large register), so it is not made more often.
constexpr int IDLE_STEPS_BETWEEN_CHECKS = 4 * 3600 * 1000 / IDLE_INTERVAL_MS;

} // namespace

BodyIndexBuilder::BodyIndexBuilder(RecordDatabase& db, QString alias)
    : m_db(db)
    , m_alias(std::move(alias)) {
    QObject::connect(&m_timer, &QTimer::timeout, this, &BodyIndexBuilder::step);
}

void BodyIndexBuilder::start(QMainWindow* window) {
    m_window = window;
    m_timer.start(0);
}

void BodyIndexBuilder::stop() {
    m_timer.stop();
    if (m_building)
        show({});
    m_building = false;
}

void BodyIndexBuilder::step() {
    const int percent = m_db.body_index_percent(m_alias);
    // The pieces that the writes (and the building itself) leave in the index are merged
    // first, so that searches never look into more than a few.
    bool more = false;
    if (percent >= 0 && !m_db.tidy_body_index(m_alias, PAGES_PER_MERGE, more)) {
        stop();
        return;
    }
    if (more) {
        m_timer.setInterval(STEP_INTERVAL_MS);
        return;
    }
    if (percent >= 100 && (m_idle_steps < 0 || m_idle_steps >= IDLE_STEPS_BETWEEN_CHECKS)) {
        bool damaged = false;
        // A lock or the disk keeps the check from being made: it is tried in a minute.
        m_idle_steps =
            m_db.verify_body_index(m_alias, damaged) ? 0 : IDLE_STEPS_BETWEEN_CHECKS - 20;
        if (damaged) {
            m_timer.setInterval(STEP_INTERVAL_MS);
            return;
        }
    }
    if (percent < 0 || percent >= 100) {
        if (m_building)
            show({});
        m_building = false;
        if (m_idle_steps >= 0)
            ++m_idle_steps;
        m_timer.setInterval(IDLE_INTERVAL_MS);
        return;
    }
    if (!m_db.build_body_index_step(m_alias, RECORDS_PER_STEP)) {
        // A disk that keeps refusing the index will refuse it again: the searches go on
        // reading the bodies, and the next start tries again.
        if (++m_refused >= REFUSED_STEPS_TO_STOP) {
            stop();
            return;
        }
        m_timer.setInterval(IDLE_INTERVAL_MS);
        return;
    }
    m_refused = 0;
    m_building = true;
    show(QStringLiteral("正在建立全文索引 %1%").arg(m_db.body_index_percent(m_alias)));
    m_timer.setInterval(STEP_INTERVAL_MS);
}

void BodyIndexBuilder::show(const QString& text) {
    if (!m_window)
        return;
    QStatusBar* status = m_window->statusBar();
    if (text.isEmpty()) {
        status->clearMessage();
        // The line goes with its last message, unless another progress still stands in it.
        if (!status->findChild<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
            status->hide();
        return;
    }
    status->show();
    status->showMessage(text);
}

} // namespace korvane
