#include "core/ocr/PagePreparation.h"

#include <leptonica/allheaders.h>

#include <algorithm>
#include <cmath>

namespace korvane {

void PixDeleter::operator()(Pix* pix) const {
    pixDestroy(&pix);
}

namespace {

PixPtr pix_from(const QImage& grey, int dpi) {
    PixPtr pix(pixCreate(grey.width(), grey.height(), 8));
    l_uint32* data = pixGetData(pix.get());
    const int wpl = pixGetWpl(pix.get());
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* row = grey.constScanLine(y);
        l_uint32* line = data + qsizetype(y) * wpl;
        for (int x = 0; x < grey.width(); ++x)
            SET_DATA_BYTE(line, x, row[x]);
    }
    pixSetResolution(pix.get(), dpi, dpi);
    return pix;
}

// What the background normalisation leaves the paper at.
constexpr l_uint32 PAPER = 200;
// The height in pixels of body text's characters that the engine reads best, and the range
// in which it is left as it is.
constexpr int BODY_TARGET = 44;
constexpr int BODY_SMALLEST = 20;
constexpr int BODY_LARGEST = 100;
// The most lines of large type read one by one on a page.
constexpr size_t MAX_LARGE_LINES = 24;
// Leptonica's own limits for a skew worth correcting.
constexpr float MIN_SKEW_CONFIDENCE = 3.0f;
constexpr float MIN_SKEW_DEGREES = 0.1f;

// Everything clearly darker than the paper: a generous threshold, which keeps the thin
// strokes of a light face and a faint rule that a scanner blurred. It is what the page's
// layout is measured on; Tesseract thresholds the grey page itself.
PixPtr dark_marks(Pix* grey) {
    return PixPtr(pixThresholdToBinary(grey, 160));
}

// Table rules and frames: long, thin runs across or down. Character strokes are shorter or
// thicker, even in large type. Small breaks (a faint rule's) are closed first. They are taken
// out of the marks and painted over with paper on the grey page.
void remove_rules(Pix* binary, Pix* grey, int dpi) {
    const int across = std::max(40, dpi * 6 / 10);
    const int down = std::max(30, dpi * 35 / 100);
    const int thick = std::max(4, dpi / 40);
    Pix* dark = binary;
    PixPtr rules(pixCreateTemplate(dark));
    auto add = [&](int width, int height, int gap_width, int gap_height, int thick_width,
                   int thick_height) {
        PixPtr closed(pixCloseSafeBrick(nullptr, dark, gap_width, gap_height));
        PixPtr runs(pixOpenBrick(nullptr, closed.get(), width, height));
        PixPtr thick_runs(pixOpenBrick(nullptr, runs.get(), thick_width, thick_height));
        pixSubtract(runs.get(), runs.get(), thick_runs.get());
        pixOr(rules.get(), rules.get(), runs.get());
    };
    add(across, 1, 5, 1, 1, thick);
    add(1, down, 1, 5, thick, 1);
    const int spread = 2 * std::max(1, dpi / 100) + 1;
    pixDilateBrick(rules.get(), rules.get(), spread, spread);
    pixSubtract(binary, binary, rules.get());
    pixPaintThroughMask(grey, rules.get(), 0, 0, PAPER);
}

struct Rect {
    int x0, y0, x1, y1; // x1, y1 past the end
    int height() const { return y1 - y0; }
};

// The height of the body text's characters: the median of the marks of a size that letters
// and Chinese characters have (specks, dots and rules left out).
int body_height(const std::vector<Rect>& marks, int dpi) {
    std::vector<int> heights;
    for (const Rect& r : marks) {
        if (r.height() >= dpi / 30 && r.height() <= dpi && r.x1 - r.x0 <= dpi)
            heights.push_back(r.height());
    }
    if (heights.size() < 10)
        return dpi * 10 / 72;
    std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
    return heights[heights.size() / 2];
}

// Marks of large type, gathered into lines: side by side, overlapping in height.
std::vector<Rect> large_type_lines(Pix* binary, const std::vector<Rect>& marks, int body, int dpi) {
    const int least = std::max(body * 22 / 10, dpi * 38 / 100);
    const int most = dpi * 16 / 10; // taller is a picture, a seal or a frame
    std::vector<Rect> large;
    for (const Rect& r : marks) {
        const int w = r.x1 - r.x0;
        const int h = r.height();
        if (h < least || h > most || w > 3 * h)
            continue;
        BOX* box = boxCreate(r.x0, r.y0, w, h);
        l_int32 ink = 0;
        pixCountPixelsInRect(binary, box, &ink, nullptr);
        boxDestroy(&box);
        if (ink >= w * h / 25)
            large.push_back(r);
    }
    std::sort(large.begin(), large.end(), [](const Rect& a, const Rect& b) { return a.x0 < b.x0; });
    std::vector<Rect> lines;
    auto same_line = [](const Rect& line, const Rect& r) {
        const int overlap = std::min(line.y1, r.y1) - std::max(line.y0, r.y0);
        const int gap = std::max(r.x0 - line.x1, line.x0 - r.x1);
        const int h = std::max(line.height(), r.height());
        return overlap * 2 >= std::min(line.height(), r.height()) && gap <= 2 * h;
    };
    for (const Rect& r : large) {
        auto line = std::find_if(lines.begin(), lines.end(),
                                 [&](const Rect& l) { return same_line(l, r); });
        if (line == lines.end()) {
            lines.push_back(r);
            continue;
        }
        *line = {std::min(line->x0, r.x0), std::min(line->y0, r.y0), std::max(line->x1, r.x1),
                 std::max(line->y1, r.y1)};
    }
    // The smaller marks beside and between them (the parts of a character that is not one
    // mark, a punctuation mark, a short stroke) belong to the line too.
    for (Rect& line : lines) {
        const int top = line.y0 - line.height() / 5;
        const int bottom = line.y1 + line.height() / 5;
        for (bool grown = true; grown;) {
            grown = false;
            const int reach = line.height() / 2;
            for (const Rect& r : marks) {
                if (r.y0 < top || r.y1 > bottom || r.x1 < line.x0 - reach ||
                    r.x0 > line.x1 + reach || (r.x0 >= line.x0 && r.x1 <= line.x1))
                    continue;
                line = {std::min(line.x0, r.x0), std::min(line.y0, r.y0), std::max(line.x1, r.x1),
                        std::max(line.y1, r.y1)};
                grown = true;
            }
        }
    }
    // Lines that grew into each other are one.
    std::vector<Rect> merged;
    std::sort(lines.begin(), lines.end(), [](const Rect& a, const Rect& b) { return a.y0 < b.y0; });
    for (const Rect& line : lines) {
        auto overlapping = std::find_if(merged.begin(), merged.end(), [&](const Rect& m) {
            return m.x0 < line.x1 && line.x0 < m.x1 && m.y0 < line.y1 && line.y0 < m.y1;
        });
        if (overlapping == merged.end()) {
            merged.push_back(line);
            continue;
        }
        *overlapping = {std::min(overlapping->x0, line.x0), std::min(overlapping->y0, line.y0),
                        std::max(overlapping->x1, line.x1), std::max(overlapping->y1, line.y1)};
    }
    return merged;
}

// A line of large type in black on white (its own threshold: thin strokes of a light face
// are kept), at the sizes the engine is given to choose from: characters about 40 and 64
// pixels high. Large type scaled down from a scan reads well at one of them, not always at
// the same one.
std::vector<PixPtr> line_sizes(Pix* cut, int mark_height, int dpi) {
    std::vector<PixPtr> sizes;
    Pix* binary = nullptr;
    const int w = pixGetWidth(cut);
    const int h = pixGetHeight(cut);
    if (pixOtsuAdaptiveThreshold(cut, w, h, 0, 0, 0.1f, nullptr, &binary) != 0 || !binary)
        return sizes;
    PixPtr black(binary);
    PixPtr ink(pixConvert1To8(nullptr, black.get(), 255, 0));
    for (const float target : {40.0f, 64.0f}) {
        const float scale = std::min(1.0f, target / float(mark_height));
        PixPtr scaled(scale < 1.0f ? pixScaleAreaMap(ink.get(), scale, scale)
                                   : pixCopy(nullptr, ink.get()));
        if (!scaled)
            continue;
        const int border = int(target / 4);
        PixPtr framed(pixAddBorder(scaled.get(), border, 255));
        if (!framed)
            continue;
        const int line_dpi = std::max(70, int(std::lround(dpi * scale)));
        pixSetResolution(framed.get(), line_dpi, line_dpi);
        sizes.push_back(std::move(framed));
        if (scale >= 1.0f)
            break;
    }
    return sizes;
}

} // namespace

PreparedPage prepare_page(const QImage& grey_image, int dpi) {
    PreparedPage page;
    page.dpi = dpi;
    PixPtr grey = pix_from(grey_image, dpi);
    // The paper made one even tone (a scanner's light is uneven, a page may be yellowed).
    if (PixPtr even(pixBackgroundNormSimple(grey.get(), nullptr, nullptr)); even)
        grey = std::move(even);
    PixPtr binary = dark_marks(grey.get());
    if (!binary)
        return page;
    // A page turned a little on the glass: Leptonica finds the angle from the text lines.
    l_float32 angle = 0;
    l_float32 confidence = 0;
    if (pixFindSkew(binary.get(), &angle, &confidence) == 0 && confidence > MIN_SKEW_CONFIDENCE &&
        std::abs(angle) > MIN_SKEW_DEGREES) {
        PixPtr turned(pixRotate(grey.get(), angle * float(M_PI / 180), L_ROTATE_AREA_MAP,
                                L_BRING_IN_WHITE, 0, 0));
        PixPtr marks = turned ? dark_marks(turned.get()) : nullptr;
        if (marks) {
            grey = std::move(turned);
            binary = std::move(marks);
            page.skew_degrees = angle;
        }
    }
    remove_rules(binary.get(), grey.get(), dpi);

    std::vector<Rect> marks;
    if (BOXA* boxes = pixConnCompBB(binary.get(), 8)) {
        const int n = boxaGetCount(boxes);
        marks.reserve(n);
        for (int i = 0; i < n; ++i) {
            l_int32 x, y, w, h;
            boxaGetBoxGeometry(boxes, i, &x, &y, &w, &h);
            marks.push_back({x, y, x + w, y + h});
        }
        boxaDestroy(&boxes);
    }
    const int width = pixGetWidth(binary.get());
    const int height = pixGetHeight(binary.get());
    const int body = body_height(marks, dpi);
    std::vector<Rect> lines = large_type_lines(binary.get(), marks, body, dpi);
    // A photograph or a drawing can look like many lines of large type; a page holds only so
    // many, and beyond them the rest is left to the page's own reading (which is bounded).
    if (lines.size() > MAX_LARGE_LINES)
        lines.resize(MAX_LARGE_LINES);
    for (const Rect& line : lines) {
        // The line with a margin of paper, cut out of the page and painted over there.
        const int margin = line.height() / 6;
        const int x0 = std::max(0, line.x0 - 2 * margin);
        const int y0 = std::max(0, line.y0 - margin);
        const int x1 = std::min(width, line.x1 + 2 * margin);
        const int y1 = std::min(height, line.y1 + margin);
        BOX* box = boxCreate(x0, y0, x1 - x0, y1 - y0);
        PixPtr cut(pixClipRectangle(grey.get(), box, nullptr));
        pixClearInRect(binary.get(), box);
        pixSetInRectArbitrary(grey.get(), box, PAPER);
        boxDestroy(&box);
        if (cut)
            page.large_lines.push_back({line_sizes(cut.get(), line.height(), dpi), y0, y1});
    }
    // Body text far outside the sizes the engine reads best (a fine scan of small print, a
    // coarse one of large print) is scaled to them; scans of 200 to 400 dpi are read as they
    // are.
    if (body < BODY_SMALLEST || body > BODY_LARGEST) {
        const float scale = float(BODY_TARGET) / float(body);
        PixPtr scaled(scale < 1 ? pixScaleAreaMap(grey.get(), scale, scale)
                                : pixScaleGrayLI(grey.get(), scale, scale));
        if (scaled) {
            grey = std::move(scaled);
            page.dpi = std::max(70, int(std::lround(dpi * scale)));
            pixSetResolution(grey.get(), page.dpi, page.dpi);
            for (PreparedPage::Line& line : page.large_lines) {
                line.top = int(line.top * scale);
                line.bottom = int(line.bottom * scale);
            }
        }
    }
    page.body = std::move(grey);
    return page;
}

} // namespace korvane
