#include "core/editor/TextImport.h"

#include <QFile>
#include <QStringDecoder>

#include <uchardet/uchardet.h>

#include <cerrno>
#include <iconv.h>
#include <memory>
#include <optional>

namespace korvane {

namespace {

bool starts_with(const QByteArray& bytes, std::initializer_list<unsigned char> mark) {
    if (bytes.size() < qsizetype(mark.size()))
        return false;
    qsizetype i = 0;
    for (unsigned char b : mark)
        if (static_cast<unsigned char>(bytes.at(i++)) != b)
            return false;
    return true;
}

std::optional<QString> decode_strict(QStringConverter::Encoding encoding, QByteArrayView bytes) {
    QStringDecoder decoder(encoding, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Converts with iconv; with strict set, any invalid or incomplete sequence fails the whole
// conversion, otherwise each bad byte becomes U+FFFD.
std::optional<QString> decode_iconv(const char* charset, const QByteArray& bytes, bool strict) {
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == iconv_t(-1))
        return std::nullopt;
    std::unique_ptr<void, int (*)(iconv_t)> guard(cd, iconv_close);

    QByteArray out;
    QByteArray chunk(4096, Qt::Uninitialized);
    char* in = const_cast<char*>(bytes.constData());
    size_t in_left = size_t(bytes.size());
    while (in_left > 0) {
        char* dst = chunk.data();
        size_t dst_left = size_t(chunk.size());
        const size_t rc = iconv(cd, &in, &in_left, &dst, &dst_left);
        out.append(chunk.constData(), chunk.size() - qsizetype(dst_left));
        if (rc != size_t(-1) || errno == E2BIG)
            continue;
        if (strict)
            return std::nullopt;
        out.append("\xEF\xBF\xBD"); // U+FFFD for the byte that does not convert
        ++in;
        --in_left;
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    return QString::fromUtf8(out);
}

// The charset the detector names for the bytes, upper-cased; empty when it names none.
QByteArray detect_charset(const QByteArray& bytes) {
    std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector)
        return {};
    if (uchardet_handle_data(detector.get(), bytes.constData(), size_t(bytes.size())) != 0)
        return {};
    uchardet_data_end(detector.get());
    return QByteArray(uchardet_get_charset(detector.get())).toUpper();
}

bool is_gb_family(const QByteArray& charset) {
    return charset.isEmpty() || charset == "ASCII" || charset.startsWith("GB") ||
           charset == "HZ-GB-2312" || charset == "EUC-CN";
}

bool is_wide_unicode(const QByteArray& charset) {
    return charset.startsWith("UTF-16") || charset.startsWith("UTF-32");
}

// Control characters that no text file holds; tabs, line and page breaks are text.
bool is_stray_control(char16_t c) {
    if (c < 0x20)
        return c != u'\t' && c != u'\n' && c != u'\v' && c != u'\f' && c != u'\r';
    return c >= 0x7F && c <= 0x9F;
}

bool is_private_use(char16_t c) {
    return c >= 0xE000 && c <= 0xF8FF;
}

// Characters that Chinese office texts are made of: ASCII, CJK ideographs and the
// punctuation and full-width forms written between them.
bool is_common_character(char16_t c) {
    return (c >= 0x20 && c < 0x7F) || c == u'\t' || c == u'\n' || c == u'\r' ||
           (c >= 0x2000 && c <= 0x206F) || (c >= 0x3000 && c <= 0x303F) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xFF00 && c <= 0xFFEF);
}

bool is_cjk(char16_t c) {
    return (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// No stray control, private-use character or lone surrogate: what a real text decodes to.
bool free_of_noise(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (is_stray_control(c.unicode()) || is_private_use(c.unicode()))
            return false;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        else if (c.isSurrogate())
            return false;
    }
    return true;
}

// The share of the text's characters that are common in Chinese office texts.
double common_share(const QString& text) {
    if (text.isEmpty())
        return 0;
    qsizetype common = 0;
    for (QChar c : text)
        common += is_common_character(c.unicode()) ? 1 : 0;
    return double(common) / double(text.size());
}

// common_share of bytes that decode as GB18030, counted on the bytes: a character of GB2312,
// the set everyday Chinese is written in, counts whole; one of the GBK extension (rare and
// traditional ideographs, where Chinese UTF-16 read as GBK lands) counts half; a four-byte
// character not at all.
double gb_common_share(const QByteArray& bytes) {
    double common = 0;
    qsizetype characters = 0;
    for (qsizetype i = 0; i < bytes.size(); ++characters) {
        const uchar lead = uchar(bytes.at(i));
        const uchar trail = i + 1 < bytes.size() ? uchar(bytes.at(i + 1)) : 0;
        if (lead < 0x80) {
            common += is_common_character(lead) ? 1 : 0;
            ++i;
        } else if (trail >= 0x30 && trail <= 0x39) {
            i += 4;
        } else {
            common += lead >= 0xA1 && trail >= 0xA1 ? 1 : 0.5;
            i += 2;
        }
    }
    return characters == 0 ? 0 : common / double(characters);
}

// Whether valid UTF-8 reads as a text someone wrote. Short GBK texts are often valid UTF-8
// too ("通知" is CD A8 D6 AA, two combining marks), but then they decode to a combining mark
// with nothing to combine with, or to letters of two alphabets run together.
bool plausible_utf8(const QString& text) {
    QChar previous;
    for (QChar c : text) {
        if (is_stray_control(c.unicode()))
            return false;
        const bool mark = c.isMark();
        if (mark && !previous.isLetter() && !previous.isMark())
            return false;
        const auto script = [](QChar ch) {
            return ch.unicode() >= 0x80 && ch.unicode() < 0x800 ? ch.script()
                                                                : QChar::Script_Common;
        };
        const QChar::Script here = script(c);
        const QChar::Script before = script(previous);
        if ((c.isLetter() || mark) && here != QChar::Script_Common &&
            here != QChar::Script_Inherited && before != QChar::Script_Common &&
            before != QChar::Script_Inherited && here != before)
            return false;
        previous = c;
    }
    return true;
}

struct WideCandidate {
    TextEncoding encoding;
    QString text;
};

QStringConverter::Encoding converter_of(TextEncoding wide) {
    return wide == TextEncoding::Utf16LE ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
}

// UTF-16 without a byte-order mark, told by its zero bytes: in text that is mostly ASCII
// every other byte is zero, the high byte of each code unit. No other text file holds
// zero bytes.
std::optional<WideCandidate> wide_by_zero_bytes(const QByteArray& bytes) {
    if (bytes.size() < 2 || bytes.size() % 2 != 0)
        return std::nullopt;
    const qsizetype units = bytes.size() / 2;
    qsizetype zero_first = 0, zero_second = 0;
    for (qsizetype i = 0; i < units; ++i) {
        zero_first += bytes.at(2 * i) == '\0' ? 1 : 0;
        zero_second += bytes.at(2 * i + 1) == '\0' ? 1 : 0;
    }
    std::optional<TextEncoding> wide;
    if (zero_second * 4 >= units && zero_first * 8 <= zero_second)
        wide = TextEncoding::Utf16LE;
    else if (zero_first * 4 >= units && zero_second * 8 <= zero_first)
        wide = TextEncoding::Utf16BE;
    if (!wide)
        return std::nullopt;
    std::optional<QString> text = decode_strict(converter_of(*wide), bytes);
    if (!text || !free_of_noise(*text))
        return std::nullopt;
    return WideCandidate{*wide, *text};
}

// UTF-16 without a byte-order mark and without zero bytes: Chinese text, where the bytes of
// each ideograph decode to an ideograph again only in the right byte order. Taken when the
// whole text decodes cleanly and is mostly CJK characters.
std::optional<WideCandidate> wide_chinese(const QByteArray& bytes) {
    if (bytes.isEmpty() || bytes.size() % 2 != 0)
        return std::nullopt;
    // ASCII read as UTF-16 gives ideographs too, and so does a Western text with a letter or
    // two beyond ASCII. Chinese text has a byte of 0x80 or more in most of its code units,
    // or else control bytes that no single-byte text holds.
    qsizetype high_units = 0;
    bool control_bytes = false;
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        const uchar low = uchar(bytes.at(i)), high = uchar(bytes.at(i + 1));
        high_units += (low | high) >= 0x80 ? 1 : 0;
        control_bytes = control_bytes || (low < 0x20 && is_stray_control(low)) ||
                        (high < 0x20 && is_stray_control(high));
    }
    if (high_units * 4 < bytes.size() / 2 && !control_bytes)
        return std::nullopt;
    std::optional<WideCandidate> best;
    double best_share = 0;
    for (TextEncoding wide : {TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
        std::optional<QString> text = decode_strict(converter_of(wide), bytes);
        if (!text || !free_of_noise(*text))
            continue;
        qsizetype cjk = 0;
        for (QChar c : *text)
            cjk += is_cjk(c.unicode()) ? 1 : 0;
        const double share = common_share(*text);
        if (cjk * 2 >= text->size() && share >= 0.9 && share > best_share) {
            best = WideCandidate{wide, *text};
            best_share = share;
        }
    }
    return best;
}

} // namespace

FileBytes read_whole_file(const QString& path, qint64 max_bytes) {
    FileBytes result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.status = FileBytes::Unreadable;
        return result;
    }
    if (file.size() > max_bytes) {
        result.status = FileBytes::TooLarge;
        return result;
    }
    // Read one byte past the limit so a file that grows while it is read is still refused.
    result.bytes = file.read(max_bytes + 1);
    if (file.error() != QFileDevice::NoError)
        result.status = FileBytes::Unreadable;
    else if (result.bytes.size() > max_bytes)
        result.status = FileBytes::TooLarge;
    if (!result.ok())
        result.bytes.clear();
    return result;
}

QString decode_text_file(const QByteArray& bytes, TextEncoding* detected) {
    auto report = [detected](TextEncoding encoding) {
        if (detected)
            *detected = encoding;
    };
    using E = QStringConverter::Encoding;

    if (starts_with(bytes, {0xEF, 0xBB, 0xBF})) {
        report(TextEncoding::Utf8);
        return QStringDecoder(E::Utf8).decode(QByteArrayView(bytes).sliced(3));
    }
    if (starts_with(bytes, {0xFF, 0xFE})) {
        report(TextEncoding::Utf16LE);
        return QStringDecoder(E::Utf16LE).decode(QByteArrayView(bytes).sliced(2));
    }
    if (starts_with(bytes, {0xFE, 0xFF})) {
        report(TextEncoding::Utf16BE);
        return QStringDecoder(E::Utf16BE).decode(QByteArrayView(bytes).sliced(2));
    }
    if (std::optional<WideCandidate> wide = wide_by_zero_bytes(bytes)) {
        report(wide->encoding);
        return wide->text;
    }
    const std::optional<QString> utf8 = decode_strict(E::Utf8, bytes);
    if (utf8 && plausible_utf8(*utf8)) {
        report(TextEncoding::Utf8);
        return *utf8;
    }

    // The system code page is GBK. Bytes that decode as GB18030 to a clean text are taken as
    // such, unless they read better still as Chinese UTF-16: GBK read as UTF-16 gives Hangul,
    // Yi and private-use characters, Chinese UTF-16 read as GBK gives control characters
    // and rare ideographs.
    std::optional<QString> gb = decode_iconv("GB18030", bytes, true);
    const bool gb_clean = gb && free_of_noise(*gb);
    if (std::optional<WideCandidate> wide = wide_chinese(bytes)) {
        if (!gb_clean || common_share(wide->text) > gb_common_share(bytes)) {
            report(wide->encoding);
            return wide->text;
        }
    }
    if (gb_clean) {
        report(TextEncoding::Gb18030);
        return *gb;
    }
    if (utf8) {
        report(TextEncoding::Utf8);
        return *utf8;
    }

    // Short GBK texts are often taken by the detector for some single-byte code page, so
    // bytes that decode as GB18030 at all are taken as such unless it finds UTF-16 or UTF-32.
    const QByteArray charset = detect_charset(bytes);
    const bool wide = is_wide_unicode(charset);
    if (!wide && (is_gb_family(charset) || gb)) {
        report(TextEncoding::Gb18030);
        return gb ? *gb : decode_iconv("GB18030", bytes, false).value_or(QString());
    }
    if (std::optional<QString> text = decode_iconv(charset.constData(), bytes, true)) {
        report(charset == "UTF-16LE"   ? TextEncoding::Utf16LE
               : charset == "UTF-16BE" ? TextEncoding::Utf16BE
                                       : TextEncoding::Other);
        return *text;
    }
    report(TextEncoding::Gb18030);
    return decode_iconv("GB18030", bytes, false).value_or(QString());
}

} // namespace korvane
