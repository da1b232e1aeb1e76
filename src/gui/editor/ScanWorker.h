#pragma once

#include "core/scan/SaneScanner.h"

#include <QImage>
#include <QObject>
#include <QThread>

#include <atomic>

namespace korvane {

// Talks to the scanners on a thread of its own, so that a scanner that takes its time (or
// never answers) leaves the window working. One request at a time; each answer arrives as a
// signal on the window's thread. cancel() may be called at any time from the window.
class ScanWorker : public QObject {
    Q_OBJECT
public:
    explicit ScanWorker(QObject* parent = nullptr);
    ~ScanWorker() override; // ends a scan under way and waits for the thread

    void find_scanners();
    void read_capabilities(const QByteArray& device);
    void scan(const sane::Settings& settings);
    void cancel() { m_cancel = true; }
    bool busy() const { return m_busy; }

Q_SIGNALS:
    void scanners_found(const korvane::sane::Devices& devices);
    void capabilities_read(const QByteArray& device, const korvane::sane::Capabilities& caps);
    void page_scanned(const QImage& page);
    void scan_ended(const korvane::sane::Scanned& scanned);

private:
    template <typename Work> void run(Work work);

    QThread m_thread;
    QObject* m_on_thread = nullptr; // lives on m_thread; requests are queued to it
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_busy{false};
};

} // namespace korvane
