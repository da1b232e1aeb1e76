#pragma once

#include <QString>

namespace korvane::bench {

// The recognition set (OcrPageSet) read by the program's recognizer and by the `tesseract`
// command with its defaults, page by page in the same run.
struct OcrQuality {
    bool ok = false;
    QString problem; // why there are no figures
    int pages = 0;
    double program_cer = 0; // edit distance over printed characters, blanks ignored
    double command_cer = 0;
    double program_seconds = 0; // per page; the program's one loading of its data included
    double command_seconds = 0;
    int headings = 0;
    int program_headings_lost = 0;
    int command_headings_lost = 0;
    QString lost; // the headings the program lost, and where
};

// quick: one small page instead of the set (the test suite's run). keep: when not empty, the
// pages and both texts of each are written there.
OcrQuality measure_ocr_quality(bool quick, const QString& keep);

} // namespace korvane::bench
