#include "core/scan/ScanDocument.h"

#include <poppler-qt6.h>

#include <QBuffer>
#include <QImageReader>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace korvane {

namespace {

// The resolution a PDF page is drawn at for recognition: the engine's own range.
constexpr double RECOGNITION_DPI = 300;
// However small the target, a page is never drawn coarser, nor finer than paper needs.
constexpr double MIN_DRAW_DPI = 10;
constexpr double MAX_DRAW_DPI = 600;

// Poppler tells every oddity of a damaged file on stderr; the reason that matters reaches
// the user through the document's outcome instead.
void quiet_poppler() {
    static std::once_flag once;
    std::call_once(once, [] {
        Poppler::setDebugErrorFunction([](const QString&, const QVariant&) {}, QVariant());
    });
}

qint64 now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

bool past_deadline(const QVariant& deadline) {
    return now_ms() > deadline.toLongLong();
}

struct ReaderOver {
    QByteArray data;
    QBuffer buffer;
    QImageReader reader;
    explicit ReaderOver(const QByteArray& bytes, int allocation_limit_mb)
        : data(bytes) {
        buffer.setBuffer(&data);
        buffer.open(QIODevice::ReadOnly);
        reader.setDevice(&buffer);
        reader.setDecideFormatFromContent(true);
        reader.setAllocationLimit(allocation_limit_mb);
    }
};

QString too_big(QSize size) {
    return QStringLiteral("图片太大（%1×%2像素）").arg(size.width()).arg(size.height());
}

bool within(QSize size, const ScanLimits& limits) {
    return size.width() <= limits.max_side && size.height() <= limits.max_side &&
           qint64(size.width()) * size.height() <= limits.max_pixels;
}

// A page's problem names the page when the file has more than one.
QString page_problem(int k, int pages, const QString& problem) {
    return pages > 1 ? QStringLiteral("第%1页：%2").arg(k + 1).arg(problem) : problem;
}

} // namespace

struct ScanDocument::Pdf {
    std::unique_ptr<Poppler::Document> document;
};

bool looks_like_pdf(const QByteArray& bytes) {
    // The header may follow a little junk, as readers allow.
    const qsizetype at = bytes.left(1024).indexOf("%PDF-");
    return at >= 0;
}

ScanDocument::ScanDocument(const QByteArray& bytes, const DocumentLimits& limits)
    : m_bytes(bytes)
    , m_limits(limits) {
    if (bytes.size() > limits.image.max_file_bytes) {
        fail(QStringLiteral("文件太大（%1 MB）").arg(bytes.size() / (1024 * 1024)));
        return;
    }
    if (looks_like_pdf(bytes)) {
        quiet_poppler();
        m_kind = Kind::Pdf;
        m_pdf = std::make_unique<Pdf>();
        m_pdf->document = Poppler::Document::loadFromData(bytes);
        Poppler::Document* document = m_pdf->document.get();
        if (!document) {
            fail(QStringLiteral("PDF文件已损坏，无法打开"));
            return;
        }
        if (document->isLocked()) {
            fail(QStringLiteral("PDF文件有密码保护，无法打开"));
            return;
        }
        m_pages_in_file = std::max(0, document->numPages());
        if (m_pages_in_file == 0) {
            fail(QStringLiteral("PDF文件已损坏：没有页面"));
            return;
        }
        document->setRenderHint(Poppler::Document::Antialiasing);
        document->setRenderHint(Poppler::Document::TextAntialiasing);
        // The first page tells whether there is anything to show at all.
        const std::unique_ptr<Poppler::Page> first = document->page(0);
        if (!first) {
            fail(QStringLiteral("PDF文件已损坏：读不出第1页"));
            return;
        }
        const QSizeF size = first->pageSizeF();
        if (!(size.width() > 0 && size.height() > 0)) {
            fail(QStringLiteral("PDF文件已损坏：第1页没有大小"));
            return;
        }
        if (size.width() > limits.max_page_points || size.height() > limits.max_page_points) {
            fail(QStringLiteral("PDF页面太大（%1×%2厘米）")
                     .arg(std::lround(size.width() / 72 * 2.54))
                     .arg(std::lround(size.height() / 72 * 2.54)));
            return;
        }
        QStringList left;
        if (!document->scripts().isEmpty())
            left << QStringLiteral("脚本");
        if (document->hasEmbeddedFiles())
            left << QStringLiteral("附件");
        if (!left.isEmpty())
            m_note = QStringLiteral("文件中的%1未打开").arg(left.join(QStringLiteral("和")));
    } else {
        ReaderOver over(bytes, limits.image.allocation_limit_mb);
        const QByteArray format = over.reader.format().toLower();
        static const QList<QByteArray> known = {"tiff", "tif", "jpeg", "jpg", "png", "bmp", "gif"};
        if (format.isEmpty() || !known.contains(format) || !over.reader.canRead()) {
            fail(QStringLiteral("不是图片或PDF文件"));
            return;
        }
        if (format == "tiff" || format == "tif") {
            m_kind = Kind::Tiff;
            m_pages_in_file = std::max(1, over.reader.imageCount());
        } else {
            // An animated GIF is one picture here: its first frame.
            m_kind = Kind::Picture;
            m_pages_in_file = 1;
        }
        const QSize size = over.reader.size();
        if (!size.isValid() || size.isEmpty()) {
            fail(QStringLiteral("图片已损坏：读不出图片大小"));
            return;
        }
    }
    m_pages = std::min(m_pages_in_file, limits.max_pages);
    if (m_pages < m_pages_in_file) {
        const QString bounded =
            QStringLiteral("共%1页，只显示和识别前%2页").arg(m_pages_in_file).arg(m_pages);
        m_note = m_note.isEmpty() ? bounded : bounded + QStringLiteral("；") + m_note;
    }
}

ScanDocument::~ScanDocument() = default;
ScanDocument::ScanDocument(ScanDocument&&) noexcept = default;
ScanDocument& ScanDocument::operator=(ScanDocument&&) noexcept = default;

QImage ScanDocument::page_image(int k, QSize most, QString* problem) const {
    auto refuse = [&](const QString& why) {
        if (problem)
            *problem = why;
        return QImage();
    };
    if (!ok())
        return refuse(this->problem());
    if (k < 0 || k >= m_pages || most.isEmpty())
        return refuse(QStringLiteral("没有第%1页").arg(k + 1));
    if (m_kind == Kind::Pdf) {
        const std::unique_ptr<Poppler::Page> page = m_pdf->document->page(k);
        if (!page)
            return refuse(page_problem(k, m_pages_in_file, QStringLiteral("PDF页面已损坏")));
        const QSizeF size = page->pageSizeF();
        if (!(size.width() > 0 && size.height() > 0))
            return refuse(page_problem(k, m_pages_in_file, QStringLiteral("PDF页面已损坏")));
        if (size.width() > m_limits.max_page_points || size.height() > m_limits.max_page_points)
            return refuse(page_problem(k, m_pages_in_file, QStringLiteral("PDF页面太大")));
        const double dpi =
            std::clamp(std::min(most.width() / size.width(), most.height() / size.height()) * 72,
                       MIN_DRAW_DPI, MAX_DRAW_DPI);
        const QImage image =
            page->renderToImage(dpi, dpi, -1, -1, -1, -1, Poppler::Page::Rotate0, nullptr, nullptr,
                                past_deadline, QVariant(now_ms() + m_limits.render_budget_ms));
        if (image.isNull())
            return refuse(page_problem(k, m_pages_in_file, QStringLiteral("PDF页面无法绘出")));
        QImage shown = image;
        shown.setDotsPerMeterX(int(std::lround(dpi / 0.0254)));
        shown.setDotsPerMeterY(int(std::lround(dpi / 0.0254)));
        return shown;
    }
    ReaderOver over(m_bytes, m_limits.image.allocation_limit_mb);
    if (k > 0 && !over.reader.jumpToImage(k))
        return refuse(page_problem(k, m_pages_in_file, QStringLiteral("图片已损坏")));
    const QSize size = over.reader.size();
    if (!size.isValid() || size.isEmpty())
        return refuse(
            page_problem(k, m_pages_in_file, QStringLiteral("图片已损坏：读不出图片大小")));
    if (!within(size, m_limits.image))
        return refuse(page_problem(k, m_pages_in_file, too_big(size)));
    if (size.width() > most.width() || size.height() > most.height())
        over.reader.setScaledSize(size.scaled(most, Qt::KeepAspectRatio));
    QImage image;
    if (!over.reader.read(&image) || image.isNull())
        return refuse(page_problem(
            k, m_pages_in_file, QStringLiteral("图片已损坏：%1").arg(over.reader.errorString())));
    return image;
}

QString ScanDocument::text_layer(int k) const {
    if (!ok() || m_kind != Kind::Pdf || k < 0 || k >= m_pages)
        return {};
    const std::unique_ptr<Poppler::Page> page = m_pdf->document->page(k);
    return page ? page->text(QRectF()).trimmed() : QString();
}

DecodedScan ScanDocument::page_for_recognition(int k) const {
    DecodedScan scan;
    if (!ok()) {
        scan.fail(problem());
        return scan;
    }
    if (m_kind == Kind::Picture)
        return decode_scan(m_bytes, m_limits.image);
    if (m_kind == Kind::Pdf) {
        // Drawn at the engine's resolution, or as fine as the pixel limit lets a large page be.
        QSizeF points;
        if (const std::unique_ptr<Poppler::Page> page = m_pdf->document->page(k))
            points = page->pageSizeF();
        double dpi = RECOGNITION_DPI;
        const double pixels = points.width() * points.height() * (dpi / 72) * (dpi / 72);
        if (pixels > double(m_limits.image.max_pixels))
            dpi *= std::sqrt(double(m_limits.image.max_pixels) / pixels);
        const QSize most((points * (dpi / 72)).toSize());
        QString problem;
        const QImage image = page_image(k, most.isEmpty() ? QSize(1, 1) : most, &problem);
        if (image.isNull()) {
            scan.fail(problem);
            return scan;
        }
        scan.image = image.convertToFormat(QImage::Format_Grayscale8);
        scan.dpi = int(std::lround(std::clamp(dpi, MIN_DRAW_DPI, MAX_DRAW_DPI)));
        return scan;
    }
    QString problem;
    const int side = m_limits.image.max_side;
    const QImage image = page_image(k, QSize(side, side), &problem);
    if (image.isNull()) {
        scan.fail(problem);
        return scan;
    }
    const double dpi = image.dotsPerMeterX() * 0.0254;
    if (dpi >= 70 && dpi <= 1200)
        scan.dpi = int(std::lround(dpi));
    scan.image = image.convertToFormat(QImage::Format_Grayscale8);
    return scan;
}

} // namespace korvane
