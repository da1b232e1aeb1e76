#pragma once

#include <QString>

namespace korvane {

class PgConnection;

// What the main window shows beside an enlarged scan: the text recognised in it, or why
// there is none (not read yet, not readable, no text found).
QString recognised_text_to_show(const QString& register_file, qint64 record_id, int slot);
// The same for a register on the server, read through the program's connection.
QString recognised_text_to_show(PgConnection& server, const QString& alias, qint64 record_id,
                                int slot);

} // namespace korvane
