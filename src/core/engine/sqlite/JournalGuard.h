#pragma once

#include "core/platform/Outcome.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace korvane {

// A rollback journal beside a database file is played back into that file when it is next
// opened. One left by a crashed write stays beside the file even when the file itself is
// then replaced, say by a copy of an older snapshot; played into that copy it would mix the
// pages of two different files. Before a pair is opened each journal is therefore checked
// against its file, and one that was not written by a transaction on this very file is
// renamed out of SQLite's way ("xdgj.zfq-journal.foreign-<time>"), never deleted.
//
// The check reads the journal as SQLite writes it. Every write of the program leaves a mark
// in each file it changes (WriteMark): the nonce of that write's journal header. A journal
// belongs to a file with a mark when it saved the mark's page and the file holds either that
// page as saved (the write had not reached it) or the journal's own nonce; a copy that only
// looks the same, or any other file, holds neither and its journal is set aside. A journal
// without the mark's page comes from a write of another program (or an earlier version):
// it is played when nothing it would put back differs from the file, otherwise judged by
// page 1. A write transaction saves page 1 (the file's header) before changing it, and once
// it writes page 1 back the header's change counter is one more than the saved one. So such
// a journal holding page 1 belongs to the file when the file's page 1 is still exactly the
// saved one, or when its counter is the saved one plus one. One without page 1 comes from a
// transaction that never wrote page 1: the file's header still gives the page count the
// journal started from. Anything else in doubt (an unfinished journal header, a file too
// short to have a header) is left to SQLite.
struct SetAsideJournal {
    QString journal; // the journal's path
    QString kept_as; // where it was moved
};

// Failed when a foreign journal could not be moved: its file must not be opened then.
struct JournalCheck : Outcome {
    QList<SetAsideJournal> set_aside;
};

// Checks the journals beside the given database files (the files of one pair).
JournalCheck set_aside_foreign_journals(const QStringList& database_files);

} // namespace korvane
