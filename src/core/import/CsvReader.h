#pragma once

#include "core/import/TableCells.h"

#include <QByteArray>

namespace korvane {

// Reads a CSV file as one sheet of texts. The encoding is told the way a body text's is
// (UTF-8 with or without its mark, GBK/GB18030, UTF-16); a file whose lines are in two
// encodings (UTF-8 lines added to a GBK file, say) is read line by line, each in its own,
// and a note names the lines read differently. Fields are separated by commas, or by tabs or
// semicolons when the file uses those; quoted fields may hold separators, quotes ("") and
// line breaks. Bytes that are no text at all (a picture, a PDF) are refused.
TableRead read_csv(const QString& path, const TableLimits& limits = {});
TableRead parse_csv_bytes(const QByteArray& bytes, const QString& path, const TableLimits& limits);

} // namespace korvane
