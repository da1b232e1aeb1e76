#include "gui/print/PrintPreview.h"

#include "gui/services/AppContext.h"

#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace korvane {

QString printer_failure_text() {
    return QStringLiteral("打印机未能打印。请检查打印机是否已连接并开机，"
                          "或在打印对话框中选择打印到文件(PDF)。");
}

void open_print_preview(AppContext& ctx, QWidget* parent, const QString& document_name,
                        QPageLayout::Orientation orientation, const PrintJob& job) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(orientation);
    // Wider than the printer's default of 10 points, which many printers cannot reach.
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    printer.setDocName(document_name);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&ctx, &preview, &job](QPrinter* target) {
                         const bool painted = job(*target);
                         // The preview paints on pictures of its own; only a real printer
                         // (or a file) reports a failure here.
                         if (!painted || target->printerState() == QPrinter::Error)
                             ctx.message_box().show(&preview, printer_failure_text(), MB_ICONERROR,
                                                    QStringLiteral("错误："));
                     });
    ctx.run_modal(preview);
}

} // namespace korvane
