#include "core/ocr/ScanRecognition.h"

#include "core/ocr/RecognitionPass.h"
#include "core/ocr/ServerRecognitionPass.h"
#include "core/ocr/ServerScanText.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>

namespace korvane {

namespace {

// How often an idle pass looks for new scans, and how long it waits after giving way to the
// user's save.
constexpr auto IDLE_ROUND = std::chrono::seconds(5);
constexpr auto BUSY_PAUSE = std::chrono::seconds(1);

// On Linux a thread has a nice value of its own; the threads it starts inherit it.
void lowest_priority() {
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

} // namespace

ScanRecognition::ScanRecognition(QObject* parent)
    : QObject(parent) {}

ScanRecognition::~ScanRecognition() {
    stop();
}

void ScanRecognition::start(const QString& register_file) {
    if (!m_threads.empty())
        return;
    m_stop = false;
    const int threads = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, register_file] { run(register_file); });
}

void ScanRecognition::start_on_server(Connect connect, const QString& alias) {
    if (!m_threads.empty())
        return;
    m_stop = false;
    const int threads = std::thread::hardware_concurrency() >= 2 ? 2 : 1;
    for (int i = 0; i < threads; ++i)
        m_threads.emplace_back([this, connect, alias] { run_on_server(connect, alias); });
}

void ScanRecognition::wake() {
    {
        std::lock_guard lock(m_mutex);
        ++m_wakes;
    }
    m_woken.notify_all();
}

void ScanRecognition::stop() {
    if (m_threads.empty())
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_woken.notify_all();
    for (std::thread& thread : m_threads)
        thread.join();
    m_threads.clear();
}

std::function<void(const scan_text::Counts&)> ScanRecognition::progress_teller() {
    // Told only when the counts moved: every told count may repaint the status line.
    return [this, last = scan_text::Counts{-1, -1}](const scan_text::Counts& counts) mutable {
        if (counts.done == last.done && counts.scans == last.scans)
            return;
        last = counts;
        Q_EMIT progress(counts.done, counts.scans);
    };
}

void ScanRecognition::run(QString register_file) {
    lowest_priority();
    keep_recognition_to_one_thread();
    Recognizer recognizer;
    RecognitionOptions options;
    options.register_file = register_file;
    options.stop = &m_stop;
    options.progress = progress_teller();
    options.held_off = [this] { Q_EMIT held_off(); };
    options.claims = &m_claims;
    unsigned seen = 0;
    while (!m_stop) {
        {
            std::lock_guard lock(m_mutex);
            seen = m_wakes;
        }
        const RecognitionRun pass = recognise_unread_scans(recognizer, options);
        wait_round(seen, pass.busy);
    }
}

void ScanRecognition::wait_round(unsigned seen, bool busy) {
    std::unique_lock lock(m_mutex);
    m_woken.wait_for(lock, busy ? BUSY_PAUSE : IDLE_ROUND,
                     [&] { return m_stop || m_wakes != seen; });
}

void ScanRecognition::run_on_server(const Connect& connect, const QString& alias) {
    lowest_priority();
    keep_recognition_to_one_thread();
    Recognizer recognizer;
    ServerRecognitionOptions options;
    options.alias = alias;
    options.stop = &m_stop;
    options.progress = progress_teller();
    // Never the program's connection: that one belongs to the windows. A connection lost
    // is made again by its next statement, and the session set up anew then.
    std::unique_ptr<PgConnection> connection;
    unsigned seen = 0;
    while (!m_stop) {
        {
            std::lock_guard lock(m_mutex);
            seen = m_wakes;
        }
        bool busy = true;
        if (!connection) {
            PgConnection::Opened opened = connect();
            if (opened)
                connection = std::move(opened.connection);
        }
        if (connection && scan_text::server::prepare_session(*connection)) {
            const RecognitionRun pass =
                recognise_unread_server_scans(recognizer, *connection, options);
            busy = pass.busy;
        }
        wait_round(seen, busy);
    }
}

} // namespace korvane
