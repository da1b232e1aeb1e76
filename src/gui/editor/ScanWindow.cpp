#include "gui/editor/ScanWindow.h"

#include "core/editor/TextImport.h"
#include "core/scan/TiffPages.h"
#include "gui/editor/ScanWorker.h"
#include "gui/services/AppContext.h"

#include "ui_ScanWindow.h"

#include <QIcon>
#include <QPixmap>

namespace korvane {

namespace {

// Documents are read in grey at 300 dpi unless the user asks otherwise.
constexpr int PREFERRED_RESOLUTION = 300;
const QString PREFERRED_MODE = QStringLiteral("Gray");

} // namespace

ScanWindow::ScanWindow(AppContext& ctx, QWidget* parent, int slot)
    : QDialog(parent)
    , m_ctx(ctx)
    , m_ui(std::make_unique<Ui::ScanWindow>()) {
    m_ui->setupUi(this);
    for (int n = 1; n <= 5; ++n)
        m_ui->SlotList->addItem(QStringLiteral("影印文件%1").arg(n), n);
    m_ui->SlotList->setCurrentIndex(std::clamp(slot, 1, 5) - 1);
    m_worker = new ScanWorker(this);
    connect(m_worker, &ScanWorker::scanners_found, this, &ScanWindow::scanners_found);
    connect(m_worker, &ScanWorker::capabilities_read, this, &ScanWindow::capabilities_read);
    connect(m_worker, &ScanWorker::page_scanned, this, &ScanWindow::page_scanned);
    connect(m_worker, &ScanWorker::scan_ended, this, &ScanWindow::scan_ended);
    connect(m_ui->FindScannersButton, &QPushButton::clicked, this, &ScanWindow::find_scanners);
    connect(m_ui->ScannerList, &QComboBox::activated, this, &ScanWindow::scanner_chosen);
    connect(m_ui->ScanButton, &QPushButton::clicked, this, &ScanWindow::start_scan);
    connect(m_ui->StopButton, &QPushButton::clicked, this, [this] {
        m_worker->cancel();
        m_ui->StatusLabel->setText(QStringLiteral("正在停止……"));
    });
    connect(m_ui->PageList, &QListWidget::currentRowChanged, this, &ScanWindow::show_page);
    connect(m_ui->RemovePageButton, &QPushButton::clicked, this, &ScanWindow::remove_page);
    connect(m_ui->StoreButton, &QPushButton::clicked, this, &ScanWindow::store);
    connect(m_ui->CloseButton, &QPushButton::clicked, this, &ScanWindow::reject);
    find_scanners();
}

ScanWindow::~ScanWindow() = default;

void ScanWindow::reject() {
    // The scanner is told to stop; the thread ends with the window, the page dropped.
    if (m_scanning)
        m_worker->cancel();
    QDialog::reject();
}

void ScanWindow::find_scanners() {
    m_finding = true;
    m_ui->ScannerList->clear();
    m_ui->StatusLabel->setText(QStringLiteral("正在查找扫描仪……"));
    update_buttons();
    m_worker->find_scanners();
}

void ScanWindow::scanners_found(const sane::Devices& devices) {
    m_finding = false;
    for (const sane::Device& device : devices.devices)
        m_ui->ScannerList->addItem(device.label, device.name);
    update_buttons();
    if (!devices.ok() || devices.devices.isEmpty()) {
        const QString why = devices.ok() ? QStringLiteral("没有找到扫描仪") : devices.problem();
        m_ui->StatusLabel->setText(why + QStringLiteral("。"));
        m_ctx.message_box().show(this,
                                 why + QStringLiteral("。\n请检查扫描仪是否已接好并打开电源，"
                                                      "然后按“重新查找”。"),
                                 MB_ICONINFORMATION, QStringLiteral("告知："));
        return;
    }
    m_ui->StatusLabel->setText(QStringLiteral("找到%1台扫描仪。").arg(devices.devices.size()));
    scanner_chosen();
}

void ScanWindow::scanner_chosen() {
    const QByteArray device = m_ui->ScannerList->currentData().toByteArray();
    if (device.isEmpty() || m_scanning)
        return;
    m_finding = true;
    update_buttons();
    m_worker->read_capabilities(device);
}

void ScanWindow::capabilities_read(const QByteArray& device, const sane::Capabilities& caps) {
    m_finding = false;
    if (device != m_ui->ScannerList->currentData().toByteArray())
        return;
    m_ui->ResolutionList->clear();
    m_ui->ModeList->clear();
    m_ui->SourceList->clear();
    if (!caps) {
        m_ui->StatusLabel->setText(QStringLiteral("无法使用这台扫描仪：%1").arg(caps.problem()));
        update_buttons();
        return;
    }
    int best = -1;
    for (int dpi : caps.resolutions) {
        m_ui->ResolutionList->addItem(QStringLiteral("%1 dpi").arg(dpi), dpi);
        if (best < 0 || std::abs(dpi - PREFERRED_RESOLUTION) <
                            std::abs(caps.resolutions[best] - PREFERRED_RESOLUTION))
            best = int(m_ui->ResolutionList->count() - 1);
    }
    if (caps.resolutions.isEmpty() && caps.resolution > 0)
        m_ui->ResolutionList->addItem(QStringLiteral("%1 dpi").arg(caps.resolution),
                                      caps.resolution);
    m_ui->ResolutionList->setCurrentIndex(std::max(best, 0));
    for (const QString& mode : caps.modes)
        m_ui->ModeList->addItem(sane::mode_caption(mode), mode);
    m_ui->ModeList->setCurrentIndex(std::max(0, m_ui->ModeList->findData(PREFERRED_MODE)));
    for (const QString& source : caps.sources)
        m_ui->SourceList->addItem(sane::source_caption(source), source);
    m_ui->StatusLabel->setText(QStringLiteral("放好纸张后按“扫描”。"));
    update_buttons();
}

void ScanWindow::start_scan() {
    sane::Settings settings;
    settings.device = m_ui->ScannerList->currentData().toByteArray();
    if (settings.device.isEmpty() || m_scanning)
        return;
    settings.resolution = m_ui->ResolutionList->currentData().toInt();
    settings.mode = m_ui->ModeList->currentData().toString();
    settings.source = m_ui->SourceList->currentData().toString();
    settings.max_pages = std::max(1, 100 - int(m_pages.size()));
    m_scanning = true;
    m_ui->StatusLabel->setText(QStringLiteral("正在扫描第%1页……").arg(m_pages.size() + 1));
    update_buttons();
    m_worker->scan(settings);
}

void ScanWindow::page_scanned(const QImage& page) {
    m_pages.append(page);
    auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(page.scaled(
                                         80, 100, Qt::KeepAspectRatio, Qt::SmoothTransformation))),
                                     QStringLiteral("第%1页").arg(m_pages.size()));
    m_ui->PageList->addItem(item);
    m_ui->PageList->setCurrentRow(int(m_pages.size() - 1));
    m_ui->StatusLabel->setText(QStringLiteral("正在扫描第%1页……").arg(m_pages.size() + 1));
}

void ScanWindow::scan_ended(const sane::Scanned& scanned) {
    m_scanning = false;
    update_buttons();
    const QString kept =
        m_pages.isEmpty() ? QString()
                          : QStringLiteral("已扫描的%1页仍在左边，尚未存入。").arg(m_pages.size());
    if (scanned.cancelled) {
        m_ui->StatusLabel->setText(QStringLiteral("扫描已停止，正在扫描的一页没有保留。") + kept);
        return;
    }
    if (!scanned) {
        m_ui->StatusLabel->setText(scanned.problem() + QStringLiteral("。") + kept);
        m_ctx.message_box().show(
            this,
            QStringLiteral("扫描没有完成：%1。\n正在扫描的一页没有保留。").arg(scanned.problem()) +
                (kept.isEmpty() ? QString() : QStringLiteral("\n") + kept),
            MB_ICONWARNING, QStringLiteral("警告："));
        return;
    }
    m_ui->StatusLabel->setText(
        scanned.bounded
            ? QStringLiteral("已扫描%1页，达到一次扫描的上限，进纸器中其余的纸没有扫描。")
                  .arg(m_pages.size())
            : QStringLiteral("已扫描%1页。可以继续扫描，或按“存入”。").arg(m_pages.size()));
}

void ScanWindow::show_page(int index) {
    if (index < 0 || index >= m_pages.size())
        m_ui->PreviewBox->set_image(QImage());
    else
        m_ui->PreviewBox->set_image(m_pages.at(index));
    update_buttons();
}

void ScanWindow::remove_page() {
    const int row = m_ui->PageList->currentRow();
    if (row < 0 || row >= m_pages.size() || m_scanning)
        return;
    m_pages.removeAt(row);
    delete m_ui->PageList->takeItem(row);
    for (int k = 0; k < m_ui->PageList->count(); ++k)
        m_ui->PageList->item(k)->setText(QStringLiteral("第%1页").arg(k + 1));
    show_page(m_ui->PageList->currentRow());
}

void ScanWindow::store() {
    if (m_pages.isEmpty() || m_scanning)
        return;
    const TiffFile file = write_tiff_pages(m_pages);
    if (!file) {
        m_ctx.message_box().show(this, file.problem(), MB_ICONERROR, QStringLiteral("错误："));
        return;
    }
    if (file.bytes.size() > SCAN_FILE_LIMIT) {
        m_ctx.message_box().show(
            this,
            QStringLiteral(
                "扫描的页面合起来太大（超过%1 MB），没有存入。\n请减少页数或降低分辨率。")
                .arg(SCAN_FILE_LIMIT / (1024 * 1024)),
            MB_ICONWARNING, QStringLiteral("警告："));
        return;
    }
    m_file = file.bytes;
    m_slot = m_ui->SlotList->currentData().toInt();
    accept();
}

void ScanWindow::update_buttons() {
    const bool idle = !m_scanning && !m_finding;
    const bool device = m_ui->ScannerList->count() > 0;
    m_ui->ScanButton->setEnabled(idle && device);
    m_ui->StopButton->setEnabled(m_scanning);
    m_ui->FindScannersButton->setEnabled(idle);
    m_ui->ScannerList->setEnabled(idle);
    m_ui->ResolutionList->setEnabled(idle);
    m_ui->ModeList->setEnabled(idle);
    m_ui->SourceList->setEnabled(idle);
    m_ui->RemovePageButton->setEnabled(!m_scanning && m_ui->PageList->currentRow() >= 0);
    m_ui->StoreButton->setEnabled(!m_scanning && !m_pages.isEmpty());
}

} // namespace korvane
