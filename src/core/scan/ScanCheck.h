#pragma once

#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QImage>

namespace korvane {

// What a scan may be before it is decoded for recognition. An A4 page at 600 dpi
// (4961 x 7016) passes; 8000 x 8000 does not.
struct ScanLimits {
    qint64 max_file_bytes = 64ll * 1024 * 1024;
    int max_side = 12000;
    qint64 max_pixels = 40ll * 1000 * 1000;
    int allocation_limit_mb = 200; // what the image reader may allocate for one picture
};

// A scan decoded to 8-bit grey for recognition, or why it cannot be read: not an image, too
// big, or damaged. Everything that can be told from the file's header and its length is
// checked before any pixel is decoded, so a decompression bomb costs no memory.
// Of a multi-page TIFF (from a scanner's feeder) up to MAX_SCAN_PAGES pages are decoded.
constexpr int MAX_SCAN_PAGES = 20;
struct DecodedScan : Outcome {
    QImage image;          // Format_Grayscale8; of a file of several pages, the first
    QList<QImage> more;    // the pages after the first that were decoded, likewise
    int dpi = 300;         // as the file says; 300 when it says nothing sensible
    int pages_in_file = 1; // a multi-page TIFF has more
};
DecodedScan decode_scan(const QByteArray& bytes, const ScanLimits& limits = {});

} // namespace korvane
