#include "gui/print/PrintPreview.h"

#include "core/platform/DialogFolder.h"
#include "core/platform/IniFile.h"
#include "gui/services/AppContext.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <QPageSize>
#include <QPrintPreviewDialog>
#include <QPrinter>

namespace korvane {

namespace {

// A file name made of the document's name: the characters a file name cannot hold become
// blanks.
QString pdf_file_name(QString document_name) {
    document_name.replace(QRegularExpression(QStringLiteral("[/\\\\:*?\"<>|\\x00-\\x1f]")),
                          QStringLiteral(" "));
    document_name = document_name.trimmed();
    return (document_name.isEmpty() ? QStringLiteral("打印") : document_name) +
           QStringLiteral(".pdf");
}

} // namespace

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
    // Printed to a PDF file (the only way without a printer), the file goes by default where
    // the user last chose a file, or into the home folder: never into the program's own
    // hidden folder, which Qt's print dialog would offer as the current directory.
    const IniFile settings = ctx.settings();
    if (printer.outputFormat() == QPrinter::PdfFormat)
        printer.setOutputFileName(
            QDir(dialog_start_folder(settings)).filePath(pdf_file_name(document_name)));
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
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty() &&
        QFileInfo::exists(printer.outputFileName()))
        remember_dialog_folder(settings, printer.outputFileName());
}

} // namespace korvane
