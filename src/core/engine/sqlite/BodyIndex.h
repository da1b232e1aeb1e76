#pragma once

#include "core/engine/sqlite/SqlStatement.h"
#include "core/platform/FoldedTerm.h"

#include <QList>

#include <optional>
#include <utility>
#include <vector>

namespace korvane {

// The full-text index of one bytes field of a pair (a register's bodies), kept in the ".edt"
// file next to the field's table as an FTS5 table over it (external content: the text is
// not stored twice; no positions: only which record holds which gram, see BodyGrams).
//
// Keeping it in step: triggers of this connection alone (TEMP) index every change of the
// field inside the transaction that makes it, so every write of the engine keeps it, and a
// crash or a failed write undoes both together. A copy of the program without the
// tokenizer never meets them. Changes made by such a copy or any other tool are counted by
// a trigger stored in the file ("changes"), in plain SQL that works everywhere; the index
// keeps the count it is in step with ("seen"). At open, a count that differs, a missing
// part or an index that does not read back means the index is not used and is built again.
//
// Building goes in steps by record id (built_upto), each one write, so that the program can
// go on working meanwhile and a build that is cut off goes on at the next start. Records up
// to built_upto are indexed and kept in step; a search uses the index only when all are.
class BodyIndex {
public:
    enum class State {
        None,    // the pair has no such field
        Missing, // no index, or one that is not trusted: to be built
        Building,
        Ready
    };

    // Looks at what the files hold for field_no (0: none) and takes the index into use
    // when it can be trusted. Writes nothing.
    void open(SqlConnection& connection, int field_no);
    State state() const { return m_state; }
    // How far a build is, in percent.
    int percent(SqlConnection& connection);

    // One build step, inside a write transaction: starts the index afresh when it is
    // missing, then indexes up to `records` more records. False when SQLite fails.
    bool build_step(SqlConnection& connection, int records);
    // Whether the bodies the next build step indexes can all be read: a damaged page of
    // bodies is no fault of the index, and building it anew would only meet it again.
    bool next_bodies_readable(SqlConnection& connection, int records);
    // After the transaction of build_step: committed or rolled back.
    void build_step_done(bool committed);

    // One step of merging the index's segments, inside a write transaction, writing about
    // `pages` pages. Writes leave a small segment each and merge none (a merge may rewrite
    // the whole index, far too long for a click to wait on); the merging happens here,
    // between the user's own work. merged: whether there was anything to merge (then there
    // may be more). False when SQLite fails.
    bool tidy_step(SqlConnection& connection, int pages, bool& merged);

    // The records whose field contains term, as (position, id) in record order; none when
    // the index cannot answer (then the caller scans). A failure of the index makes it
    // untrusted: it is built again.
    std::optional<std::vector<std::pair<qint64, qint64>>> search(SqlConnection& connection,
                                                                 const FoldedTerm& term);

    // FTS5's check of a complete index against the texts; false when it is not complete.
    bool agrees(SqlConnection& connection);

    // Whether writes keep the index in step (they go through it, so its damage fails them).
    bool in_step() const { return m_state == State::Ready || m_state == State::Building; }
    // Stops keeping the index in step, after a write failed on its damage: nothing trusts it
    // any more, and it is built anew.
    void set_aside(SqlConnection& connection);

private:
    bool reads_back(SqlConnection& connection, qint64 built_upto);
    bool install_triggers(SqlConnection& connection);
    void drop_triggers(SqlConnection& connection);
    bool start_afresh(SqlConnection& connection);
    bool drop_index(SqlConnection& connection);
    QByteArray index_options() const;

    State m_state = State::None;
    int m_field_no = 0;
    qint64 m_built_upto = 0;
    qint64 m_step_upto = 0; // what the step in the open transaction reached
    bool m_step_started = false;
    SqlStatement m_candidates; // search's statements, kept from one search to the next
    SqlStatement m_text;
};

} // namespace korvane
