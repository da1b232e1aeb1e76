#pragma once

#include "core/editor/EditorBoxes.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QVariant>

#include <array>

namespace korvane {

class RecordDatabase;

// The 20 register values, in field order, that add and modify write: texts as they stand,
// the two dates read with date_from_text, the body bytes and the five scans unchanged. The
// memo notes (11) and the reminder date (16) are left out, so a new record has them empty
// and a modified one keeps them.
QList<QVariant> editor_record_values(const EditorForm& form, const QByteArray& body,
                                     const std::array<QByteArray, 5>& scans);

// The body and the scans as the editor's body box and scan boxes show them.
struct ShownAttachments {
    QString body;                    // the body box's text
    bool body_changed = false;       // typed into or taken in since the box was filled
    std::array<QByteArray, 5> scans; // the picture of each scan box, as bytes
};

// What the body box and the scan boxes show when the editor opens in that mode, and the body
// bytes behind the body box: the current record's body and scans to modify or delete it,
// nothing to add or search. Nothing taken in during an earlier opening, in another mode or
// for another document is carried over: what the boxes show is all that a confirm stores.
struct OpeningAttachments {
    QByteArray loaded_body;
    ShownAttachments shown;
};
OpeningAttachments attachments_on_opening(RecordDatabase& db, int mode);

// The body bytes and scans that 确认添加 and 确认修改 store: what the boxes show, in every
// mode, a body typed into the box as well as one taken in from a file. A body the user left
// as it was filled is written back byte for byte (the box cannot show every stored byte).
struct StoredAttachments {
    QByteArray body;
    std::array<QByteArray, 5> scans;
};
StoredAttachments attachments_to_store(const ShownAttachments& shown,
                                       const QByteArray& loaded_body);

// What 确认添加 comes to, for the editor to show.
struct AddOutcome {
    enum Notice { NoNotice, Error, Warning };
    bool stored = false;
    Notice notice = NoNotice;
    QString message;                  // the message box's text when there is a notice
    QString hint;                     // the editor's hint line afterwards
    QString focus_box;                // the object name of the box that takes the focus
    QStringList boxes_to_empty;       // object names
    bool attachments_emptied = false; // the body box and the scan boxes are emptied too
};

// Adds the document the editor's boxes describe, with the body and scans they show, to the
// current register. It needs a number and a title; an unreadable date stores
// nothing and leaves every box as it is, and so does a failed write, so that the user can
// try again without typing it all anew.
AddOutcome add_from_editor(RecordDatabase& db, const EditorForm& form,
                           const StoredAttachments& attachments);

// The editor's word that an add stored the document: its number and its sequence number.
QString stored_line(const QString& number, int record_no);

// The bytes stored for a body text the user changed, as UTF-8: with Windows line ends when
// the body loaded into the editor had them, so that a body kept in that form stays in it.
QByteArray edited_body_bytes(QString text, const QByteArray& loaded);

// The stored body bytes as text. A trailing zero byte, which older registers may hold, is
// not part of the text.
QString body_text_from_bytes(QByteArray bytes);

} // namespace korvane
