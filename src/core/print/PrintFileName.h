#pragma once

#include <QString>

namespace korvane {

// A document's name as the name of a file in a folder (the PDF a print dialog proposes): no
// folder separator, no character that a file system or a desktop refuses or reads as
// something else, not hidden, not empty, and short enough for any file system with ".pdf"
// after it.
QString print_file_name(const QString& document_name);

} // namespace korvane
