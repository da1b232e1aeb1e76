#pragma once

#include "core/platform/Outcome.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace korvane {

class RecordDatabase;

// Why the memo window cannot open: the register's current position holds no document (the
// register is empty, or no document is chosen), so there is nothing to write or read the memo
// of. Empty when a document is current.
QString memo_refusal(RecordDatabase& db);

// The stored reminder date as the reading memo window shows it, in the form the reminder box
// takes (20020101), and the caption beside it; the box is empty when no reminder is set.
struct ReminderShown {
    QString caption;
    QString date;
};
ReminderShown reminder_shown(const QDateTime& reminder);

// The stored memo as the memo window shows it: the memo is stored with Windows line ends,
// the window's boxes work with plain "\n".
QString memo_shown_text(QString stored);

// The texts one memo entry appends to the memo field: the memo with Windows line ends, a
// gap, the day it was written and a line end.
QStringList memo_entry(const QString& memo, const QDateTime& now);

// 写好了 in the memo window: appends the memo entry (when a memo was written) and sets the
// reminder date (when one was typed) of the register's current record. A reminder date that
// cannot be read stores nothing at all, so that the user can correct it and save again
// without the memo entry being stored twice; the problem is the warning to show. A write
// that fails is told the same way, and the window stays open with what was typed.
Outcome save_memo(RecordDatabase& db, const QString& memo, const QString& reminder,
                  const QDateTime& now);

} // namespace korvane
