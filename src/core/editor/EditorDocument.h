#pragma once

#include "core/editor/EditorBoxes.h"
#include "core/engine/RecordDatabase.h"
#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <array>

namespace korvane {

// A document as the editor holds it for a modify or a delete: the key it was read under (the
// record's id and the version read) and what the boxes show of it. A read that fails is a
// failure, never a document of empty fields: nothing could then be written back from it.
struct EditorDocument : Outcome {
    RecordDatabase::RecordKey key;
    QHash<int, QString> texts; // the boxes' texts by register field, dates as the boxes show them
    QByteArray body;
    std::array<QByteArray, 5> scans;
};

// Reads the register's current record for the editor.
EditorDocument read_editor_document(RecordDatabase& db);

// The document someone else has stored since key was read, as it stands now: the order is
// read again (on the server), the document found by its id.
EditorDocument read_stored_version(RecordDatabase& db, const RecordDatabase::RecordKey& key);

// What the user has in the editor when confirming: the boxes, the body and the scans.
struct EditorContent {
    EditorForm form;
    QByteArray body;
    std::array<QByteArray, 5> scans;
};

// What 确认修改 and 确认删除 came to.
struct EditorWrite {
    enum Result {
        Stored,  // written
        Changed, // refused: someone else stored another version first (in `stored`)
        Removed, // refused: someone else deleted the document
        Failed,  // not written, for the reason in message
    };
    Result result = Failed;
    QString message;
    EditorDocument stored; // Changed: the version stored now, read again
};

// Writes what the editor holds over the version `seen` of its document, and only over that
// one: a document someone else changed or deleted meanwhile is left as it is.
EditorWrite modify_editor_document(RecordDatabase& db, const RecordDatabase::RecordKey& seen,
                                   const EditorContent& content);
// Deletes the version `seen` of the document, and nothing else.
EditorWrite delete_editor_document(RecordDatabase& db, const RecordDatabase::RecordKey& seen);

// One item in which the user's content and the version stored by someone else differ.
struct ConflictLine {
    int field = 0;              // register field
    QString caption;            // as the editor names it
    QString mine;               // as the user has it
    QString theirs;             // as it is stored now
    bool changed_by_me = false; // the user changed it since the document was read
};
// The items that differ between the user's content and `stored`, in the editor's order, the
// body and the scans last. `loaded` is what the user started from.
QList<ConflictLine> conflict_lines(const EditorDocument& loaded, const EditorContent& mine,
                                   const EditorDocument& stored);

// The user's content carried over onto the version `stored`: what the user changed since
// `loaded` stays as the user has it, everything else becomes what is stored now.
EditorContent merged_content(const EditorDocument& loaded, const EditorContent& mine,
                             const EditorDocument& stored);

} // namespace korvane
