#pragma once

#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QString>

namespace korvane {

class PgConnection;

// A record database kept on the office's PostgreSQL server: the same shape as a local pair,
// in tables named after its alias. "<alias>_fields" lists the fields; "<alias>_records" holds
// one row per record (id, position drawn from "<alias>_records_pos", delete mark, a version that
// every write raises, the short fields as text in the local encoding); "<alias>_f<no>" holds one
// large field (bytes or memo) by record id; "<alias>_changes" holds one number that every write
// transaction of the program raises, so that a computer can tell in one read whether anybody
// changed the register since it last looked. The bodies' table (the large field named
// kIndexedFieldName) carries a GIN index over the grams of each body (body_grams()), which the
// server keeps in step with every write, whichever program makes it. A database with the
// register's scan fields also has "<alias>_scan_text": the text recognised in each scan (see
// scan_text_table). Table "korvane_databases"
// names the databases of the program, so that a database holding anything else is recognised and
// left alone.
struct PgLayout {
    // Bumped when the tables change in a way an older copy of the program cannot live with
    // (it refuses a greater one); an older server layout is brought up to date.
    // 2: the change counter.
    static constexpr int kFormatVersion = 2;
    // The steps since, each of which an older copy lives with (korvane_databases.layout_step):
    // 3, the recycle bin and the history; 4, the bodies' gram index; 5, the recognised text of
    // the scans.
    static constexpr int kLayoutStep = 5;

    static QByteArray fields_table(const QString& alias);
    static QByteArray records_table(const QString& alias);
    static QByteArray changes_table(const QString& alias);
    static QByteArray large_table(const QString& alias, int field_no);
    static QByteArray short_column(int field_no);
    // The text recognised in the scans, one row per scan that was read (id, slot 1 to 5,
    // status, text, note, the size and MD5 of the bytes it was read from, and the text with
    // A-Z folded that the search reads). Triggers made with it drop a scan's row in the
    // transaction that stores the scan anew, replaces or removes it (a purge, a replacement
    // of the register), whichever program writes it.
    static QByteArray scan_text_table(const QString& alias);

    // The grams of a body as the server's index holds them, in SQL over the large table's
    // column v: a text array of every character and every pair of adjacent characters, A-Z
    // folded to a-z (BodyGrams' grams; keys that hold a blank or a control character are there
    // too, and are never asked for). A body that is not UTF-8 (or holds a NUL) has the one key
    // of unsure_grams() instead: it is a candidate for every question, its text read to
    // answer. A query names the same expression, so that the index serves it.
    static QByteArray body_grams();
    static QByteArray unsure_grams(); // an SQL text[] of that one key
};

// Makes sure the server holds database `alias` with at least the given fields, in one
// transaction that other computers wait for: created when the server's database is empty or
// already the program's own, widened to the given fields when it has fewer (as a local
// register is upgraded), left as it is otherwise. A server database that holds tables of
// something else is refused with a message and nothing is created in it.
Outcome prepare_server_database(PgConnection& connection, const QString& alias,
                                const FieldList& layout);

// The fields of database `alias` on the server, in order; empty when it has none.
struct ServerFields : Outcome {
    FieldList fields;
};
ServerFields server_fields(PgConnection& connection, const QString& alias);

} // namespace korvane
