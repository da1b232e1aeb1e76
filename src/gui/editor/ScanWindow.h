#pragma once

#include "core/scan/SaneScanner.h"

#include <QByteArray>
#include <QDialog>
#include <QImage>
#include <QList>

#include <memory>

namespace Ui {
class ScanWindow;
}

namespace korvane {

class AppContext;
class ScanWorker;

// 扫描…: scans pages on a scanner that SANE finds, with the resolution, colour mode and paper
// source chosen, shows each page as it comes, and gives back all of them as one multi-page
// TIFF for a scan slot of the editor. The scanner is driven on a thread of its own (the window
// stays usable, 停止 ends a scan at once). Nothing reaches the slot before 存入: a failed or
// cancelled scan leaves the slot as it was and drops the page that was under way.
class ScanWindow : public QDialog {
    Q_OBJECT
public:
    // slot: the scan slot (1 to 5) offered first.
    ScanWindow(AppContext& ctx, QWidget* parent, int slot);
    ~ScanWindow() override;

    Ui::ScanWindow& ui() const { return *m_ui; }
    const QList<QImage>& pages() const { return m_pages; }
    bool scanning() const { return m_scanning; }
    bool finding() const { return m_finding; }

    // After 存入: the file and the slot (1 to 5) it is for; empty until then.
    const QByteArray& stored_file() const { return m_file; }
    int stored_slot() const { return m_slot; }

    void reject() override; // a scan under way is stopped first

private:
    void find_scanners();
    void scanners_found(const sane::Devices& devices);
    void scanner_chosen();
    void capabilities_read(const QByteArray& device, const sane::Capabilities& caps);
    void start_scan();
    void page_scanned(const QImage& page);
    void scan_ended(const sane::Scanned& scanned);
    void show_page(int index);
    void remove_page();
    void store();
    void update_buttons();

    AppContext& m_ctx;
    std::unique_ptr<Ui::ScanWindow> m_ui;
    ScanWorker* m_worker = nullptr;
    QList<QImage> m_pages;
    bool m_scanning = false;
    bool m_finding = false;
    QByteArray m_file;
    int m_slot = 0;
};

} // namespace korvane
