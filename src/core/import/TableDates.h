#pragma once

#include <QDateTime>
#include <QString>

namespace korvane {

// The date of a spreadsheet serial number: days since the workbook's epoch, the fraction the
// time of day. In the 1900 system day 1 is 1900-01-01 and day 60 the 29 February 1900 that
// Lotus 1-2-3 counted and Excel still counts (it has no date: invalid); in the 1904 system
// day 0 is 1904-01-01. Invalid outside 1 (0 for 1904) to 9999-12-31.
QDateTime serial_to_date(double serial, bool date1904);

// A date typed as text in the forms office registers use: "2024.3.5", "2024年3月5日",
// "2024-03-05", "2024/3/5", "20240305", each optionally followed by a time ("10:30" or
// "10:30:15"), full-width digits as well, and every text the program itself shows as a date.
// Invalid for anything else, and for a day the calendar does not have.
QDateTime date_of_text(const QString& text);

// A number in a date column: an eight-digit whole number is a date typed without
// separators (20240305), any other number a serial date.
QDateTime date_of_number(double number, bool date1904);

} // namespace korvane
