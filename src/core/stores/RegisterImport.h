#pragma once

#include "core/engine/pg/PgTransfer.h"
#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QString>

namespace korvane {

class RecordDatabase;
struct RegisterServer;

// 软盘导入: replaces the register by the floppy's "xdgj.zfq" and "xdgj.edt". The pair is
// first copied into the working folder under temporary names and checked to be a register
// of this program (all 20 register fields, in any order and with further fields of its own,
// or an older layout of fewer fields); only then does it take the register's place, the old
// pair kept aside until the new one is open. On success the imported register is open and
// current, its 20 fields in the present order followed by any further ones (an older layout
// carried into the present one); on any failure the old register files are untouched and the
// register open as before.
// With a server, the register is the server's: the checked pair replaces it in one server
// transaction (an import or restore from another computer at the same time waits for it, or
// it for them), a failure or a lost connection leaves it as it was, and on success db's view
// of it is read again, its first record current. `progress` hears how far the records are
// written to the server. The imported register's bin and history come with it, and one more
// entry of its history tells of the replacement: replaced_by, or "软盘导入" when empty.
struct RegisterImported : Outcome {
    // The register was replaced, even when the outcome is a failure: with a server, db's view
    // of the new register could then not be read.
    bool replaced = false;
};
RegisterImported import_register(RecordDatabase& db, const QString& floppy_folder,
                                 const RegisterServer* server = nullptr,
                                 const TransferProgress& progress = {},
                                 const QString& replaced_by = {});

// The problem with the fields of a pair taken in as the register, empty when they are a
// register's. The program opens a register of 20 fields or more as it is and carries an
// older one of fewer fields into the present layout by field name, so neither the order of
// the fields nor fields of its own beside the 20 make a pair less a register; but each
// register field it holds must be of the register's kind, an older layout holds nothing
// else, and a full one holds every register field, since the program reads them by number.
QString register_layout_problem(const FieldList& fields);

} // namespace korvane
