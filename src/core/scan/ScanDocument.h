#pragma once

#include "core/platform/Outcome.h"
#include "core/scan/ScanCheck.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <memory>

namespace korvane {

// How much of a scan file is ever handled: however many pages a file claims, the first
// max_pages are shown, printed and read (a note tells the rest), and a PDF page larger than
// max_page_points on a side is not drawn at all.
struct DocumentLimits {
    int max_pages = 100;
    double max_page_points = 14400; // 200 inches, the largest page of the PDF format
    int render_budget_ms = 5000;    // a page whose drawing takes longer is given up
    ScanLimits image;               // each page's pixels, as for a single picture
};

// A scan file as pages: a picture (one page), a TIFF (every page it holds) or a PDF (drawn by
// Poppler; its text layer is taken as it is). A file that is none of these, is damaged, is
// locked by a password or exceeds the limits fails with the reason, as a picture does.
// Nothing in a PDF is ever run or taken out of it: its scripts and attached files are left
// where they are, and a note says they were.
class ScanDocument : public Outcome {
public:
    enum class Kind { None, Picture, Tiff, Pdf };

    explicit ScanDocument(const QByteArray& bytes, const DocumentLimits& limits = {});
    ~ScanDocument();
    ScanDocument(ScanDocument&&) noexcept;
    ScanDocument& operator=(ScanDocument&&) noexcept;

    Kind kind() const { return m_kind; }
    // The pages that are handled (at most max_pages) and how many the file holds.
    int page_count() const { return m_pages; }
    int pages_in_file() const { return m_pages_in_file; }
    // What a reader of the document should know although it can be read: pages left out,
    // scripts or attachments not opened. Empty when there is nothing to say.
    const QString& note() const { return m_note; }

    // Page k (0-based) as a picture no larger than `most` (aspect ratio kept); a PDF page is
    // drawn at the resolution that fills it. Null with *problem set when it cannot be drawn.
    QImage page_image(int k, QSize most, QString* problem = nullptr) const;
    // The text a PDF page carries; empty for pictures and for pages without text.
    QString text_layer(int k) const;
    // Page k as 8-bit grey at its own resolution, for recognition (a PDF page at 300 dpi).
    DecodedScan page_for_recognition(int k) const;

private:
    struct Pdf;
    QByteArray m_bytes;
    DocumentLimits m_limits;
    Kind m_kind = Kind::None;
    int m_pages = 0;
    int m_pages_in_file = 0;
    QString m_note;
    std::unique_ptr<Pdf> m_pdf;
};

// Whether the bytes are a PDF file (by its header), before it is opened.
bool looks_like_pdf(const QByteArray& bytes);

} // namespace korvane
