#pragma once

#include <QImage>

#include <memory>
#include <vector>

struct Pix;

namespace korvane {

// A Leptonica image, destroyed with it.
struct PixDeleter {
    void operator()(Pix* pix) const;
};
using PixPtr = std::unique_ptr<Pix, PixDeleter>;

// A page made ready for Tesseract with Leptonica. Tesseract reads body text well at a scan's
// usual sizes, but its layout analysis takes very large type (a 48-point heading on a short
// page) for a picture or for noise, and table rules for letters. So the page is deskewed,
// its background evened out and binarised; rules are taken out; and the lines of large type
// are cut out of the page, each to be read on its own at a size the engine reads well.
struct PreparedPage {
    PixPtr body; // 8-bit grey: the page without its rules and its large type
    int dpi = 300;
    double skew_degrees = 0; // how far the page was turned back
    struct Line {
        std::vector<PixPtr> sizes; // 8-bit: the line in black on white, at a few sizes
        int top = 0;               // where it stood on the body image
        int bottom = 0;
    };
    std::vector<Line> large_lines; // top to bottom
};

// grey: 8-bit grey (Format_Grayscale8). dpi: the scan's resolution.
PreparedPage prepare_page(const QImage& grey, int dpi);

} // namespace korvane
