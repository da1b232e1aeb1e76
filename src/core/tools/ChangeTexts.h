#pragma once

#include "core/engine/RecordHistory.h"
#include "core/platform/ChangeRecords.h"

#include <QString>
#include <QStringList>

namespace korvane {

// How the recycle bin and the history windows tell their entries: one rule per text, so that
// both windows (and their tests) say the same thing the same way.

// A document as the messages name it, in quotes: its number and title, whichever it has.
QString document_name(const QString& number, const QString& title);
// "修改", "删除", ... for the action column.
QString change_kind_text(ChangeKind kind);
// The user, with the computer in brackets (and the database role on a server): "li（办公室-1）".
QString actor_text(const ChangeActor& actor);
// The computer alone, with the server's role when there is one.
QString computer_text(const ChangeActor& actor);

// A register field by the caption the record view and the editor give it ("文件名称",
// "正文", "影印2"); a field of no caption by its stored name.
QString item_caption(int field_no, const QString& field_name);
// One changed item as its three cells: the item's name, what it was and what it became.
// Bodies and scans are told by size and the start of their digest, never by content.
struct ChangeCells {
    QString item;
    QString old_text;
    QString new_text;
};
ChangeCells change_cells(const FieldChange& change);
// The items an entry has to show: its changed fields; for an entry without fields (a delete,
// a restore, a replacement) one line that says what happened.
QList<ChangeCells> entry_cells(const HistoryEntry& entry);

// Whether "恢复此版本" can put back the short fields as they stood after this entry: only an
// entry that left a version of the document behind (an add, a modify, a version put back).
bool version_can_be_put_back(const HistoryEntry& entry);
// The question asked before a version is put back.
QString put_back_question(const HistoryEntry& entry);

// What the bin's window says once a document is back: its number now, and where it went.
QString restored_note(const BinEntry& entry, const BinRestore& restored);
// The question when a document of the same 文号 stands in the register again.
QString number_exists_question(const BinEntry& entry, const BinRestore& refused);
// The confirmation before a document is removed for good.
QString remove_for_good_question(const BinEntry& entry);

} // namespace korvane
