#pragma once

#include <QByteArray>
#include <QString>

namespace korvane {

// The largest files the editor takes in: a body text and a scanned page.
constexpr qint64 BODY_FILE_LIMIT = 5 * 1024 * 1024;
constexpr qint64 SCAN_FILE_LIMIT = 20 * 1024 * 1024;

// A whole file read as bytes, or why it could not be.
struct FileBytes {
    enum Status { Ok, Unreadable, TooLarge };
    Status status = Ok;
    QByteArray bytes;
    bool ok() const { return status == Ok; }
};

// Reads the whole file unless it cannot be opened or holds more than max_bytes.
FileBytes read_whole_file(const QString& path, qint64 max_bytes);

// The encodings a text file is told apart by.
enum class TextEncoding { Utf8, Utf16LE, Utf16BE, Gb18030, Other };

// Decodes the bytes of a text file: a byte-order mark decides first (UTF-8, UTF-16 LE/BE);
// UTF-16 without one is told by its zero bytes; bytes that are valid UTF-8 and read as a
// written text are UTF-8; then clean GB18030 (the superset of GBK and GB2312) or Chinese
// UTF-16 without zero bytes, whichever reads as the more common characters; then any other
// valid UTF-8; anything else is what the detector names, and GB18030 when it names nothing
// usable.
QString decode_text_file(const QByteArray& bytes, TextEncoding* detected = nullptr);

} // namespace korvane
