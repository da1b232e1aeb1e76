#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>

namespace korvane {

// Comparisons against date intervals allow for this much rounding.
constexpr double kDateTolerance = 0.0000001;

// The general conversion of a value to text: integers in decimal, texts as they are,
// date-times in one fixed form that date_from_text reads back, the empty date-time as "".
QString value_text(const QVariant& value);
QString value_text(const QDateTime& value);
QString value_text(qint64 value);

// The date part of a date-time, usable as a folder name ("2002年01月01日").
QString date_text(const QDateTime& value);

// Reads the eight-digit form (20020101) and every form value_text makes. The empty or
// blank text gives the empty date-time; an unreadable text gives the empty date-time too,
// and date_text_readable tells the two apart.
QDateTime date_from_text(const QString& text);
// True for the empty text and for every text date_from_text reads.
bool date_text_readable(const QString& text);

// first minus second in days (fractional). The empty date-time is earlier than any date.
double date_interval_days(const QDateTime& first, const QDateTime& second);
// first minus second in calendar months (the day of the month does not count).
double date_interval_months(const QDateTime& first, const QDateTime& second);

// Length in bytes of the system code page: one for ASCII, two for any other character.
int codepage_length(const QString& text);
// The longest prefix of text whose code-page length is at most max_bytes, never splitting
// a character.
QString codepage_truncate(const QString& text, int max_bytes);

} // namespace korvane
