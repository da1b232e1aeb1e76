#pragma once

#include <QByteArray>
#include <QString>

namespace korvane {

// Turns the bytes of a plain text file into text: valid UTF-8 (with or without a byte-order
// mark) is read as UTF-8, anything else as GB18030, which covers GBK and GB2312.
QString decode_text_file(const QByteArray& bytes);

// The description shown by 软件说明: the file "说明.txt" in the program's folder, written there
// from delivered_text when it is missing or empty (so the user can read or edit it), then read
// back.
// When the file can be neither written nor read, the delivered text itself.
QString read_description(const QString& file_path, const QByteArray& delivered_text);

} // namespace korvane
