#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace korvane::bench {

// A page of the recognition set: printed at test time with known text, then spoilt as a
// scanner spoils a page (turned a little, blurred, grainy, saved as JPEG).
struct SetPage {
    QString name;
    int dpi = 300;
    QStringList lines;    // what was printed, line by line, in reading order
    QStringList headings; // the lines printed large
    QByteArray jpeg;      // the scan as a file
};

// The whole set (full) or one small page (quick, for the test suite's run).
std::vector<SetPage> recognition_set(bool quick);

// Edit distance between two texts, blanks ignored on both sides (the page's layout decides
// them, not the text).
qsizetype text_distance(QString printed, QString read);

// Whether a line is in a text: some stretch of it is within a quarter of the line's length in
// edits of the line (blanks ignored).
bool line_found(QString line, QString text);

} // namespace korvane::bench
