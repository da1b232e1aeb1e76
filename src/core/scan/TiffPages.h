#pragma once

#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QImage>
#include <QList>

namespace korvane {

// Pages written as one multi-page TIFF file (libtiff), each at its own resolution: a
// black-and-white page (QImage::Format_Mono) with CCITT group 4, the way fax and document
// scanners store text pages, grey and colour pages with JPEG inside the TIFF.
struct TiffFile : Outcome {
    QByteArray bytes;
};
TiffFile write_tiff_pages(const QList<QImage>& pages, int jpeg_quality = 85);

} // namespace korvane
