#include "core/ocr/ScanCheck.h"

#include <QBuffer>
#include <QImageReader>
#include <QSet>

#include <algorithm>
#include <cmath>

namespace korvane {

namespace {

quint32 little_endian(const QByteArray& bytes, int at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.constData()) + at;
    return quint32(b[0]) | (quint32(b[1]) << 8) | (quint32(b[2]) << 16) | (quint32(b[3]) << 24);
}

// Whether a file of a format whose end is marked carries that end: a scan cut short decodes
// to half a picture in some readers, with no more than a warning.
bool complete(const QByteArray& format, const QByteArray& bytes) {
    if (format == "jpeg" || format == "jpg") {
        // The end-of-image marker, possibly followed by a little padding.
        const qsizetype tail = qMax<qsizetype>(0, bytes.size() - 1024);
        return bytes.lastIndexOf(QByteArrayLiteral("\xFF\xD9")) >= tail;
    }
    if (format == "png")
        return bytes.lastIndexOf(QByteArrayLiteral("IEND")) >= bytes.size() - 12;
    if (format == "gif")
        return bytes.endsWith('\x3B');
    if (format == "bmp")
        return bytes.size() >= 14 && little_endian(bytes, 2) <= quint32(bytes.size());
    return true; // TIFF's reader refuses a missing strip itself
}

// The number of pages (image directories) of a TIFF file, read from its own chain of
// directories; 1 when it cannot tell.
int tiff_pages(const QByteArray& bytes) {
    if (bytes.size() < 8 || (!bytes.startsWith("II") && !bytes.startsWith("MM")))
        return 1;
    const bool little = bytes.startsWith("II");
    auto number = [&](qint64 at, int size) -> quint32 {
        if (at < 0 || at + size > bytes.size())
            return 0;
        quint32 value = 0;
        for (int i = 0; i < size; ++i) {
            const quint32 byte = quint8(bytes[at + (little ? size - 1 - i : i)]);
            value = (value << 8) | byte;
        }
        return value;
    };
    int pages = 0;
    QSet<quint32> seen;
    for (quint32 directory = number(4, 4);
         directory != 0 && !seen.contains(directory) && directory + 2 <= quint32(bytes.size());) {
        seen.insert(directory);
        ++pages;
        const quint32 entries = number(directory, 2);
        directory = number(qint64(directory) + 2 + 12 * qint64(entries), 4);
    }
    return std::max(pages, 1);
}

DecodedScan refused(const QString& reason) {
    DecodedScan scan;
    scan.fail(reason);
    return scan;
}

} // namespace

DecodedScan decode_scan(const QByteArray& bytes, const ScanLimits& limits) {
    if (bytes.size() > limits.max_file_bytes)
        return refused(QStringLiteral("文件太大（%1 MB）").arg(bytes.size() / (1024 * 1024)));
    QByteArray data = bytes; // shares the bytes; the buffer only reads them
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    reader.setAllocationLimit(limits.allocation_limit_mb);
    const QByteArray format = reader.format().toLower();
    static const QList<QByteArray> known = {"tiff", "tif", "jpeg", "jpg", "png", "bmp", "gif"};
    if (format.isEmpty() || !known.contains(format) || !reader.canRead())
        return refused(QStringLiteral("不是图片文件"));
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return refused(QStringLiteral("图片已损坏：读不出图片大小"));
    if (size.width() > limits.max_side || size.height() > limits.max_side ||
        qint64(size.width()) * size.height() > limits.max_pixels)
        return refused(
            QStringLiteral("图片太大（%1×%2像素）").arg(size.width()).arg(size.height()));
    // A picture whose decoded form the reader may not allocate is valid but too large (a
    // 16-bit colour page takes eight bytes a pixel), not damaged.
    const QImage::Format decoded = reader.imageFormat();
    const qint64 bits =
        decoded == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(decoded).bitsPerPixel();
    const qint64 needed_mb = qint64(size.width()) * size.height() * bits / 8 / (1024 * 1024);
    if (needed_mb >= limits.allocation_limit_mb)
        return refused(QStringLiteral("图片太大（%1×%2像素，解码要%3 MB内存）")
                           .arg(size.width())
                           .arg(size.height())
                           .arg(needed_mb));
    if (!complete(format, bytes))
        return refused(QStringLiteral("图片已损坏：文件不完整"));
    QImage image;
    if (!reader.read(&image) || image.isNull())
        return refused(QStringLiteral("图片已损坏：%1").arg(reader.errorString()));
    DecodedScan scan;
    const double dpi = image.dotsPerMeterX() * 0.0254;
    if (dpi >= 70 && dpi <= 1200)
        scan.dpi = int(std::lround(dpi));
    scan.image = image.convertToFormat(QImage::Format_Grayscale8);
    if (format == "tiff" || format == "tif")
        scan.pages_in_file = tiff_pages(bytes);
    return scan;
}

} // namespace korvane
