#pragma once

#include "core/ocr/Recognizer.h"
#include "core/ocr/ScanTextStore.h"
#include "core/scan/ScanCheck.h"

#include <QByteArray>
#include <QString>

#include <atomic>

namespace korvane {

// The text of one scan file, every page of it: a PDF page's own text layer as it is, and
// each other page (a picture, a TIFF page, a PDF page that is only a picture) through the
// recognizer. Pages are separated by a blank line.
struct DocumentText : Outcome {
    scan_text::Status status = scan_text::Failed;
    QString text;
    // Why nothing was read (Failed), or what a reader should know (pages left out, a page
    // that could not be read, scripts left unopened).
    QString note;
    bool stopped = false; // the stop flag ended it; nothing is to be stored
};
// Fails (not ok) only when no page can be read on this machine at all: the language data is
// missing. A file that cannot be read is a Failed status with the reason in note.
DocumentText read_document_text(Recognizer& recognizer, const QByteArray& bytes,
                                const ScanLimits& limits, const std::atomic<bool>* stop);

} // namespace korvane
