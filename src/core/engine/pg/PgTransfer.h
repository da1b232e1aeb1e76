#pragma once

#include "core/platform/Outcome.h"

#include <QHash>
#include <QList>
#include <QString>

#include <functional>

namespace korvane {

class PgConnection;
class SqlConnection;

// How far a long copy is, in percent, called as it goes on (and with 100 at the end).
using TransferProgress = std::function<void(int percent)>;

// What a copy between the server and a local pair carries beyond the records (the text
// recognised in the scans, which a library above the engine keeps beside them), run inside
// the copy's own transactions, on the server and on the pair, after the records: it sees the
// state of the register that the records came from, and a failure undoes the whole copy.
struct PairCopied {
    SqlConnection& pair; // "edt" attached
    // The pair's record id -> the server's; empty when they are the same (a copy to a pair).
    QHash<qint64, qint64> server_id;
    // For each server field (from 1), the pair's field of the same name; 0 for none.
    QList<int> pair_field;
};
using CopyAlong =
    std::function<Outcome(PgConnection& server, const QString& alias, const PairCopied& copied)>;

// Copies between a record database on the server and a local pair, for the snapshots, the
// floppy export and import, and the restore of a server register.

// Writes a new local pair `file` (replacing one of that name) with every record of the
// server's database `alias`, marks and all, as one consistent read of the server saw them
// while others went on writing. Built beside the target and moved into place when complete,
// flushed to the disk first when asked. `progress`, when given, hears how far the values are
// read.
Outcome copy_server_to_pair(PgConnection& connection, const QString& alias, const QString& file,
                            bool flush = true, const TransferProgress& progress = {},
                            const CopyAlong& along = {});

// What a local pair copied from the server's database `alias` will take on the disk, as the
// server can tell without reading the values: the size of its tables with their indexes and
// long values (pg_total_relation_size), and never less than the bytes of the values
// themselves, which the server may keep compressed while a pair keeps them as they are.
struct ServerSize : Outcome {
    qint64 bytes = 0;
};
ServerSize server_database_size(PgConnection& connection, const QString& alias);

// Replaces every record of the server's database `alias` by the records of the local pair
// `file`, in their order, values carried by field name. One transaction: other computers
// see the old register or the new one, never a mix; other imports, restores and purges wait
// for it; a failure leaves the old register as it was. `progress`, when given, hears how
// many of the records are written.
Outcome replace_server_from_pair(PgConnection& connection, const QString& alias,
                                 const QString& file, const TransferProgress& progress = {},
                                 const CopyAlong& along = {});

} // namespace korvane
