#pragma once

#include "core/engine/pg/PgTransfer.h"
#include "core/ocr/ScanTextStore.h"
#include "core/platform/FoldedTerm.h"
#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>

namespace korvane {

class PgConnection;

// The text recognised in the scans of a register on the office's server, in its table
// "<alias>_scan_text" (PgLayout::scan_text_table): one row per scan that was read, none for
// one still to be read. The server's triggers drop a row in the transaction that stores its
// scan anew, replaces or removes it, whichever computer writes it; the row also keeps the size
// and MD5 of the bytes it was read from, which a save and the copies check.
//
// Several computers read the scans of one register. Each scan is read by one of them only:
// the one that claims it with a session-level advisory lock on the scan's key. The lock is
// held by the connection, not by a transaction or a row, so no transaction stays open while
// a page is read, and a claim goes with its connection: a program that ends, is killed or
// loses the server gives its scans back at once (the server ends the session of a client
// whose connection closed; a computer that goes off without closing it is found out by the
// keepalives the recognition's connection sets). A claim lost that way (the connection made
// again) costs no more than a scan read twice: the save stores the first text only.
namespace scan_text::server {

// Whether the server's database has a table of scan text (a layout from before it has not).
bool has_table(PgConnection& connection, const QString& alias);

// Sets the recognition's session up: keepalives from the server's side that end the session
// of a computer that went off without closing it within about a minute and a half, so that
// its claims go with it.
Outcome prepare_session(PgConnection& connection);

// The next scan that has no text yet and that no other session has claimed, now claimed by
// this connection; invalid when there is none. False (with the problem) when the server
// could not be read.
struct Claimed : Outcome {
    ScanRef ref;
};
Claimed claim_next(PgConnection& connection, const QString& alias);
// Gives a claim back (a connection lost meanwhile has given it back already).
void release(PgConnection& connection, const QString& alias, const ScanRef& ref);

bool counts(PgConnection& connection, const QString& alias, Counts& counts);
// The stored bytes of a scan; empty when it is gone. False when the server failed.
bool read_scan_bytes(PgConnection& connection, const QString& alias, const ScanRef& ref,
                     QByteArray& bytes);
// A scan's size in bytes; -1 for none (or a failed read).
qint64 scan_size(PgConnection& connection, const QString& alias, const ScanRef& ref);

// Stores what reading the scan gave, only while the scan still holds exactly the bytes that
// were read (its size and MD5; its size alone for one noted unread because of its size, with
// scan_bytes empty) and no text was stored for it meanwhile. `stored` tells whether it was.
SaveResult save(PgConnection& connection, const QString& alias, const ScanRef& ref,
                const QByteArray& scan_bytes, qint64 scan_size, Status status, const QString& text,
                const QString& note);

// The rows of record id, by slot.
struct Rows : Outcome {
    QList<Row> rows;
};
Rows rows_of(PgConnection& connection, const QString& alias, qint64 id);

// The records whose recognised text holds term, matched as bodies are (FoldedTerm): the
// server picks the texts that hold it with A-Z folded, and each is confirmed here.
struct Found : Outcome {
    QSet<qint64> ids;
};
Found find(PgConnection& connection, const QString& alias, const FoldedTerm& term);

// For copy_server_to_pair: the text of the copied scans into the new pair (table scan_text,
// its triggers), only onto a scan of the size the text was read from. The index is built
// after, on the pair in its place (index_copied_text).
Outcome copy_to_pair(PgConnection& server, const QString& alias, const PairCopied& copied);
// For replace_server_from_pair: the text the incoming pair holds for its scans onto the
// server's new records, each only onto a scan of the same size in the field of the same name.
Outcome copy_from_pair(PgConnection& server, const QString& alias, const PairCopied& copied);

} // namespace scan_text::server

} // namespace korvane
