#pragma once

#include "core/engine/sqlite/SqlStatement.h"
#include "core/platform/FoldedTerm.h"
#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QList>

#include <optional>

namespace korvane {

// The full-text index of the recognised scan text (table scan_text), in the ".edt" file
// beside it: an FTS5 table `scan_index` with one row per recognised scan (rowid: the record
// id times 8 plus the slot), cut into grams by the body index's own tokenizer (BodyGrams:
// every character and every pair, A-Z folded), without positions.
//
// scan_text is written by more than the main connection: by the recognition thread, and by
// the triggers that drop a scan's text whenever any program changes the scan. So triggers
// stored in the file follow it, and they reach only a plain table, scan_index_stale: the
// key of every text stored, changed or removed since the index was last caught up. Any
// program can therefore write scans, whether it has the tokenizer or not (a copy of the
// program from before the index, another tool), and a damaged index never holds up a save.
// The recognition pass catches the index up a few texts at a time (ensure_index), and a
// search takes the texts still noted stale as candidates whatever
// they hold: the candidates are never fewer than the hits. The index is written and read
// only on connections that register the tokenizer.
//
// An index that is missing (a register from before it), or that does not read back, is
// not trusted: searches read every text, and the recognition pass builds it anew, by
// noting every text stale and catching up.
namespace scan_text {

// The index row of a scan.
qint64 index_key(qint64 id, int slot);

// Whether any part of the index is in the file.
bool index_present(SqlConnection& connection);
// Complete, with the first and last texts it holds found through it. False too when
// SQLite fails to read it. Reads only.
bool index_trusted(SqlConnection& connection);

// Drops whatever is left of an index and makes a new one that holds nothing, with every
// recognised text noted stale, in one short transaction (the ".edt" file alone is locked).
// Only for a register that has scan_text.
struct IndexBuild : Outcome {
    bool busy = false;    // another connection held the file: try again later
    bool complete = true; // no text is left noted stale
};
IndexBuild rebuild_index(SqlConnection& connection);
// One step, in a transaction of its own: builds the index anew when it is missing or not
// trusted, else indexes up to `texts` of the texts noted stale. An index that fails to take
// them is built anew. Steps are short so that the user's save never waits long for one.
IndexBuild ensure_index(SqlConnection& connection, int texts = 50);

// Inside a write transaction: indexes up to `texts` of the texts noted stale (in key order),
// as they stand now, and takes them off the list.
bool catch_up_index(SqlConnection& connection, int texts);

// The record ids, ascending and each once, whose recognised text may hold term (to be
// confirmed against the text); none when the index cannot answer: it is missing, not
// trusted, or the term has no grams.
std::optional<QList<qint64>> index_candidates(SqlConnection& connection, const FoldedTerm& term);

// FTS5's own check of the whole index against the texts it holds, and of those against the
// stored texts not noted stale.
bool index_agrees(SqlConnection& connection);

// Made by every recognition pass before it goes on: a trusted index that fails the check
// above (a damaged page, its tables changed by another tool) is built anew, as one that
// does not read back is. A lock that keeps the check from being made is no failure of it.
IndexBuild verify_index(SqlConnection& connection);

} // namespace scan_text

} // namespace korvane
