#include "core/scan/TiffPages.h"

#include <tiffio.h>

#include <cmath>
#include <cstring>

namespace korvane {

namespace {

// libtiff writes through these calls into a growing byte array, so no page of a scan ever
// reaches a file of its own on the disk.
struct Sink {
    QByteArray bytes;
    qint64 at = 0;
};

tsize_t sink_read(thandle_t handle, tdata_t data, tsize_t size) {
    Sink& sink = *static_cast<Sink*>(handle);
    const qint64 n = std::max<qint64>(0, std::min<qint64>(size, sink.bytes.size() - sink.at));
    std::memcpy(data, sink.bytes.constData() + sink.at, size_t(n));
    sink.at += n;
    return tsize_t(n);
}

tsize_t sink_write(thandle_t handle, tdata_t data, tsize_t size) {
    Sink& sink = *static_cast<Sink*>(handle);
    if (sink.at + size > sink.bytes.size())
        sink.bytes.resize(sink.at + size);
    std::memcpy(sink.bytes.data() + sink.at, data, size_t(size));
    sink.at += size;
    return size;
}

toff_t sink_seek(thandle_t handle, toff_t offset, int whence) {
    Sink& sink = *static_cast<Sink*>(handle);
    qint64 to = qint64(offset);
    if (whence == SEEK_CUR)
        to += sink.at;
    else if (whence == SEEK_END)
        to += sink.bytes.size();
    if (to < 0)
        return toff_t(-1);
    sink.at = to;
    return toff_t(to);
}

int sink_close(thandle_t) {
    return 0;
}

toff_t sink_size(thandle_t handle) {
    return toff_t(static_cast<Sink*>(handle)->bytes.size());
}

int no_map(thandle_t, tdata_t*, toff_t*) {
    return 0;
}

void no_unmap(thandle_t, tdata_t, toff_t) {}

bool write_page(TIFF* tiff, const QImage& page, int number, int count, int jpeg_quality) {
    const bool mono =
        page.format() == QImage::Format_Mono || page.format() == QImage::Format_MonoLSB;
    const bool grey = !mono && page.isGrayscale();
    QImage image;
    if (mono) {
        // Group 4 takes 0 as white (MINISWHITE): the page's colour table decides which of
        // its two indices is white.
        image = page.convertToFormat(QImage::Format_Mono);
        if (qGray(image.color(0)) < qGray(image.color(1)))
            image.invertPixels();
    } else {
        image = page.convertToFormat(grey ? QImage::Format_Grayscale8 : QImage::Format_RGB888);
    }
    const double dpm = page.dotsPerMeterX() > 0 ? page.dotsPerMeterX() : 300 / 0.0254;
    TIFFSetField(tiff, TIFFTAG_IMAGEWIDTH, uint32_t(image.width()));
    TIFFSetField(tiff, TIFFTAG_IMAGELENGTH, uint32_t(image.height()));
    TIFFSetField(tiff, TIFFTAG_SAMPLESPERPIXEL, uint16_t(mono || grey ? 1 : 3));
    TIFFSetField(tiff, TIFFTAG_BITSPERSAMPLE, uint16_t(mono ? 1 : 8));
    TIFFSetField(tiff, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tiff, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT);
    TIFFSetField(tiff, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
    TIFFSetField(tiff, TIFFTAG_XRESOLUTION, float(std::lround(dpm * 0.0254)));
    TIFFSetField(tiff, TIFFTAG_YRESOLUTION, float(std::lround(dpm * 0.0254)));
    TIFFSetField(tiff, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
    TIFFSetField(tiff, TIFFTAG_PAGENUMBER, uint16_t(number), uint16_t(count));
    if (mono) {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(image.height()));
    } else {
        TIFFSetField(tiff, TIFFTAG_PHOTOMETRIC, grey ? PHOTOMETRIC_MINISBLACK : PHOTOMETRIC_RGB);
        TIFFSetField(tiff, TIFFTAG_COMPRESSION, COMPRESSION_JPEG);
        TIFFSetField(tiff, TIFFTAG_JPEGQUALITY, jpeg_quality);
        // Strips of whole JPEG blocks.
        TIFFSetField(tiff, TIFFTAG_ROWSPERSTRIP, uint32_t(64));
    }
    for (int y = 0; y < image.height(); ++y) {
        if (TIFFWriteScanline(tiff, const_cast<uchar*>(image.constScanLine(y)), uint32_t(y), 0) < 0)
            return false;
    }
    return TIFFWriteDirectory(tiff) == 1;
}

} // namespace

TiffFile write_tiff_pages(const QList<QImage>& pages, int jpeg_quality) {
    TiffFile file;
    if (pages.isEmpty()) {
        file.fail(QStringLiteral("没有可存入的页面"));
        return file;
    }
    Sink sink;
    TIFFSetWarningHandler(nullptr);
    TIFF* tiff = TIFFClientOpen("scan", "w", &sink, sink_read, sink_write, sink_seek, sink_close,
                                sink_size, no_map, no_unmap);
    if (!tiff) {
        file.fail(QStringLiteral("无法写出TIFF文件"));
        return file;
    }
    for (int k = 0; k < pages.size(); ++k) {
        if (pages[k].isNull() || !write_page(tiff, pages[k], k, int(pages.size()), jpeg_quality)) {
            TIFFClose(tiff);
            file.fail(QStringLiteral("无法写出TIFF文件的第%1页").arg(k + 1));
            return file;
        }
    }
    TIFFClose(tiff);
    file.bytes = std::move(sink.bytes);
    return file;
}

} // namespace korvane
