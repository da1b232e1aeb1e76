#include "core/engine/sqlite/SqlTransfer.h"

#include "core/engine/sqlite/SqlValues.h"

#include <QHash>

#include <sqlite3.h>

namespace korvane {

namespace {

// Orders the records to carry: rn is the new position (1, 2, ...), id the old record.
bool fill_transfer_ids(SqlConnection& connection, const QByteArray& records,
                       const QList<qint64>* ids) {
    if (!connection.exec("DROP TABLE IF EXISTS temp.transfer_ids;"
                         "CREATE TEMP TABLE transfer_ids(rn INTEGER PRIMARY KEY,"
                         " id INTEGER NOT NULL)"))
        return false;
    if (!ids)
        return connection.exec("INSERT INTO temp.transfer_ids(id) SELECT id FROM " + records +
                               " ORDER BY pos");
    if (!connection.exec("BEGIN"))
        return false;
    SqlStatement insert(connection.handle(), "INSERT INTO temp.transfer_ids(id) VALUES(?)");
    for (qint64 id : *ids) {
        insert.bind_int(1, id);
        if (!insert.run())
            return false;
    }
    insert.finalize();
    return connection.exec("COMMIT");
}

// Undoes what a transfer set up on a connection, whatever point it reached.
class TransferScope {
public:
    explicit TransferScope(SqlConnection& connection)
        : m_connection(connection) {}
    ~TransferScope() {
        if (!sqlite3_get_autocommit(m_connection.handle()))
            m_connection.exec("ROLLBACK");
        for (const QByteArray& schema : m_attached)
            m_connection.exec("DETACH DATABASE " + schema);
        m_connection.exec("DROP TABLE IF EXISTS temp.transfer_ids");
    }
    TransferScope(const TransferScope&) = delete;
    TransferScope& operator=(const TransferScope&) = delete;

    bool attach(const QString& path, const char* schema, bool read_only) {
        if (!attach_database(m_connection, path, schema, read_only))
            return false;
        m_attached.append(schema);
        return true;
    }

private:
    SqlConnection& m_connection;
    QList<QByteArray> m_attached;
};

// The expression giving target field `to` from source field `from` of the source record
// r (large source values come from the table of schema large_schema).
QByteArray source_expression(const FieldDefinition& from, int from_no, const FieldDefinition& to,
                             const QByteArray& large_schema) {
    QByteArray value;
    if (from.is_large())
        value = "(SELECT e.v FROM " + large_schema + "." + large_table(from_no) +
                " e WHERE e.id = r.id)";
    else
        value = "r." + short_column(from_no);
    const bool same =
        from.type == to.type && (to.type != FIELD_TEXT || from.max_length <= to.max_length);
    if (same || (from.is_large() && to.is_large()))
        return value;
    return "korvane_convert(" + value + ", " + QByteArray::number(from.type) + ", " +
           QByteArray::number(to.type) + ", " + QByteArray::number(to.max_length) + ")";
}

} // namespace

Outcome copy_records(SqliteBackend& source, const PairPaths& target, const QList<int>& field_nos,
                     const QList<qint64>* ids, RecordBackend::CopyMode mode) {
    const bool flush = mode == RecordBackend::CopyMode::Durable;
    const PairPaths staged = staging_paths(target);
    // A throw-away extract goes at once: kept for the length of the copy, its pages would
    // share the system's cache with the new one's, and a failed copy would leave it to be
    // shown as the new result.
    if (!flush)
        remove_pair_files(target);
    FieldList fields;
    for (int no : field_nos)
        fields.append(source.fields[no - 1]);
    if (const Outcome created = create_pair_files(staged.zfq, staged.edt, fields); !created) {
        remove_pair_files(staged);
        return created;
    }
    source.release();
    SqlConnection& connection = source.connection;
    Outcome done;
    {
        TransferScope scope(connection);
        QByteArray columns, values;
        QList<QByteArray> large_copies;
        for (int i = 0; i < field_nos.size(); ++i) {
            const int no = field_nos[i];
            if (fields[i].is_large() && !ids) {
                // Every record: the large values are read front to back, each finding its
                // new number in the index below. Seeking them one by one would read the
                // upper pages of a big table again and again.
                large_copies.append("INSERT INTO dstedt." + large_table(i + 1) +
                                    "(id, v) SELECT t.rn, e.v FROM edt." + large_table(no) +
                                    " e CROSS JOIN temp.transfer_ids t ON t.id = e.id");
            } else if (fields[i].is_large()) {
                large_copies.append("INSERT INTO dstedt." + large_table(i + 1) +
                                    "(id, v) SELECT t.rn, e.v FROM temp.transfer_ids t JOIN edt." +
                                    large_table(no) + " e ON e.id = t.id ORDER BY t.rn");
            } else {
                columns += ", " + short_column(i + 1);
                values += ", r." + short_column(no);
            }
        }
        // The new files get no journal and no syncing while they are filled: they are not
        // in use yet, and they are flushed before they replace anything.
        bool filled =
            fill_transfer_ids(connection, "main.records", ids) &&
            (ids || large_copies.isEmpty() ||
             connection.exec("CREATE INDEX temp.transfer_by_id ON transfer_ids(id)")) &&
            scope.attach(staged.zfq, "dst", false) && scope.attach(staged.edt, "dstedt", false) &&
            connection.exec("PRAGMA dst.journal_mode=MEMORY; PRAGMA dstedt.journal_mode=MEMORY;"
                            "PRAGMA dst.synchronous=OFF; PRAGMA dstedt.synchronous=OFF;"
                            "BEGIN") &&
            connection.exec("INSERT INTO dst.records(id, pos, deleted" + columns +
                            ") SELECT t.rn, t.rn, r.deleted" + values +
                            " FROM temp.transfer_ids t JOIN main.records r ON r.id = t.id"
                            " ORDER BY t.rn");
        for (const QByteArray& copy : large_copies)
            filled = filled && connection.exec(copy);
        // A copy of the whole register (a backup, an export, the copy an import is made
        // from) carries its bin and its history; the field numbers those name are the same.
        QList<int> every_field;
        for (int no = 1; no <= source.fields.size(); ++no)
            every_field.append(no);
        if (filled && !ids && field_nos == every_field && source.history_stored())
            filled = copy_history_sql(connection, "main", "edt", "dst", "dstedt",
                                      "SELECT id, rn FROM temp.transfer_ids");
        filled = filled && connection.exec("COMMIT");
        if (!filled)
            done = Outcome::failure(
                QStringLiteral("复制到“%1”失败：%2").arg(target.zfq_name(), connection.error()));
    }
    if (done)
        done = move_pair_into_place(staged, target, flush);
    if (!done)
        remove_pair_files(staged);
    return done;
}

Outcome append_records(SqliteBackend& target, SqliteBackend& source) {
    const bool same = &target == &source;
    const QByteArray src = same ? "main" : "src";
    const QByteArray src_large = same ? "edt" : "srcedt";
    target.release();
    source.release();
    SqlConnection& connection = target.connection;
    TransferScope scope(connection);
    if ((!same && (!scope.attach(source.paths.zfq, "src", true) ||
                   !scope.attach(source.paths.edt, "srcedt", true))) ||
        !fill_transfer_ids(connection, src + ".records", nullptr))
        return Outcome::failure(QStringLiteral("读取资料库“%1”失败：%2")
                                    .arg(source.paths.zfq_name(), connection.error()));

    QByteArray columns, values;
    QList<QByteArray> large_copies;
    for (int to_no = 1; to_no <= target.fields.size(); ++to_no) {
        const FieldDefinition& to = target.fields[to_no - 1];
        int from_no = 0;
        for (int no = 1; no <= source.fields.size() && from_no == 0; ++no) {
            if (source.fields[no - 1].name == to.name)
                from_no = no;
        }
        if (from_no == 0)
            continue;
        const QByteArray value =
            source_expression(source.fields[from_no - 1], from_no, to, src_large);
        if (to.is_large()) {
            large_copies.append("INSERT INTO edt." + large_table(to_no) +
                                "(id, v) SELECT id, v FROM (SELECT ?1 + t.rn AS id, " + value +
                                " AS v FROM temp.transfer_ids t JOIN " + src +
                                ".records r ON r.id = t.id ORDER BY t.rn) WHERE v IS NOT NULL");
        } else {
            columns += ", " + short_column(to_no);
            values += ", " + value;
        }
    }
    const QByteArray insert_records = "INSERT INTO main.records(id, pos, deleted" + columns +
                                      ") SELECT ?1 + t.rn, ?2 + t.rn, r.deleted" + values +
                                      " FROM temp.transfer_ids t JOIN " + src +
                                      ".records r ON r.id = t.id ORDER BY t.rn";
    const int old_count = target.m_count;
    const qint64 last_position = target.next_position() - 1;
    const Outcome done = target.write([&] {
        // New ids follow every id ever used here, so no large value left behind by a
        // removed record can attach itself to a new one.
        SqlStatement last_id(target.db(),
                             "SELECT max(coalesce((SELECT seq FROM main.sqlite_sequence"
                             " WHERE name = 'records'), 0),"
                             " coalesce((SELECT max(id) FROM main.records), 0))");
        if (!last_id.next_row())
            return false;
        const qint64 base_id = last_id.column_int(0);
        last_id.finalize();
        SqlStatement insert(target.db(), insert_records);
        insert.bind_int(1, base_id);
        insert.bind_int(2, last_position);
        if (!insert.run())
            return false;
        for (const QByteArray& sql : large_copies) {
            SqlStatement copy(target.db(), sql);
            copy.bind_int(1, base_id);
            if (!copy.run())
                return false;
        }
        return target.refresh_count();
    });
    if (done && target.m_cur > old_count)
        target.m_cur = target.m_count + 1;
    return done;
}

Outcome copy_through_engine(RecordBackend& source, const PairPaths& target,
                            const QList<int>& field_nos, const QList<qint64>& ids,
                            RecordBackend::CopyMode mode) {
    const bool flush = mode == RecordBackend::CopyMode::Durable;
    // Where each record stands now; ids that are gone are left out.
    QHash<qint64, int> numbers;
    for (int no = 1; no <= source.record_count(); ++no) {
        source.move_to(no);
        numbers.insert(source.current_id(), no);
    }
    QList<int> chosen;
    for (const qint64 id : ids) {
        if (const auto found = numbers.constFind(id); found != numbers.constEnd())
            chosen.append(*found);
    }
    const PairPaths staged = staging_paths(target);
    if (!flush)
        remove_pair_files(target); // a throw-away extract: a failed copy leaves none
    FieldList fields;
    for (const int no : field_nos)
        fields.append(source.fields[no - 1]);
    Outcome done = create_pair_files(staged.zfq, staged.edt, fields);
    if (done) {
        SqliteBackend::Opened copy = SqliteBackend::open(staged);
        done = copy;
        if (done)
            done = copy.backend->add_records(int(chosen.size()),
                                             [&](int index, RecordBackend::NewRecord& record) {
                                                 source.move_to(chosen[index]);
                                                 for (const int no : field_nos)
                                                     record.values.append(source.read_value(no));
                                                 record.deleted = source.current_deleted();
                                                 return !source.read_failed();
                                             });
    }
    if (done)
        done = move_pair_into_place(staged, target, flush);
    if (!done) {
        remove_pair_files(staged);
        return Outcome::failure(
            QStringLiteral("复制到“%1”失败：%2").arg(target.zfq_name(), done.problem()));
    }
    return done;
}

} // namespace korvane
