#include "editor/TextImport.h"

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
    if (std::optional<QString> text = decode_strict(E::Utf8, bytes)) {
        report(TextEncoding::Utf8);
        return *text;
    }

    // The system code page is GBK: bytes that read as GB18030 are taken as such unless the
    // detector finds UTF-16 or UTF-32 without a byte-order mark. Short GBK texts are often
    // taken by the detector for some single-byte code page.
    const QByteArray charset = detect_charset(bytes);
    const bool wide = is_wide_unicode(charset);
    if (!wide && (is_gb_family(charset) || decode_iconv("GB18030", bytes, true))) {
        report(TextEncoding::Gb18030);
        return decode_iconv("GB18030", bytes, false).value_or(QString());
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
