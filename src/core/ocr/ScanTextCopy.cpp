#include "core/ocr/ScanTextCopy.h"

#include "core/engine/sqlite/BodyGrams.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqlStatement.h"
#include "core/ocr/ScanTextIndex.h"
#include "core/ocr/ScanTextStore.h"
#include "core/ocr/ServerScanText.h"

#include <QHash>

#include <sqlite3.h>

namespace korvane::scan_text {

namespace {

constexpr int SLOTS = 5;
// How long a write of the register by the program (or the recognition thread) may hold off
// the read of its text.
constexpr int BUSY_MS = 5000;

// The field numbers of a pair's field names.
bool field_numbers(SqlConnection& connection, const char* schema, QHash<QString, int>& numbers) {
    SqlStatement list(connection.handle(),
                      QByteArray("SELECT no, name FROM ") + schema + ".fields");
    int rc;
    while ((rc = list.step()) == SQLITE_ROW)
        numbers.insert(list.column_text(1), int(list.column_int(0)));
    return rc == SQLITE_DONE;
}

bool source_has_text(SqlConnection& connection) {
    qint64 tables = 0;
    return single_int(connection,
                      "SELECT count(*) FROM srcedt.sqlite_master WHERE type = 'table'"
                      " AND name = 'scan_text'",
                      tables) &&
           tables == 1;
}

Outcome failed(SqlConnection& connection) {
    const QString problem = connection.error();
    if (!sqlite3_get_autocommit(connection.handle()))
        connection.exec("ROLLBACK");
    return Outcome::failure(QStringLiteral("影印文件的识别文字未能复制：%1").arg(problem));
}

// The index anew, with every text noted for it, then caught up in one go.
Outcome index_whole(SqlConnection& connection) {
    if (const IndexBuild built = rebuild_index(connection); !built)
        return built;
    for (;;) {
        const IndexBuild step = ensure_index(connection, 1000);
        if (!step)
            return step;
        if (step.complete)
            return {};
    }
}

} // namespace

Outcome carry_scan_text(const QString& from, const QString& to) {
    const PairPaths source = pair_paths(from);
    const PairPaths target = pair_paths(to);
    SqlConnection connection;
    if (!connection.open(sqlite_uri(target.zfq), SQLITE_OPEN_READWRITE) ||
        !attach_database(connection, target.edt, "edt", false) ||
        !attach_database(connection, source.zfq, "src", true) ||
        !attach_database(connection, source.edt, "srcedt", true))
        return failed(connection);
    sqlite3_busy_timeout(connection.handle(), BUSY_MS);
    if (!source_has_text(connection))
        return {};
    // The index of the text is cut into grams as the program's own is.
    if (!register_body_tokenizer(connection.handle()) ||
        !connection.exec("PRAGMA main.synchronous=EXTRA; PRAGMA edt.synchronous=EXTRA"))
        return failed(connection);
    QHash<QString, int> source_fields, target_fields;
    if (!field_numbers(connection, "src", source_fields) ||
        !field_numbers(connection, "main", target_fields))
        return failed(connection);
    if (const Outcome made = ensure_schema(connection); !made)
        return made;

    // One read of the source, one write of the copy: the text of one state of the register.
    if (!connection.exec("BEGIN") ||
        !connection.exec("CREATE TEMP TABLE carried_ids(rn INTEGER PRIMARY KEY,"
                         " id INTEGER NOT NULL UNIQUE);"
                         "INSERT INTO temp.carried_ids(id) SELECT id FROM src.records"
                         " ORDER BY pos"))
        return failed(connection);
    for (int slot = 1; slot <= SLOTS; ++slot) {
        const int target_no = field_of_slot(slot);
        const QString name = target_fields.key(target_no);
        const int source_no = source_fields.value(name, 0);
        int source_slot = 0;
        for (int s = 1; s <= SLOTS; ++s) {
            if (field_of_slot(s) == source_no)
                source_slot = s;
        }
        if (name.isEmpty() || source_slot == 0)
            continue;
        // length() of a blob is read from its header: no scan is read here.
        const QByteArray sql =
            "INSERT INTO edt.scan_text(id, slot, status, text, note) SELECT c.rn, " +
            QByteArray::number(slot) +
            ", t.status, t.text, t.note FROM srcedt.scan_text t"
            " JOIN temp.carried_ids c ON c.id = t.id WHERE t.slot = " +
            QByteArray::number(source_slot) + " AND (SELECT length(v) FROM srcedt." +
            large_table(source_no) + " WHERE id = t.id) = (SELECT length(v) FROM edt." +
            large_table(target_no) + " WHERE id = c.rn)";
        if (!connection.exec(sql))
            return failed(connection);
    }
    if (!connection.exec("DROP TABLE temp.carried_ids") || !connection.exec("COMMIT"))
        return failed(connection);
    return index_whole(connection);
}

Outcome index_copied_text(const QString& file) {
    const PairPaths paths = pair_paths(file);
    SqlConnection connection;
    if (!connection.open(sqlite_uri(paths.zfq), SQLITE_OPEN_READWRITE) ||
        !attach_database(connection, paths.edt, "edt", false))
        return failed(connection);
    sqlite3_busy_timeout(connection.handle(), BUSY_MS);
    if (!register_body_tokenizer(connection.handle()) ||
        !connection.exec("PRAGMA main.synchronous=EXTRA; PRAGMA edt.synchronous=EXTRA"))
        return failed(connection);
    if (!has_table(connection))
        return {};
    return index_whole(connection);
}

Outcome copy_server_register(PgConnection& connection, const QString& alias, const QString& file,
                             bool flush, const TransferProgress& progress) {
    if (const Outcome copied =
            copy_server_to_pair(connection, alias, file, flush, progress, server::copy_to_pair);
        !copied)
        return copied;
    return index_copied_text(file);
}

Outcome replace_server_register(PgConnection& connection, const QString& alias, const QString& file,
                                const TransferProgress& progress) {
    return replace_server_from_pair(connection, alias, file, progress, server::copy_from_pair);
}

} // namespace korvane::scan_text
