#include "gui/print/PrintPreview.h"

#include "core/platform/DialogFolder.h"
#include "core/platform/IniFile.h"
#include "core/print/PrintFileName.h"
#include "gui/services/AppContext.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageSize>
#include <QPaintEngine>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QTimer>

namespace korvane {

QString printer_failure_text() {
    return QStringLiteral("打印机未能打印。请检查打印机是否已连接并开机，"
                          "或在打印对话框中选择打印到文件(PDF)。");
}

QString pdf_cancelled_text(const QString& file) {
    return QStringLiteral("打印已取消，没有生成文件 %1。").arg(QDir::toNativeSeparators(file));
}

QString printer_cancelled_text(bool aborted) {
    return aborted ? QStringLiteral("打印已取消，打印任务已撤销。")
                   : QStringLiteral("打印已取消。已送往打印机的页可能仍会打印出来，"
                                    "请在打印机的任务列表中删除这项任务。");
}

void open_print_preview(AppContext& ctx, QWidget* parent, const QString& document_name,
                        QPageLayout::Orientation orientation, const PrintJob& job) {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(orientation);
    // Wider than the printer's default of 10 points, which many printers cannot reach.
    printer.setPageMargins(QMarginsF(12, 12, 12, 12), QPageLayout::Millimeter);
    // The print dialog proposes the document's name as the PDF's file name. Printed to a PDF
    // file (the only way without a printer), the file goes by default where the user last
    // chose a file, or into the home folder: never into the program's own hidden folder,
    // which Qt's print dialog would offer as the current directory.
    printer.setDocName(print_file_name(document_name));
    const IniFile settings = ctx.settings();
    if (printer.outputFormat() == QPrinter::PdfFormat)
        printer.setOutputFileName(
            QDir(dialog_start_folder(settings))
                .filePath(print_file_name(document_name) + QStringLiteral(".pdf")));
    QPrintPreviewDialog preview(&printer, parent);
    preview.setObjectName(QStringLiteral("PrintPreview"));
    QObject::connect(
        &preview, &QPrintPreviewDialog::paintRequested, &preview,
        [&ctx, &preview, &job](QPrinter* target) {
            // The preview paints on pictures of its own before it shows; a printer or a
            // PDF file is painted when the user prints from it.
            const bool previewing =
                target->paintEngine() && target->paintEngine()->type() == QPaintEngine::Picture;
            const PrintRun run = job(*target);
            if (run == PrintRun::Cancelled) {
                if (previewing) {
                    // Not put on the screen at all, and closed as soon as it runs.
                    preview.setAttribute(Qt::WA_DontShowOnScreen);
                    QTimer::singleShot(0, &preview, &QDialog::reject);
                    return;
                }
                if (target->outputFormat() == QPrinter::PdfFormat) {
                    // Qt's PDF writer cannot abort: it finishes the file, which goes.
                    const QString file = target->outputFileName();
                    QFile::remove(file);
                    ctx.message_box().show(&preview, pdf_cancelled_text(file), MB_ICONINFORMATION,
                                           QStringLiteral("告知："));
                } else {
                    ctx.message_box().show(
                        &preview,
                        printer_cancelled_text(target->printerState() == QPrinter::Aborted),
                        MB_ICONINFORMATION, QStringLiteral("告知："));
                }
                return;
            }
            if (run == PrintRun::Failed || target->printerState() == QPrinter::Error)
                ctx.message_box().show(&preview, printer_failure_text(), MB_ICONERROR, kErrorTitle);
        });
    ctx.run_modal(preview);
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
        QFileInfo::exists(printer.outputFileName()))
        remember_dialog_folder(settings, printer.outputFileName());
}

} // namespace korvane
