#pragma once

#include "core/engine/RegisterRecord.h"
#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"
#include "core/platform/Register.h"

#include <QString>
#include <QStringList>

namespace korvane {

class RecordDatabase;
struct RegisterServer;

// The fields of the listing extract: the full listing takes all seven, the body-text search
// the first six.
QStringList listing_field_names(bool with_body);

// Outcome of opening a store at start-up.
// For Damaged the problem names the file and says what is wrong.
struct StoreResult : Outcome {
    enum Status { Opened, CreateFailed, Damaged };
    Status status = Opened;
    static StoreResult failed(Status status, const QString& problem) {
        StoreResult result;
        result.status = status;
        result.fail(problem);
        return result;
    }
};

// Makes sure "daik.zfq" exists (created with one empty record), opens it as the current
// database and moves to its first record. With a server, the store is the server's "daik",
// made there on the first connection, so that every computer logs in with one password.
StoreResult open_password_store(RecordDatabase& db, const RegisterServer* server = nullptr);
// Opens "xdgj.zfq" as the current database, creating it on the first run and carrying an
// older layout into the present one; then hides the store files. With a server, the
// register is the server's "xdgj", made or widened there in the same way; nothing local is
// opened or made.
StoreResult open_register(RecordDatabase& db, const RegisterServer* server = nullptr);
// Makes the store files owner-only.
void hide_store_files();

} // namespace korvane
