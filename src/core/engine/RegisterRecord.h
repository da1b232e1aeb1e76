#pragma once

#include "core/platform/Register.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>

namespace korvane {

class RecordDatabase;

// The document register's record as the rules read it, whichever window shows or prints it.

// The current register record's scan in slot 1 to 5, empty when it has none. Most records
// have none, and asking first spares reading the next stored scan whole.
QByteArray read_scan(RecordDatabase& db, int slot);

// One value of the record display: the register field it shows and the caption prefix of
// its label.
struct DisplayedField {
    int field_no;
    QString prefix;
};

// The eleven displayed fields, in display order (labels and InfoBox lines alike).
const std::array<DisplayedField, 11>& displayed_fields();

// What the main window shows of the database's current record.
struct RecordDisplay {
    QStringList values;      // the eleven values in display order, dates through value_text
    QByteArray body;         // field 9
    QByteArray scan;         // field 10, the first scan
    bool more_scans = false; // any of the scans 2 to 5 present
};

RecordDisplay read_record_display(RecordDatabase& db);

// Whether the current record holds any of the scans 2 to 5.
bool has_more_scans(RecordDatabase& db);

} // namespace korvane
