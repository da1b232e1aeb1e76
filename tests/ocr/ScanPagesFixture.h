#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QRegularExpression>
#include <QStringList>

#include <algorithm>
#include <vector>

namespace korvane::test {

// Scan files made at test time: lines of text printed on a white page at 300 dpi (12 point
// type, as a letter is printed) and written in a scanner's formats.
inline QImage printed_page(const QStringList& lines, int width_px = 1800) {
    constexpr int DPI = 300;
    constexpr int LINE_PX = 90; // 12 pt at 300 dpi is 50 px, with the line's leading
    QImage page(width_px, 120 + LINE_PX * int(lines.size()), QImage::Format_Grayscale8);
    page.fill(Qt::white);
    page.setDotsPerMeterX(int(DPI / 0.0254));
    page.setDotsPerMeterY(int(DPI / 0.0254));
    QPainter painter(&page);
    QFont font(QStringLiteral("AR PL UMing CN"));
    font.setPixelSize(50);
    painter.setFont(font);
    painter.setPen(Qt::black);
    for (int i = 0; i < lines.size(); ++i)
        painter.drawText(80, 60 + LINE_PX * (i + 1), lines[i]);
    painter.end();
    return page;
}

inline QByteArray image_file(const QImage& image, const char* format, int quality = 90) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    writer.write(image);
    return bytes;
}

// Characters that came back, as a share of those printed: one less the edit distance over
// the length, blanks ignored on both sides (the page's layout decides them, not the text).
inline double character_accuracy(QString printed, QString read) {
    printed.remove(QRegularExpression(QStringLiteral("\\s")));
    read.remove(QRegularExpression(QStringLiteral("\\s")));
    const qsizetype n = printed.size();
    const qsizetype m = read.size();
    std::vector<qsizetype> row(m + 1);
    for (qsizetype j = 0; j <= m; ++j)
        row[j] = j;
    for (qsizetype i = 1; i <= n; ++i) {
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= m; ++j) {
            const qsizetype above = row[j];
            row[j] = std::min(
                {row[j] + 1, row[j - 1] + 1, diagonal + (printed[i - 1] == read[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return n == 0 ? 1.0 : 1.0 - double(row[m]) / double(n);
}

} // namespace korvane::test
