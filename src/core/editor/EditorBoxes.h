#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

#include <span>

namespace korvane {

// One of the editor's twelve boxes and the register field it shows and stores.
struct EditorBox {
    enum Kind { Text, Date };
    const char* box;     // the box's object name in the editor's design
    const char* caption; // the object name of the label that names the box
    int field;           // register field number (reg::)
    Kind kind;
    // Consecutive documents often share the received/sent date and the custody, so an add
    // leaves those; a search that finds nothing leaves the received/sent date and the
    // archive code.
    bool kept_after_add;
    bool kept_after_search_miss;
};

// The editor's boxes in the order the user fills them. Every list of the editor's boxes
// (limits, loading, storing, emptying) is taken from here.
std::span<const EditorBox> editor_boxes();

// The longest text a text box takes, in code-page bytes: the limit of its register field.
int box_byte_limit(const EditorBox& box);

// The editor's word on a text box's limit while the user types in it: how much room is left
// when little is, and that the box is full when it is, since a box that is full takes no
// more characters and says nothing itself. Empty while there is room enough. The caption is
// the label that names the box.
QString box_room_hint(const QString& caption, const QString& text, int limit);

// What the user sees in the editor: the boxes' texts (dates as typed) and the captions of
// the boxes, both by register field.
struct EditorForm {
    QHash<int, QString> texts;
    QHash<int, QString> captions;

    QString text(int field) const { return texts.value(field); }
};

// The object names of the boxes an add empties, and those a search that found nothing
// empties.
QStringList boxes_emptied_after_add();
QStringList boxes_emptied_after_search_miss();

// The first date box whose text cannot be read (the empty text can: it stores no date), or
// nullptr. A date the program cannot read would be stored as no date; the user is asked to
// correct it instead.
const EditorBox* first_unreadable_date(const EditorForm& form);

// The warning for a date that cannot be read in the box of that caption.
QString unreadable_date_message(const QString& caption);

} // namespace korvane
