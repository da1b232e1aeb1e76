#pragma once

#include "core/engine/RecordDatabase.h"

#include <QDateTime>
#include <QString>

#include <functional>

namespace korvane {

// Whether a reminder date is due at now: at most seven days ahead and less than three days
// back, both with the date tolerance. A date-only reminder is thus due from two days before
// today up to seven days after it. The empty date is never due.
bool reminder_due(const QDateTime& reminder, const QDateTime& now);

// One line of the opening list: document number, reminder date and record number, ended by
// "\r\n".
QString reminder_line(const QString& document_number, const QDateTime& reminder, int record_no);

// The record number a line of the opening list names, or 0 for a line that is not one of
// them (a blank line, a line of another text in the InfoBox).
int reminder_record_no(QString line);

// The line that tells the user what the reminder lines lead to, and the way back to browsing.
QString reminder_guide();

// Visits every record of the current database from the first, in record order, and hands
// the line of each due one to on_line as it is found, with the key of its document: the
// line's number is what the user reads, the key is what the line leads to, whatever
// number the document has by the time the line is chosen. Leaves the database past its end.
void scan_due_reminders(
    RecordDatabase& db, const QDateTime& now,
    const std::function<void(const QString&, const RecordDatabase::RecordKey&)>& on_line);

} // namespace korvane
