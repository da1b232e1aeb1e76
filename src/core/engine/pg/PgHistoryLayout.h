#pragma once

#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QString>

namespace korvane {

class PgConnection;

// The recycle bin and the history of a record database on the server (PgHistoryLayout.cpp):
// "<alias>_history" (one row per change: when, computer, user, role, kind, record id, 文号,
// 标题, bin entry, note, the changed fields as JSON), "<alias>_bin" (a deleted record's row,
// its short fields as JSON) and "<alias>_bin_large" (its large values), with the triggers
// that fill them.
struct PgHistory {
    static QByteArray history_table(const QString& alias);
    static QByteArray bin_table(const QString& alias);
    static QByteArray bin_large_table(const QString& alias);
    // The SQL of the time an entry names (the session's local wall-clock time as stored text)
    // and of who: computer, user, role.
    static QByteArray now_sql();
    static QByteArray actor_sql();

    // Makes the tables and the triggers (inside the layout's transaction).
    static Outcome add(PgConnection& connection, const QString& alias, const FieldList& fields);
    // Makes the triggers again for the present field list (after the fields were widened).
    static Outcome create_triggers(PgConnection& connection, const QString& alias,
                                   const FieldList& fields);
    struct Present : Outcome {
        bool yes = false;
    };
    static Present present(PgConnection& connection, const QString& alias);

private:
    static Outcome create_tables(PgConnection& connection, const QString& alias);
};

} // namespace korvane
