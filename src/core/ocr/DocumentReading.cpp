#include "core/ocr/DocumentReading.h"

#include "core/scan/ScanDocument.h"

namespace korvane {

DocumentText read_document_text(Recognizer& recognizer, const QByteArray& bytes,
                                const ScanLimits& limits, const std::atomic<bool>* stop) {
    DocumentText result;
    DocumentLimits document_limits;
    document_limits.image = limits;
    const ScanDocument document(bytes, document_limits);
    if (!document) {
        result.note = document.problem();
        return result;
    }
    QStringList texts;
    QStringList problems;
    int read = 0;
    for (int k = 0; k < document.page_count(); ++k) {
        if (stop && stop->load()) {
            result.stopped = true;
            return result;
        }
        // A page that carries its text is not read again from its picture.
        if (const QString layer = document.text_layer(k); !layer.isEmpty()) {
            texts << layer;
            ++read;
            continue;
        }
        DecodedScan page = document.page_for_recognition(k);
        if (!page) {
            problems << page.problem();
            continue;
        }
        // Without its language data no page can be read; no scan is noted for that.
        if (const Outcome loaded = recognizer.load(); !loaded) {
            result.fail(loaded.problem());
            return result;
        }
        const Recognizer::Page text = recognizer.read(page.image, page.dpi, stop);
        if (text.stopped) {
            result.stopped = true;
            return result;
        }
        if (!text) {
            problems << (document.page_count() > 1
                             ? QStringLiteral("第%1页：%2").arg(k + 1).arg(text.problem())
                             : text.problem());
            continue;
        }
        ++read;
        if (!text.text.isEmpty())
            texts << text.text;
    }
    QStringList notes;
    if (!document.note().isEmpty())
        notes << document.note();
    notes << problems;
    result.note = notes.join(QStringLiteral("；"));
    result.status = read > 0 ? scan_text::Recognised : scan_text::Failed;
    result.text = texts.join(QStringLiteral("\n\n"));
    return result;
}

} // namespace korvane
