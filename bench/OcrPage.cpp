/*
 * Times the recognizer on pages drawn in memory, so no scanned file is needed. Drawing stays
 * outside the timer, and a page that yields too little text fails the whole measurement.
 */
#include "OcrPage.h"

#include "core/ocr/Recognizer.h"

#include <QElapsedTimer>
#include <QFont>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <vector>

namespace korvane::bench {

namespace {

// A4 at 300 dpi, with 2.5 cm margins and 12-point type: about 36 lines of 32 characters.
QImage a4_page(int seed) {
    // A4 is 210 by 297 mm; at 300 dots per 25.4 mm that is 2480 by 3508 pixels.
    constexpr int WIDTH = 2480;
    constexpr int HEIGHT = 3508;
    constexpr int MARGIN = 295;
    constexpr int LINE = 75;
    QImage page(WIDTH, HEIGHT, QImage::Format_Grayscale8);
    page.fill(Qt::white);
    // 300 dpi in dots per metre: 300 / 0.0254 is about 11811.
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    QPainter painter(&page);
    QFont font(QStringLiteral("AR PL UMing CN"));
    font.setPixelSize(50);
    painter.setFont(font);
    const QString text =
        QStringLiteral("各区县人民政府，市政府各部门：为进一步加强档案管理工作，提高机关办文效率，"
                       "现就有关事项通知如下。一、各单位要明确专人负责收发文登记，做到及时准确。"
                       "二、扫描件应清晰完整，按年度归档。Please keep the originals until 2027. ");
    // Each seed starts seven characters further on, so that successive pages differ.
    int at = seed * 7;
    for (int y = MARGIN + LINE; y < HEIGHT - MARGIN; y += LINE) {
        QString line;
        // The spare 60 pixels leave room for the last 50-pixel character, which is added before
        // the width is tested again.
        while (painter.fontMetrics().horizontalAdvance(line) < WIDTH - 2 * MARGIN - 60)
            line += text[at++ % text.size()];
        painter.drawText(MARGIN, y, line);
    }
    return page;
}

} // namespace

double seconds_per_ocr_page(int pages) {
    keep_recognition_to_one_thread();
    Recognizer recognizer;
    if (!recognizer.load())
        return -1;
    std::vector<double> seconds;
    for (int i = 0; i < pages; ++i) {
        const QImage page = a4_page(i);
        QElapsedTimer timer;
        timer.start();
        const Recognizer::Page read = recognizer.read(page, 300);
        seconds.push_back(timer.nsecsElapsed() / 1e9);
        if (!read || read.text.size() < 100)
            return -1;
    }
    std::sort(seconds.begin(), seconds.end());
    // For an even count this is the upper of the two middle values.
    return seconds[seconds.size() / 2];
}

} // namespace korvane::bench
