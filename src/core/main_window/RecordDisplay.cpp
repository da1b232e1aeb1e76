#include "core/main_window/RecordDisplay.h"

#include "core/engine/RecordDatabase.h"
#include "core/platform/Values.h"

namespace korvane {

DisplayStep display_step(bool record_selected, const QString& title) {
    if (!record_selected)
        return DisplayStep::ClearView;
    return title.isEmpty() ? DisplayStep::KeepPrevious : DisplayStep::ShowRecord;
}

SequenceLine sequence_line(int shown_record_no) {
    if (shown_record_no < 1)
        return {false, QString(), QStringLiteral("按序号找")};
    return {true, QString::number(shown_record_no), QStringLiteral("号  按序号找")};
}

// Of the three line breaks between values, the first ends the value's line and the others make the
// two empty lines. info_box_value_lines counts on exactly this.
QString info_box_text(const QStringList& values) {
    return QStringLiteral("\r\n") + values.join(QStringLiteral("\r\n\r\n\r\n"));
}

QList<int> info_box_value_lines(const QStringList& values) {
    QList<int> lines;
    int line = 1; // after the empty first line
    for (const QString& value : values) {
        lines.append(line);
        // A value's own line breaks ("\r\n", a lone "\r" or "\n") give it more lines.
        QString breaks = value;
        breaks.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        line += int(breaks.count(QLatin1Char('\n')) + breaks.count(QLatin1Char('\r'))) + 1 + 2;
    }
    return lines;
}

} // namespace korvane
