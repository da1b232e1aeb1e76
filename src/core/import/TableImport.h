#pragma once

#include "core/import/TableCells.h"
#include "core/import/TableMapping.h"
#include "core/platform/Outcome.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <vector>

namespace korvane {

class RecordDatabase;
struct RegisterServer;

// One row of the sheet as it would become a document, before it is written.
struct PlannedRecord {
    QString sheet;
    int row = 0;            // row number in the sheet
    QList<QVariant> values; // the register's 20 fields, omitted ones invalid
    bool duplicate = false; // its 文号 is in the register already, or in an earlier row
    QList<int> cut_fields;  // fields whose text was longer than the field holds
};

// A cell as a text field takes it: numbers as written (no ".0"), dates as the program writes them.
QString table_cell_text(const TableCell& cell);

// What an import would do: the layout of each sheet taken, the documents it would add and
// every row it passes over, with the reason. Nothing is written to make it.
struct ImportPlan : Outcome {
    QString file;
    QList<SheetLayout> layouts;
    std::vector<PlannedRecord> records; // every row that holds a document, duplicates too
    int rows_read = 0;                  // rows below the heading rows that hold a value
    QStringList skipped;          // "工作表“2023年”第14行：空行（只有序号）"
    QStringList cuts;             // each text cut at its field's limit, and what went
    QStringList duplicates;       // each duplicate 文号
    QStringList unreadable_dates; // dates that could not be read (left empty)
    QStringList notes;            // from the reading, and line breaks taken out

    int duplicate_count() const;
    // How many documents the import adds, with or without the duplicates.
    int to_import(bool with_duplicates) const;
    // The whole report, as the command line prints it and the confirmation shows it.
    QString report(bool with_duplicates) const;
};

// The sheets to take: all (empty name) or the one named. Fails when the named one is not
// in the file, or when no sheet has a heading row.
struct ImportRequest {
    QString sheet;
    ColumnChoices choices; // the user's choices over the remembered ones and the headings
};

// Finds the heading rows and the columns, then turns every row below into a document:
// texts as they are (line breaks made blanks, since a field holds one line), numbers as
// written, dates in every form date_of_text and date_of_number read. A text longer than its
// field is cut at the limit and listed with what was cut off. Rows that hold nothing for
// the register (or only a 序号, as the pre-numbered rows of a form do) and rows that repeat
// the heading are passed over; a 文号 that the register (or an earlier row) already has is
// marked a duplicate.
ImportPlan plan_import(const TableRead& table, const QString& file, RecordDatabase& db,
                       const ImportRequest& request, const ColumnChoices& remembered);

// What writing the plan did.
struct ImportWritten : Outcome {
    int added = 0;
    QString kept_folder; // the snapshot of the register as it was before, when one was made
    bool cancelled = false;
};

// Tells how far the writing is (percent); false stops it, and nothing is added.
using ImportProgress = std::function<bool(int percent)>;

// Adds the plan's documents (the duplicates only with_duplicates) to the register, open and
// current in db, in one write, after keeping the register as it was as a snapshot named
// before_restore_folder_name(now), the way a restore keeps it. A failure or a cancel adds
// nothing and removes that snapshot again; the register is then as it was. On a server the
// register is the server's, written in one server transaction.
ImportWritten write_import(RecordDatabase& db, const ImportPlan& plan, bool with_duplicates,
                           const QDateTime& now, const RegisterServer* server = nullptr,
                           const ImportProgress& progress = {});

} // namespace korvane
