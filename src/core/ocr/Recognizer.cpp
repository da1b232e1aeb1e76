#include "core/ocr/Recognizer.h"

#include "core/ocr/PagePreparation.h"

#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <leptonica/allheaders.h>

#include <QRegularExpression>

#include <dlfcn.h>

#include <algorithm>
#include <vector>

namespace korvane {

// Two models, each with a page's work of its own. Tesseract's "chi_sim+eng" reads every word
// with both and keeps the likelier reading: twice the time, and a Chinese word in
// parentheses ("（全文）") is taken for English ("(SN)"). The Chinese model reads the page,
// Latin letters and digits included; a line of Latin text (where its reading of ligatures
// and whole words is weak) is read again by the English model and the surer reading kept.
struct Recognizer::Engine {
    tesseract::TessBaseAPI chinese;
    tesseract::TessBaseAPI latin;
    bool loaded = false;
};

Recognizer::Recognizer()
    : m_engine(std::make_unique<Engine>()) {}

Recognizer::~Recognizer() {
    if (m_engine->loaded) {
        m_engine->chinese.End();
        m_engine->latin.End();
    }
}

Outcome Recognizer::load() {
    if (m_engine->loaded)
        return {};
    // The data of Debian's packages, where the library looks by default.
    if (m_engine->chinese.Init(nullptr, "chi_sim", tesseract::OEM_LSTM_ONLY) != 0 ||
        m_engine->latin.Init(nullptr, "eng", tesseract::OEM_LSTM_ONLY) != 0)
        return Outcome::failure(QStringLiteral("文字识别的语言数据（简体中文、英文）没有装好"));
    for (tesseract::TessBaseAPI* api : {&m_engine->chinese, &m_engine->latin}) {
        // A page's text, not a debug file beside the program.
        api->SetVariable("debug_file", "/dev/null");
    }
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

namespace {

bool is_han(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) ||
           (u >= 0xF900 && u <= 0xFAFF);
}

// The nearest character before (step -1) or after (step 1) position i on its line, blanks
// passed over; a null character at either end of the line.
QChar neighbour(const QString& text, qsizetype i, int step) {
    for (i += step; i >= 0 && i < text.size(); i += step) {
        if (text[i] == QLatin1Char('\n'))
            break;
        if (text[i] != QLatin1Char(' '))
            return text[i];
    }
    return {};
}

// The engine reads a Chinese text's full-width punctuation as the Latin marks that look the
// same: "（全文）" comes back as "(全文)", "各部门：" as "各部门:". In Chinese text, as on the
// page, they are the full-width marks again (a search for "（全文）" finds it), while Latin
// text, numbers and times ("10:30") keep theirs. An opening "《" or "〈" that a ")" closes
// on the same line, with no "》" or "〉" between, was a "（".
QString chinese_punctuation(QString text) {
    static const QString latin = QStringLiteral(",:;?!");
    static const QString wide = QStringLiteral("，：；？！");
    qsizetype open_at = -1; // a "(" or "《" that may be a "（", waiting for its ")"
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('\n')) {
            open_at = -1;
        } else if (const qsizetype k = latin.indexOf(c); k >= 0) {
            if (is_han(neighbour(text, i, -1)))
                text[i] = wide[k];
        } else if (c == QLatin1Char('(') || c == QChar(0xFF08)) {
            if (is_han(neighbour(text, i, 1))) {
                text[i] = QChar(0xFF08);
                open_at = i;
            }
        } else if (c == QChar(0x300A) || c == QChar(0x3008)) { // 《 〈
            open_at = i;
        } else if (c == QChar(0x300B) || c == QChar(0x3009)) { // 》 〉
            open_at = -1;
        } else if (c == QLatin1Char(')') || c == QChar(0xFF09)) {
            if (open_at >= 0 || is_han(neighbour(text, i, -1))) {
                text[i] = QChar(0xFF09);
                if (open_at >= 0)
                    text[open_at] = QChar(0xFF08);
            }
            open_at = -1;
        }
    }
    return text;
}

// Two of the Chinese model's misreadings in dates and document numbers: the digit 1 of a
// serif face read as "]" ("2027年]月", "]5号"), and the hexagonal brackets of a document
// number's year (市政办发〔2026〕15号) read as any bracket. A "]" that closes no bracket and
// is followed by digits and 年, 月, 日, 号 or 条 is a 1; a year in brackets between a Chinese
// character and a number with 号 is in 〔〕 again, as official documents print it.
QString numbers_and_dates(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    static const QRegularExpression counted(QStringLiteral("^\\d*[年月日号条]"));
    static const QRegularExpression number(QStringLiteral(
        "(\\p{Han})\\s*[\\(（\\[【〔]\\s*((?:19|20)\\d\\d)\\s*[\\)）\\]】〕]\\s*(\\d{1,4})\\s*号"));
    for (QString& line : lines) {
        int open = 0;
        for (qsizetype i = 0; i < line.size(); ++i) {
            const QChar c = line[i];
            if (c == QLatin1Char('[') || c == QChar(0x3010) || c == QChar(0x3014)) {
                ++open;
            } else if (c == QLatin1Char(']') || c == QChar(0x3011) || c == QChar(0x3015)) {
                if (open > 0)
                    --open;
                else if (c == QLatin1Char(']') && counted.match(line.mid(i + 1, 6)).hasMatch())
                    line[i] = QLatin1Char('1');
            }
        }
        line.replace(number, QStringLiteral("\\1〔\\2〕\\3号"));
    }
    return lines.join(QLatin1Char('\n'));
}

struct ReadLine {
    QString text;
    float confidence = 0;
    int left = 0, top = 0, right = 0, bottom = 0;
    bool paragraph = false; // the first line of a paragraph
};

// The lines Tesseract read, in its reading order, each with where it stands.
std::vector<ReadLine> read_lines(tesseract::TessBaseAPI& api) {
    std::vector<ReadLine> lines;
    std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
    if (!it)
        return lines;
    do {
        if (it->Empty(tesseract::RIL_TEXTLINE))
            continue;
        ReadLine line;
        line.paragraph = it->IsAtBeginningOf(tesseract::RIL_PARA);
        std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
        line.text = QString::fromUtf8(text ? text.get() : "").trimmed();
        line.confidence = it->Confidence(tesseract::RIL_TEXTLINE);
        it->BoundingBox(tesseract::RIL_TEXTLINE, &line.left, &line.top, &line.right, &line.bottom);
        if (!line.text.isEmpty())
            lines.push_back(std::move(line));
    } while (it->Next(tesseract::RIL_TEXTLINE));
    return lines;
}

struct Reading {
    QString text;
    float confidence = -1;
};

// What api reads as one line: the image it was given, or the rectangle of it.
Reading read_one_line(tesseract::TessBaseAPI& api, tesseract::ETEXT_DESC& monitor) {
    Reading reading;
    if (api.Recognize(&monitor) != 0)
        return reading;
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    reading.text = QString::fromUtf8(text ? text.get() : "").trimmed();
    reading.confidence = float(api.MeanTextConf());
    return reading;
}

// A line of Latin text: letters, and no more than a stray Chinese character among them.
bool mostly_latin(const QString& text) {
    int letters = 0;
    int han = 0;
    for (const QChar c : text) {
        if ((c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
            (c >= QLatin1Char('a') && c <= QLatin1Char('z')))
            ++letters;
        else if (is_han(c))
            ++han;
    }
    return letters >= 4 && han * 8 <= letters;
}

// Below this mean confidence a line of large type is taken for a picture (a seal, a logo)
// and left out.
constexpr float LARGE_LINE_CONFIDENCE = 30;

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
    const PreparedPage prepared = prepare_page(grey, dpi);
    tesseract::TessBaseAPI& chinese = m_engine->chinese;
    tesseract::TessBaseAPI& latin = m_engine->latin;
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &stop_asked;
    monitor.cancel_this = const_cast<std::atomic<bool>*>(stop);
    auto end = [&] {
        chinese.Clear();
        latin.Clear();
    };
    auto stopped = [&] {
        end();
        page.stopped = true;
        page.fail(QStringLiteral("已停止"));
        return page;
    };
    auto asked_to_stop = [&] { return stop && stop->load(); };

    if (!prepared.body) {
        page.fail(QStringLiteral("文字识别失败"));
        return page;
    }
    const int width = pixGetWidth(prepared.body.get());
    const int height = pixGetHeight(prepared.body.get());
    std::vector<ReadLine> lines;
    {
        // The page as Tesseract lays it out, without its large type.
        chinese.SetPageSegMode(tesseract::PSM_AUTO);
        chinese.SetImage(prepared.body.get());
        chinese.SetSourceResolution(prepared.dpi);
        const int failed = chinese.Recognize(&monitor);
        if (asked_to_stop())
            return stopped();
        if (failed != 0) {
            end();
            page.fail(QStringLiteral("文字识别失败"));
            return page;
        }
        lines = read_lines(chinese);
        // Lines of Latin text again, by the English model.
        bool latin_set = false;
        for (ReadLine& line : lines) {
            if (!mostly_latin(line.text))
                continue;
            if (asked_to_stop())
                return stopped();
            if (!latin_set) {
                latin.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
                latin.SetImage(prepared.body.get());
                latin.SetSourceResolution(prepared.dpi);
                latin_set = true;
            }
            const int pad = (line.bottom - line.top) / 4;
            const int left = std::max(0, line.left - pad);
            const int top = std::max(0, line.top - pad);
            latin.SetRectangle(left, top, std::min(width, line.right + pad) - left,
                               std::min(height, line.bottom + pad) - top);
            const Reading reading = read_one_line(latin, monitor);
            if (!reading.text.isEmpty() && reading.confidence > line.confidence)
                line.text = reading.text;
        }
    }
    // Each line of large type on its own, as one line, at the size read with the most
    // confidence; it goes before the first line read below it.
    chinese.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    latin.SetPageSegMode(tesseract::PSM_SINGLE_LINE);
    for (const PreparedPage::Line& large : prepared.large_lines) {
        Reading best;
        for (tesseract::TessBaseAPI* api : {&chinese, &latin}) {
            if (api == &latin && !mostly_latin(best.text))
                break;
            for (const PixPtr& size : large.sizes) {
                if (asked_to_stop())
                    return stopped();
                api->SetImage(size.get());
                api->SetSourceResolution(pixGetXRes(size.get()));
                const Reading reading = read_one_line(*api, monitor);
                if (!reading.text.isEmpty() && reading.confidence > best.confidence)
                    best = reading;
            }
        }
        if (best.text.isEmpty() || best.confidence < LARGE_LINE_CONFIDENCE)
            continue;
        const auto below = std::find_if(lines.begin(), lines.end(), [&](const ReadLine& line) {
            return line.top >= (large.top + large.bottom) / 2;
        });
        if (below != lines.end())
            below->paragraph = true;
        ReadLine heading;
        heading.text = best.text;
        heading.top = large.top;
        heading.paragraph = true;
        lines.insert(below, heading);
    }
    if (asked_to_stop())
        return stopped();
    end();
    QString text;
    for (const ReadLine& line : lines) {
        if (line.paragraph && !text.isEmpty())
            text += QLatin1Char('\n');
        text += line.text + QLatin1Char('\n');
    }
    page.text = tidy_recognised_text(text);
    return page;
}

QString tidy_recognised_text(const QString& read) {
    const QString text = numbers_and_dates(chinese_punctuation(read));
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
