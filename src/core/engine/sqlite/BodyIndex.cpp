#include "core/engine/sqlite/BodyIndex.h"

#include "core/engine/sqlite/BodyGrams.h"
#include "core/engine/sqlite/SqlPair.h"

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace korvane {

namespace {

constexpr qint64 kAllBuilt = std::numeric_limits<qint64>::max();

// The triggers stored in the file that count every change of the field, whoever makes it.
constexpr std::pair<const char*, const char*> kCountingTriggers[] = {
    {"body_changes_insert", "INSERT"},
    {"body_changes_update", "UPDATE"},
    {"body_changes_delete", "DELETE"}};

} // namespace

bool BodyIndex::reads_back(SqlConnection& connection, qint64 built_upto) {
    // The first and the last text indexed must be found by their first gram: an index whose
    // configuration, tokenizer, structure or pages are lost or overwritten does not give
    // them (or fails), even where SQLite itself finds nothing wrong with the file.
    const QByteArray table = "edt." + large_table(m_field_no);
    SqlStatement texts(connection.handle(),
                       "SELECT id, v FROM " + table + " WHERE id = (SELECT min(id) FROM " + table +
                           ") UNION ALL SELECT id, v FROM " + table +
                           " WHERE id = (SELECT max(id) FROM " + table + " WHERE id <= ?1)");
    SqlStatement probe(connection.handle(),
                       "SELECT count(*) FROM edt.body_index(?1) WHERE rowid = ?2");
    if (!texts.ok() || !probe.ok())
        return false;
    texts.bind_int(1, built_upto);
    int rc;
    while ((rc = texts.step()) == SQLITE_ROW) {
        QByteArray first;
        const auto* text = static_cast<const char*>(sqlite3_column_blob(texts.handle(), 1));
        for_each_body_gram(text, sqlite3_column_bytes(texts.handle(), 1),
                           [&first](const char* gram, int size) {
                               if (first.isEmpty())
                                   first = QByteArray(gram, size);
                           });
        if (first.isEmpty())
            continue;
        QByteArray quoted = first;
        quoted.replace('"', QByteArrayLiteral("\"\""));
        probe.bind_text(1, '"' + quoted + '"');
        probe.bind_int(2, texts.column_int(0));
        const bool found = probe.next_row() && probe.column_int(0) == 1;
        probe.reset();
        if (!found)
            return false;
    }
    return rc == SQLITE_DONE;
}

void BodyIndex::open(SqlConnection& connection, int field_no) {
    m_candidates.finalize();
    m_text.finalize();
    drop_triggers(connection);
    m_field_no = field_no;
    m_state = field_no > 0 ? State::Missing : State::None;
    if (field_no <= 0)
        return;
    qint64 parts = 0;
    if (!single_int(connection,
                    "SELECT count(*) FROM edt.sqlite_master WHERE (type = 'trigger' AND name IN"
                    " ('body_changes_insert', 'body_changes_update', 'body_changes_delete')"
                    " AND tbl_name = '" +
                        large_table(field_no) +
                        "') OR (type = 'table' AND name IN ('body_index',"
                        " 'body_index_state', 'body_changes'))",
                    parts) ||
        parts != 6)
        return;
    SqlStatement state(connection.handle(), "SELECT s.seen, s.built_upto, c.n"
                                            " FROM edt.body_index_state s, edt.body_changes c"
                                            " WHERE s.k = 0 AND c.k = 0");
    if (!state.ok() || !state.next_row() || state.column_int(0) != state.column_int(2))
        return;
    const qint64 built_upto = state.column_int(1);
    state.finalize();
    // Even where nothing is built yet the index must read back.
    if (!reads_back(connection, built_upto) || !install_triggers(connection))
        return;
    m_built_upto = built_upto;
    m_state = built_upto == kAllBuilt ? State::Ready : State::Building;
}

int BodyIndex::percent(SqlConnection& connection) {
    if (m_state == State::None)
        return -1;
    if (m_state == State::Ready)
        return 100;
    if (m_state == State::Missing)
        return 0;
    qint64 last = 0;
    if (!single_int(connection, "SELECT coalesce(max(id), 0) FROM edt." + large_table(m_field_no),
                    last) ||
        last <= 0)
        return 99;
    return int(std::min<qint64>(99, m_built_upto * 100 / last));
}

bool BodyIndex::install_triggers(SqlConnection& connection) {
    const QByteArray table = "edt." + large_table(m_field_no);
    // Names in a trigger's body are not qualified; these are only in the ".edt" file.
    const QByteArray count = "UPDATE body_index_state SET seen = seen + 1;";
    const QByteArray built = " <= (SELECT built_upto FROM body_index_state)";
    const QByteArray add =
        "INSERT INTO body_index(rowid, v) SELECT new.id, new.v WHERE new.id" + built + ";";
    const QByteArray remove = "INSERT INTO body_index(body_index, rowid, v)"
                              " SELECT 'delete', old.id, old.v WHERE old.id" +
                              built + ";";
    return connection.exec("CREATE TEMP TRIGGER IF NOT EXISTS body_index_insert AFTER INSERT ON " +
                           table + " BEGIN " + count + add +
                           " END;"
                           "CREATE TEMP TRIGGER IF NOT EXISTS body_index_update AFTER UPDATE ON " +
                           table + " BEGIN " + count + remove + add +
                           " END;"
                           "CREATE TEMP TRIGGER IF NOT EXISTS body_index_delete AFTER DELETE ON " +
                           table + " BEGIN " + count + remove + " END;");
}

void BodyIndex::drop_triggers(SqlConnection& connection) {
    connection.exec("DROP TRIGGER IF EXISTS temp.body_index_insert;"
                    "DROP TRIGGER IF EXISTS temp.body_index_update;"
                    "DROP TRIGGER IF EXISTS temp.body_index_delete;");
}

QByteArray BodyIndex::index_options() const {
    return "USING fts5(v, content='" + large_table(m_field_no) +
           "', content_rowid='id', detail=none, tokenize='" + BODY_TOKENIZER + "')";
}

bool BodyIndex::drop_index(SqlConnection& connection) {
    if (connection.exec("DROP TABLE IF EXISTS edt.body_index"))
        return true;
    // Dropping an FTS5 table connects to it first, which fails when its own tables are
    // damaged. They are given the contents of a new, empty index, which can then be dropped.
    QByteArray sql = "CREATE VIRTUAL TABLE edt.body_index_twin " + index_options() + ";";
    for (const char* part : {"data", "idx", "docsize", "config"}) {
        sql += QByteArray("DELETE FROM edt.body_index_") + part + ";";
        sql += QByteArray("INSERT INTO edt.body_index_") + part +
               " SELECT * FROM edt.body_index_twin_" + part + ";";
    }
    sql += "DROP TABLE edt.body_index_twin; DROP TABLE edt.body_index;";
    return connection.exec(sql);
}

bool BodyIndex::start_afresh(SqlConnection& connection) {
    const QByteArray table = large_table(m_field_no);
    if (!drop_index(connection))
        return false;
    QByteArray sql = "CREATE TABLE IF NOT EXISTS edt.body_changes("
                     "k INTEGER PRIMARY KEY CHECK (k = 0), n INTEGER NOT NULL);"
                     "INSERT OR IGNORE INTO edt.body_changes(k, n) VALUES(0, 0);";
    for (const auto& [name, event] : kCountingTriggers) {
        sql += QByteArray("DROP TRIGGER IF EXISTS edt.") + name + ";";
        sql += QByteArray("CREATE TRIGGER edt.") + name + " AFTER " + event + " ON " + table +
               " BEGIN UPDATE body_changes SET n = n + 1; END;";
    }
    sql += "DROP TABLE IF EXISTS edt.body_index_state;"
           "CREATE TABLE edt.body_index_state(k INTEGER PRIMARY KEY CHECK (k = 0),"
           " seen INTEGER NOT NULL, built_upto INTEGER NOT NULL);"
           "INSERT INTO edt.body_index_state(k, seen, built_upto)"
           " SELECT 0, n, 0 FROM edt.body_changes WHERE k = 0;"
           "CREATE VIRTUAL TABLE edt.body_index " +
           index_options() +
           ";"
           // Writes merge no segments: tidy_step does, between them.
           "INSERT INTO edt.body_index(body_index, rank) VALUES('automerge', 0);";
    return connection.exec(sql) && install_triggers(connection);
}

bool BodyIndex::build_step(SqlConnection& connection, int records) {
    m_step_started = false;
    if (m_state == State::None || m_state == State::Ready)
        return true;
    qint64 from = m_built_upto;
    if (m_state == State::Missing) {
        drop_triggers(connection);
        if (!start_afresh(connection))
            return false;
        m_step_started = true;
        from = 0;
    }
    const QByteArray table = "edt." + large_table(m_field_no);
    SqlStatement last(connection.handle(), "SELECT max(id) FROM (SELECT id FROM " + table +
                                               " WHERE id > ?1 ORDER BY id LIMIT ?2)");
    last.bind_int(1, from);
    last.bind_int(2, records);
    if (!last.next_row())
        return false;
    const qint64 upto = last.is_null(0) ? kAllBuilt : last.column_int(0);
    last.finalize();
    if (upto != kAllBuilt) {
        SqlStatement add(connection.handle(), "INSERT INTO edt.body_index(rowid, v) SELECT id, v"
                                              " FROM " +
                                                  table + " WHERE id > ?1 AND id <= ?2");
        add.bind_int(1, from);
        add.bind_int(2, upto);
        if (!add.run())
            return false;
    }
    SqlStatement mark(connection.handle(), "UPDATE edt.body_index_state SET built_upto = ?1");
    mark.bind_int(1, upto);
    if (!mark.run())
        return false;
    m_step_upto = upto;
    return true;
}

bool BodyIndex::next_bodies_readable(SqlConnection& connection, int records) {
    SqlStatement bodies(connection.handle(), "SELECT v FROM edt." + large_table(m_field_no) +
                                                 " WHERE id > ?1 ORDER BY id LIMIT ?2");
    bodies.bind_int(1, m_state == State::Building ? m_built_upto : 0);
    bodies.bind_int(2, records);
    int rc;
    while ((rc = bodies.step()) == SQLITE_ROW)
        sqlite3_column_blob(bodies.handle(), 0); // read whole, with its overflow pages
    return rc == SQLITE_DONE;
}

void BodyIndex::build_step_done(bool committed) {
    if (!committed) {
        // A fresh start that did not last left no index (its triggers went with it).
        if (m_step_started)
            m_state = State::Missing;
        return;
    }
    if (m_state == State::Missing || m_state == State::Building) {
        m_built_upto = m_step_upto;
        m_state = m_built_upto == kAllBuilt ? State::Ready : State::Building;
    }
}

bool BodyIndex::tidy_step(SqlConnection& connection, int pages, bool& merged) {
    merged = false;
    if (!in_step())
        return true;
    // An index made before merging moved here still merges in the writes, and then at
    // times a write rewrites the whole index in one go.
    SqlStatement automerge(connection.handle(),
                           "SELECT v FROM edt.body_index_config WHERE k = 'automerge'");
    if (!automerge.ok())
        return false;
    const bool merges_in_writes = !automerge.next_row() || automerge.column_int(0) != 0;
    automerge.finalize();
    if (merges_in_writes &&
        !connection.exec("INSERT INTO edt.body_index(body_index, rank) VALUES('automerge', 0)"))
        return false;
    // FTS5 merges a level once it holds four segments, which keeps a body to about one
    // rewrite per level, and goes on with a merge it left unfinished; with nothing to merge
    // it writes nothing at all.
    const qint64 before = sqlite3_total_changes64(connection.handle());
    SqlStatement merge(connection.handle(),
                       "INSERT INTO edt.body_index(body_index, rank) VALUES('merge', ?1)");
    merge.bind_int(1, pages);
    if (!merge.run())
        return false;
    // The command counts as one change, whatever it did; a merge writes rows besides.
    merged = sqlite3_total_changes64(connection.handle()) - before >= 2;
    return true;
}

std::optional<std::vector<std::pair<qint64, qint64>>> BodyIndex::search(SqlConnection& connection,
                                                                        const FoldedTerm& term) {
    if (m_state != State::Ready)
        return std::nullopt;
    const BodyGramQuery query = body_gram_query(term.folded());
    if (query.match.isEmpty())
        return std::nullopt;
    // Another program may have written the bodies since the index was opened (an older
    // copy, another tool): the two counts tell.
    qint64 in_step = 0;
    if (!single_int(connection,
                    "SELECT (SELECT n FROM edt.body_changes WHERE k = 0) ="
                    " (SELECT seen FROM edt.body_index_state WHERE k = 0)",
                    in_step) ||
        in_step != 1) {
        set_aside(connection);
        return std::nullopt;
    }
    // Candidates in id order, the field's own order, so confirming reads it front to back.
    // Both statements are kept for the next search.
    SqlStatement& candidates = m_candidates;
    SqlStatement& text = m_text;
    if (!candidates.ok())
        candidates.prepare(connection.handle(),
                           "SELECT b.rowid, r.pos FROM edt.body_index(?1) b"
                           " JOIN main.records r ON r.id = b.rowid ORDER BY b.rowid");
    if (!text.ok())
        text.prepare(connection.handle(),
                     "SELECT v FROM edt." + large_table(m_field_no) + " WHERE id = ?1");
    candidates.bind_text(1, query.match);
    std::vector<std::pair<qint64, qint64>> found; // position, id
    int rc = candidates.ok() && text.ok() ? SQLITE_ROW : SQLITE_ERROR;
    while (rc == SQLITE_ROW && (rc = candidates.step()) == SQLITE_ROW) {
        const qint64 id = candidates.column_int(0);
        if (!query.exact) {
            text.bind_int(1, id);
            const int read = text.step();
            if (read != SQLITE_ROW) {
                // A candidate whose body is gone: the index holds what the bodies do not.
                rc = read == SQLITE_DONE ? SQLITE_CORRUPT : read;
                break;
            }
            const bool confirmed =
                read == SQLITE_ROW &&
                term.found_in(
                    QByteArrayView(static_cast<const char*>(sqlite3_column_blob(text.handle(), 0)),
                                   sqlite3_column_bytes(text.handle(), 0)));
            text.reset();
            if (!confirmed)
                continue;
        }
        found.emplace_back(candidates.column_int(1), id);
    }
    if (rc != SQLITE_DONE) {
        // Whatever went wrong, the answer comes from the texts and the index is built anew.
        candidates.finalize();
        text.finalize();
        set_aside(connection);
        return std::nullopt;
    }
    candidates.reset();
    std::sort(found.begin(), found.end());
    return found;
}

bool BodyIndex::agrees(SqlConnection& connection) {
    return m_state == State::Ready &&
           connection.exec("INSERT INTO edt.body_index(body_index) VALUES('integrity-check')");
}

void BodyIndex::set_aside(SqlConnection& connection) {
    m_candidates.finalize();
    m_text.finalize();
    drop_triggers(connection);
    m_state = State::Missing;
}

} // namespace korvane
