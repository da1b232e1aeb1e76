#pragma once

#include <QPageLayout>
#include <QString>

#include <functional>

class QPrinter;
class QWidget;

namespace korvane {

class AppContext;

// Paints a print on the printer it is handed; false when the printer could not be painted on.
using PrintJob = std::function<bool(QPrinter&)>;

// Opens Qt's print preview (A4, in the given orientation) over parent, where the user picks a
// printer or saves a PDF. The preview runs through AppContext::run_modal, so tests drive it.
// When the job fails on a real printer, the user is told.
void open_print_preview(AppContext& ctx, QWidget* parent, const QString& document_name,
                        QPageLayout::Orientation orientation, const PrintJob& job);

// What the user is told when a printer could not print.
QString printer_failure_text();

} // namespace korvane
