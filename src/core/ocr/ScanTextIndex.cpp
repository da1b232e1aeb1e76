#include "core/ocr/ScanTextIndex.h"

#include "core/engine/sqlite/BodyGrams.h"
#include "core/engine/sqlite/WriteMark.h"

#include <QSet>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include <sqlite3.h>

namespace korvane::scan_text {

namespace {

// Slots are 1 to 5: three bits of the index's rowid.
constexpr qint64 SLOT_BITS = 8;

constexpr const char* TRIGGERS[] = {"scan_index_added", "scan_index_changed", "scan_index_removed"};

// The same grams as the body index, without positions. The index keeps its own copy of
// each text it holds, so that a row can be taken out after its text is gone from scan_text.
QByteArray index_options() {
    return QByteArray("USING fts5(text, detail=none, columnsize=0, tokenize='") + BODY_TOKENIZER +
           "')";
}

QByteArray quoted_gram(const QByteArray& gram) {
    QByteArray quoted = gram;
    quoted.replace('"', QByteArrayLiteral("\"\""));
    return '"' + quoted + '"';
}

QByteArray first_gram(const QByteArray& text) {
    QByteArray first;
    for_each_body_gram(text.constData(), text.size(), [&first](const char* gram, int size) {
        if (first.isEmpty())
            first = QByteArray(gram, size);
    });
    return first;
}

// Rows of scan_text whose grams the index does not hold: changed since it was last caught up.
constexpr const char* STALE_KEYS = "SELECT key FROM edt.scan_index_stale";

// The first and last recognised texts the index holds must be found by their first gram: an
// index whose configuration, structure or pages are lost or overwritten does not give them
// back (or fails), even where SQLite finds nothing wrong with the file.
bool reads_back(SqlConnection& connection) {
    const QByteArray held = "SELECT id, slot, text FROM edt.scan_text WHERE status = 1 AND id * " +
                            QByteArray::number(SLOT_BITS) + " + slot NOT IN (" + STALE_KEYS + ")";
    SqlStatement texts(connection.handle(), "SELECT * FROM (" + held +
                                                " ORDER BY id, slot LIMIT 1) UNION ALL"
                                                " SELECT * FROM (" +
                                                held + " ORDER BY id DESC, slot DESC LIMIT 1)");
    SqlStatement probe(connection.handle(),
                       "SELECT count(*) FROM edt.scan_index(?1) WHERE rowid = ?2");
    if (!texts.ok() || !probe.ok())
        return false;
    int rc;
    while ((rc = texts.step()) == SQLITE_ROW) {
        const QByteArray gram = first_gram(texts.column_bytes(2));
        if (gram.isEmpty())
            continue;
        probe.bind_text(1, quoted_gram(gram));
        probe.bind_int(2, index_key(texts.column_int(0), int(texts.column_int(1))));
        const bool found = probe.next_row() && probe.column_int(0) == 1;
        probe.reset();
        if (!found)
            return false;
    }
    return rc == SQLITE_DONE;
}

// Dropping an FTS5 table connects to it first, which fails when its own tables are damaged
// or gone. They are then given the tables of a new, empty index, and it is dropped.
bool drop_index_table(SqlConnection& connection) {
    if (connection.exec("DROP TABLE IF EXISTS edt.scan_index"))
        return true;
    if (!connection.exec("CREATE VIRTUAL TABLE edt.scan_index_twin " + index_options()))
        return false;
    std::vector<std::pair<QByteArray, QByteArray>> parts; // name's end, columns
    {
        SqlStatement list(connection.handle(),
                          "SELECT substr(name, 17), substr(sql, instr(sql, '('))"
                          " FROM edt.sqlite_master WHERE type = 'table'"
                          " AND name GLOB 'scan_index_twin_*'");
        while (list.next_row())
            parts.emplace_back(list.column_bytes(0), list.column_bytes(1));
    }
    QByteArray sql;
    for (const auto& [part, columns] : parts) {
        sql += "DROP TABLE IF EXISTS edt.scan_index_" + part + ";";
        sql += "CREATE TABLE edt.scan_index_" + part + columns + ";";
        sql += "INSERT INTO edt.scan_index_" + part + " SELECT * FROM edt.scan_index_twin_" + part +
               ";";
    }
    sql += "DROP TABLE edt.scan_index_twin; DROP TABLE edt.scan_index;";
    return !parts.empty() && connection.exec(sql);
}

bool drop_index(SqlConnection& connection) {
    QByteArray sql;
    for (const char* trigger : TRIGGERS)
        sql += QByteArray("DROP TRIGGER IF EXISTS edt.") + trigger + ";";
    sql += "DROP TABLE IF EXISTS edt.scan_index_stale;";
    return connection.exec(sql) && drop_index_table(connection);
}

bool create_index(SqlConnection& connection) {
    // Names in a trigger's body are not qualified: they are the ".edt" file's own. The
    // triggers reach only a plain table, so that no write of a scan ever depends on the
    // index: a damaged one cannot hold up the user's save.
    const QByteArray key = " * " + QByteArray::number(SLOT_BITS) + " + ";
    const QByteArray note = "INSERT OR IGNORE INTO scan_index_stale(key) VALUES(";
    const QByteArray note_old = note + "old.id" + key + "old.slot);";
    const QByteArray note_new = note + "new.id" + key + "new.slot);";
    return connection.exec("CREATE VIRTUAL TABLE edt.scan_index " + index_options() +
                           ";"
                           "CREATE TABLE edt.scan_index_stale(key INTEGER PRIMARY KEY);"
                           "CREATE TRIGGER edt.scan_index_added AFTER INSERT ON scan_text BEGIN " +
                           note_new +
                           " END;"
                           "CREATE TRIGGER edt.scan_index_changed AFTER UPDATE ON scan_text"
                           " BEGIN " +
                           note_old + note_new +
                           " END;"
                           "CREATE TRIGGER edt.scan_index_removed AFTER DELETE ON scan_text"
                           " BEGIN " +
                           note_old + " END;");
}

// A new index holds nothing, and every recognised text is noted stale: the searches read
// them all until the steps have caught up.
bool note_every_text(SqlConnection& connection) {
    return connection.exec("INSERT INTO edt.scan_index_stale(key) SELECT id * " +
                           QByteArray::number(SLOT_BITS) +
                           " + slot FROM edt.scan_text WHERE status = 1");
}

} // namespace

qint64 index_key(qint64 id, int slot) {
    return id * SLOT_BITS + slot;
}

bool index_present(SqlConnection& connection) {
    qint64 parts = 0;
    return single_int(connection,
                      "SELECT count(*) FROM edt.sqlite_master WHERE name IN ('scan_index',"
                      " 'scan_index_stale', 'scan_index_added', 'scan_index_changed',"
                      " 'scan_index_removed')",
                      parts) &&
           parts > 0;
}

bool index_trusted(SqlConnection& connection) {
    qint64 parts = 0;
    return single_int(connection,
                      "SELECT count(*) FROM edt.sqlite_master WHERE (type = 'table' AND name IN"
                      " ('scan_index', 'scan_index_stale')) OR (type = 'trigger' AND name IN"
                      " ('scan_index_added', 'scan_index_changed', 'scan_index_removed')"
                      " AND tbl_name = 'scan_text')",
                      parts) &&
           parts == 5 && reads_back(connection);
}

bool catch_up_index(SqlConnection& connection, int texts) {
    SqlStatement stale(connection.handle(),
                       "SELECT s.key, t.text FROM edt.scan_index_stale s LEFT JOIN edt.scan_text t"
                       " ON t.id = s.key / " +
                           QByteArray::number(SLOT_BITS) + " AND t.slot = s.key % " +
                           QByteArray::number(SLOT_BITS) +
                           " AND t.status = 1 ORDER BY s.key LIMIT ?1");
    SqlStatement forget(connection.handle(), "DELETE FROM edt.scan_index WHERE rowid = ?1");
    SqlStatement add(connection.handle(), "INSERT INTO edt.scan_index(rowid, text) VALUES(?1, ?2)");
    SqlStatement done(connection.handle(), "DELETE FROM edt.scan_index_stale WHERE key = ?1");
    if (!stale.ok() || !forget.ok() || !add.ok() || !done.ok())
        return false;
    stale.bind_int(1, texts);
    // Read first, then written: the list is not changed under its own read.
    std::vector<std::pair<qint64, std::optional<QByteArray>>> found; // key, text if recognised
    int rc;
    while ((rc = stale.step()) == SQLITE_ROW)
        found.emplace_back(stale.column_int(0),
                           stale.is_null(1) ? std::nullopt
                                            : std::optional<QByteArray>(stale.column_bytes(1)));
    stale.finalize();
    if (rc != SQLITE_DONE)
        return false;
    for (const auto& [key, text] : found) {
        forget.bind_int(1, key);
        done.bind_int(1, key);
        if (!forget.run() || !done.run())
            return false;
        if (!text)
            continue; // removed, or noted unreadable
        add.bind_int(1, key);
        add.bind_text(2, *text);
        if (!add.run())
            return false;
    }
    return true;
}

namespace {

IndexBuild in_transaction(SqlConnection& connection, const std::function<bool()>& body) {
    IndexBuild build;
    if (connection.exec("BEGIN") && body() && stamp_write_marks(connection.handle()) &&
        connection.exec("COMMIT"))
        return build;
    const int code = sqlite3_errcode(connection.handle()) & 0xff;
    build.busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
    build.fail(connection.error());
    if (!sqlite3_get_autocommit(connection.handle()))
        connection.exec("ROLLBACK");
    return build;
}

} // namespace

IndexBuild rebuild_index(SqlConnection& connection) {
    return in_transaction(connection, [&] {
        return drop_index(connection) && create_index(connection) && note_every_text(connection);
    });
}

IndexBuild ensure_index(SqlConnection& connection, int texts) {
    if (!index_trusted(connection)) {
        IndexBuild rebuilt = rebuild_index(connection);
        rebuilt.complete = false;
        return rebuilt;
    }
    qint64 left = 0;
    if (!single_int(connection, "SELECT count(*) FROM edt.scan_index_stale", left)) {
        IndexBuild failed;
        failed.fail(connection.error());
        return failed;
    }
    if (left == 0)
        return {};
    IndexBuild caught =
        in_transaction(connection, [&] { return catch_up_index(connection, texts); });
    if (caught || caught.busy) {
        caught.complete = caught && left <= texts;
        return caught;
    }
    // An index that cannot take the changes is damaged in a way its reading did not show.
    IndexBuild rebuilt = rebuild_index(connection);
    rebuilt.complete = false;
    return rebuilt;
}

std::optional<QList<qint64>> index_candidates(SqlConnection& connection, const FoldedTerm& term) {
    const BodyGramQuery query = body_gram_query(term.folded());
    if (query.match.isEmpty() || !index_trusted(connection))
        return std::nullopt;
    SqlStatement hits(connection.handle(), "SELECT rowid / " + QByteArray::number(SLOT_BITS) +
                                               " FROM edt.scan_index(?1)");
    if (!hits.ok())
        return std::nullopt;
    hits.bind_text(1, query.match);
    // Texts stored since the index was last caught up (by an older copy of the program,
    // say) are candidates whatever they hold.
    SqlStatement unindexed(connection.handle(),
                           "SELECT DISTINCT t.id FROM edt.scan_text t JOIN edt.scan_index_stale s"
                           " ON s.key = t.id * " +
                               QByteArray::number(SLOT_BITS) + " + t.slot WHERE t.status = 1");
    if (!unindexed.ok())
        return std::nullopt;
    QSet<qint64> ids;
    for (SqlStatement* found : {&hits, &unindexed}) {
        int rc;
        while ((rc = found->step()) == SQLITE_ROW)
            ids.insert(found->column_int(0));
        if (rc != SQLITE_DONE)
            return std::nullopt;
    }
    QList<qint64> sorted(ids.begin(), ids.end());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

IndexBuild verify_index(SqlConnection& connection) {
    if (!index_present(connection) || !index_trusted(connection) || index_agrees(connection))
        return {};
    const int code = sqlite3_errcode(connection.handle()) & 0xff;
    if (code == SQLITE_BUSY || code == SQLITE_LOCKED || code == SQLITE_IOERR ||
        code == SQLITE_NOMEM || code == SQLITE_INTERRUPT) {
        IndexBuild held;
        held.busy = code == SQLITE_BUSY || code == SQLITE_LOCKED;
        held.fail(connection.error());
        return held;
    }
    IndexBuild rebuilt = rebuild_index(connection);
    rebuilt.complete = false;
    return rebuilt;
}

bool index_agrees(SqlConnection& connection) {
    if (!index_trusted(connection) ||
        !connection.exec("INSERT INTO edt.scan_index(scan_index) VALUES('integrity-check')"))
        return false;
    // Every recognised text that is not noted stale is in the index as it stands, and the
    // index holds no other row that is not (FTS5's check above holds the grams to the texts).
    const QByteArray key = "t.id * " + QByteArray::number(SLOT_BITS) + " + t.slot";
    SqlStatement texts(connection.handle(),
                       "SELECT t.text, i.text FROM edt.scan_text t LEFT JOIN edt.scan_index i"
                       " ON i.rowid = " +
                           key + " WHERE t.status = 1 AND " + key + " NOT IN (" + STALE_KEYS + ")");
    qint64 texts_held = 0;
    int rc;
    while ((rc = texts.step()) == SQLITE_ROW) {
        if (texts.is_null(1) || texts.column_bytes(1) != texts.column_bytes(0))
            return false;
        ++texts_held;
    }
    qint64 rows = 0;
    return rc == SQLITE_DONE &&
           single_int(connection,
                      QByteArray("SELECT count(*) FROM edt.scan_index WHERE rowid NOT IN (") +
                          STALE_KEYS + ")",
                      rows) &&
           rows == texts_held;
}

} // namespace korvane::scan_text
