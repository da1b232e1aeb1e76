#include "core/scan/ScanCheck.h"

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

// A TIFF file's chain of image directories, one a page, by where each lies and where its
// link to the next lies. Empty when the file is no TIFF.
struct TiffPage {
    quint32 directory = 0;
    quint32 link = 0;
};

quint32 tiff_number(const QByteArray& bytes, bool little, qint64 at, int size) {
    if (at < 0 || at + size > bytes.size())
        return 0;
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = (value << 8) | quint8(bytes[at + (little ? size - 1 - i : i)]);
    return value;
}

QList<TiffPage> tiff_pages(const QByteArray& bytes) {
    QList<TiffPage> pages;
    if (bytes.size() < 8 || (!bytes.startsWith("II") && !bytes.startsWith("MM")))
        return pages;
    const bool little = bytes.startsWith("II");
    QSet<quint32> seen;
    for (quint32 directory = tiff_number(bytes, little, 4, 4);
         directory != 0 && !seen.contains(directory) && directory + 2 <= quint32(bytes.size());) {
        seen.insert(directory);
        const quint32 entries = tiff_number(bytes, little, directory, 2);
        const quint32 link = directory + 2 + 12 * entries;
        pages.append({directory, link});
        directory = tiff_number(bytes, little, link, 4);
    }
    return pages;
}

// The file as a TIFF of that one page: its header points at the page's directory, whose link
// ends the chain. Every offset in a TIFF counts from the file's start, so nothing else moves.
QByteArray tiff_single_page(const QByteArray& bytes, const TiffPage& page) {
    QByteArray one = bytes;
    const bool little = bytes.startsWith("II");
    auto put = [&](quint32 at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            one[at + (little ? i : 3 - i)] = char((value >> (8 * i)) & 0xff);
    };
    put(4, page.directory);
    if (page.link + 4 <= quint32(one.size()))
        put(page.link, 0);
    return one;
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
    // The further pages of a multi-page TIFF (from a scanner's feeder), each decoded as a file
    // of its own with the same checks; together no more than four pages' worth of pixels.
    const QList<TiffPage> pages =
        format == "tiff" || format == "tif" ? tiff_pages(bytes) : QList<TiffPage>();
    scan.pages_in_file = std::max<int>(1, int(pages.size()));
    qint64 pixels = qint64(size.width()) * size.height();
    for (int page = 1; page < std::min<int>(int(pages.size()), MAX_SCAN_PAGES); ++page) {
        DecodedScan next = decode_scan(tiff_single_page(bytes, pages[page]), limits);
        if (!next)
            break;
        pixels += qint64(next.image.width()) * next.image.height();
        if (pixels > limits.max_pixels * 4)
            break;
        scan.more.append(std::move(next.image));
    }
    return scan;
}

} // namespace korvane
