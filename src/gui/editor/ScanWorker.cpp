#include "gui/editor/ScanWorker.h"

#include <QMetaObject>

namespace korvane {

ScanWorker::ScanWorker(QObject* parent)
    : QObject(parent) {
    qRegisterMetaType<korvane::sane::Devices>();
    qRegisterMetaType<korvane::sane::Capabilities>();
    qRegisterMetaType<korvane::sane::Scanned>();
    m_on_thread = new QObject;
    m_on_thread->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_on_thread, &QObject::deleteLater);
    m_thread.setObjectName(QStringLiteral("scanner"));
    m_thread.start();
}

ScanWorker::~ScanWorker() {
    m_cancel = true;
    m_thread.quit();
    m_thread.wait();
}

template <typename Work> void ScanWorker::run(Work work) {
    m_busy = true;
    m_cancel = false;
    QMetaObject::invokeMethod(m_on_thread, [this, work] {
        work();
        m_busy = false;
    });
}

void ScanWorker::find_scanners() {
    run([this] { Q_EMIT scanners_found(sane::list_devices()); });
}

void ScanWorker::read_capabilities(const QByteArray& device) {
    run([this, device] { Q_EMIT capabilities_read(device, sane::capabilities(device)); });
}

void ScanWorker::scan(const sane::Settings& settings) {
    run([this, settings] {
        const sane::Scanned scanned = sane::scan(
            settings, m_cancel, [this](const QImage& page) { Q_EMIT page_scanned(page); });
        Q_EMIT scan_ended(scanned);
    });
}

} // namespace korvane
