#include "core/print/PrintFileName.h"

namespace korvane {

namespace {

// File names hold at most 255 bytes; room is left for ".pdf" and a "(2)" a program may add.
constexpr qsizetype MOST_BYTES = 200;

bool refused(QChar c) {
    // The separators of every system the file may travel to, and the characters that
    // Windows refuses, which a copy onto a USB stick meets.
    static const QString forbidden = QStringLiteral("/\\:*?\"<>|");
    return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
           forbidden.contains(c);
}

} // namespace

QString print_file_name(const QString& document_name) {
    QString name;
    for (const QChar c : document_name)
        name.append(refused(c) ? QLatin1Char('_') : c);
    name = name.simplified();
    // A leading dot hides the file; a leading dash reads as an option to a command.
    while (!name.isEmpty() &&
           (name.front() == QLatin1Char('.') || name.front() == QLatin1Char('-')))
        name.remove(0, 1);
    while (!name.isEmpty() && name.back() == QLatin1Char('.'))
        name.chop(1);
    while (name.toUtf8().size() > MOST_BYTES) {
        name.chop(1);
        if (!name.isEmpty() && name.back().isHighSurrogate())
            name.chop(1);
    }
    name = name.trimmed();
    return name.isEmpty() ? QStringLiteral("Korvane") : name;
}

} // namespace korvane
