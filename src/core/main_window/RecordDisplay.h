#pragma once

#include "core/engine/RegisterRecord.h"

#include <QString>
#include <QStringList>

namespace korvane {

// What the display step does once it has gone to the selected record.
enum class DisplayStep {
    ShowRecord,   // a record with a title: all of it is shown
    KeepPrevious, // a record without a title: only the InfoBox is emptied
    ClearView,    // no record selected (an empty register, the last record deleted): nothing
                  // of a document that is not selected stays on screen
};
DisplayStep display_step(bool record_selected, const QString& title);

// The line above the record view that names the document's sequence number: "第:", the
// number, "号  按序号找" and the list to choose by number. With no document shown (an empty
// register, none chosen, a search's hit list) no number stands there, and the line reads
// "按序号找" before the list rather than a number of no document or a gap.
struct SequenceLine {
    bool number_shown = false; // "第:" and the number
    QString number;
    QString list_caption;
};
SequenceLine sequence_line(int shown_record_no); // 0: no document shown

// The InfoBox text of the values: one empty line, then the values with two empty lines
// between consecutive ones and no line break after the last.
QString info_box_text(const QStringList& values);

// The line of that text (counted from 0) on which each value begins.
QList<int> info_box_value_lines(const QStringList& values);

} // namespace korvane
