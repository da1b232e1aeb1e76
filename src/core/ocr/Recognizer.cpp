#include "core/ocr/Recognizer.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>

#include <dlfcn.h>

namespace korvane {

struct Recognizer::Engine {
    tesseract::TessBaseAPI api;
    bool loaded = false;
};

Recognizer::Recognizer()
    : m_engine(std::make_unique<Engine>()) {}

Recognizer::~Recognizer() {
    if (m_engine->loaded)
        m_engine->api.End();
}

Outcome Recognizer::load() {
    if (m_engine->loaded)
        return {};
    // The data of Debian's packages, where the library looks by default.
    if (m_engine->api.Init(nullptr, "chi_sim+eng", tesseract::OEM_LSTM_ONLY) != 0)
        return Outcome::failure(QStringLiteral("文字识别的语言数据（简体中文、英文）没有装好"));
    m_engine->api.SetPageSegMode(tesseract::PSM_AUTO);
    // A page's text, not a debug file beside the program.
    m_engine->api.SetVariable("debug_file", "/dev/null");
    m_engine->loaded = true;
    return {};
}

namespace {

bool stop_asked(void* flag, int /*words*/) {
    return flag && static_cast<const std::atomic<bool>*>(flag)->load();
}

bool is_cjk(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x3000 && u <= 0x9FFF) || (u >= 0xF900 && u <= 0xFAFF) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

} // namespace

Recognizer::Page Recognizer::read(const QImage& image, int dpi, const std::atomic<bool>* stop) {
    Page page;
    if (const Outcome loaded = load(); !loaded) {
        page.fail(loaded.problem());
        return page;
    }
    const QImage grey = image.format() == QImage::Format_Grayscale8
                            ? image
                            : image.convertToFormat(QImage::Format_Grayscale8);
    tesseract::TessBaseAPI& api = m_engine->api;
    api.SetImage(grey.constBits(), grey.width(), grey.height(), 1, int(grey.bytesPerLine()));
    api.SetSourceResolution(dpi);
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stop_asked;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(stop);
    const int failed = api.Recognize(&monitor);
    if (stop && stop->load()) {
        api.Clear();
        page.stopped = true;
        page.fail(QStringLiteral("已停止"));
        return page;
    }
    if (failed != 0) {
        api.Clear();
        page.fail(QStringLiteral("文字识别失败"));
        return page;
    }
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    api.Clear();
    page.text = tidy_recognised_text(QString::fromUtf8(text ? text.get() : ""));
    return page;
}

QString tidy_recognised_text(const QString& text) {
    QString out;
    out.reserve(text.size());
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char(' ')) {
            // A run of blanks between two Chinese characters (or between one and a Chinese
            // punctuation mark) goes.
            qsizetype j = i;
            while (j < n && text[j] == QLatin1Char(' '))
                ++j;
            if (!out.isEmpty() && j < n && is_cjk(out.back()) && is_cjk(text[j])) {
                i = j - 1;
                continue;
            }
        }
        out.append(c);
    }
    // Lines that hold nothing: one blank line stays between paragraphs.
    QStringList lines = out.split(QLatin1Char('\n'));
    QStringList kept;
    for (QString& line : lines) {
        line = line.trimmed();
        if (line.isEmpty() && (kept.isEmpty() || kept.back().isEmpty()))
            continue;
        kept.append(line);
    }
    while (!kept.isEmpty() && kept.back().isEmpty())
        kept.removeLast();
    return kept.join(QLatin1Char('\n'));
}

void keep_recognition_to_one_thread() {
    // The OpenMP runtime reads OMP_THREAD_LIMIT once, when it is loaded with the program, so
    // the thread count of this thread's parallel regions is set through its call instead,
    // found at run time: a Tesseract built without OpenMP has nothing to set.
    using SetThreads = void (*)(int);
    if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_num_threads")))
        set(1);
}

} // namespace korvane
