#pragma once

#include "core/engine/sqlite/SqlStatement.h"
#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QString>

namespace korvane {

// Marks both files of a pair as made by this program (SQLite's application_id).
constexpr int32_t kPairApplicationId = 0x4B565231;
// The file format this program writes and reads; a larger number is a newer program's.
constexpr int32_t kPairFormatVersion = 1;

// The two files of a database pair and its alias.
struct PairPaths {
    QString zfq;   // absolute
    QString edt;   // absolute
    QString alias; // file name without folder and extension
    QString zfq_name() const;
    QString edt_name() const;
};

// "x.zfq", "x" or "dir/x.zfq" all name the pair x.zfq + x.edt.
PairPaths pair_paths(const QString& file);

// Column of a short field in `records`, table of a large field in `edt`.
QByteArray short_column(int field_no);
QByteArray large_table(int field_no);

// An empty text when the list can make a database, else what is wrong with it.
QString field_list_problem(const FieldList& fields);

// Opens and checks a pair. Nothing is written before every check has passed: a file that
// is refused is left exactly as it was. Read-write connections are then switched to a
// rollback journal with full syncing, so that one commit over both files is atomic.
Outcome open_pair(const PairPaths& paths, bool read_only, SqlConnection& connection,
                  FieldList& fields);

// Attaches the database file path to the connection as schema (read-only when asked).
bool attach_database(SqlConnection& connection, const QString& path, const char* schema,
                     bool read_only);

// Creates a new pair in the two given files (replacing leftovers), closed afterwards.
Outcome create_pair_files(const QString& zfq, const QString& edt, const FieldList& fields);

// Names of the files a new pair is written to before it replaces `paths`.
PairPaths staging_paths(const PairPaths& paths);
// Flushes the staged files to disk (unless flush is false) and renames them over the pair,
// ".zfq" first.
Outcome move_pair_into_place(const PairPaths& staged, const PairPaths& target, bool flush = true);
void remove_pair_files(const PairPaths& paths);

} // namespace korvane
