#pragma once

#include <QPageLayout>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace korvane {

class AppContext;

// How a print went.
enum class PrintRun {
    Painted,  // every page
    Failed,   // the printer could not be painted on
    Cancelled // the user stopped it; what was painted must not reach paper or a file
};

// Paints a print on the printer it is handed.
using PrintJob = std::function<PrintRun(QPrinter&)>;

// Opens Qt's print preview (A4, in the given orientation) over parent, where the user picks a
// printer or saves a PDF. The preview runs through AppContext::run_modal, so tests drive it.
// When the job fails on a real printer, the user is told. A job cancelled while the preview
// is made closes the preview before it shows; one cancelled while it goes to a printer or a
// PDF is aborted, the PDF removed, and the user told.
void open_print_preview(AppContext& ctx, QWidget* parent, const QString& document_name,
                        QPageLayout::Orientation orientation, const PrintJob& job);

// What the user is told when a printer could not print.
QString printer_failure_text();
// What the user is told when a print to a PDF file or a printer was cancelled.
QString pdf_cancelled_text(const QString& file);
QString printer_cancelled_text(bool aborted);

} // namespace korvane
