#pragma once

#include "core/platform/Outcome.h"

#include <QImage>
#include <QString>

#include <atomic>
#include <memory>

namespace korvane {

// Reads the text of a page with Tesseract (simplified Chinese and English), one page at a
// time, on the thread that calls it. The page is made ready first (PagePreparation: turned
// straight, rules out, large type read line by line at a size the engine reads well). A stop
// flag set from any thread ends a page mid-way.
class Recognizer {
public:
    Recognizer();
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    // Loads the language data; once, before the first page.
    Outcome load();

    struct Page : Outcome {
        QString text;
        bool stopped = false; // the stop flag ended it; nothing was read
    };
    // image: 8-bit grey. dpi: the page's resolution, which the layout analysis relies on.
    Page read(const QImage& image, int dpi, const std::atomic<bool>* stop = nullptr);

private:
    struct Engine;
    std::unique_ptr<Engine> m_engine;
};

// The recognised text tidied for storing and searching: Tesseract puts a blank between
// Chinese characters, which a reader of the text (or a search for a word of it) does not
// expect; blanks between Latin words stay, runs of blank lines close up. Latin punctuation
// read in Chinese text becomes the full-width mark printed there ("(全文)" is "（全文）").
QString tidy_recognised_text(const QString& text);

// Keeps Tesseract to the calling thread: OpenMP would otherwise put every core on one page.
void keep_recognition_to_one_thread();

} // namespace korvane
