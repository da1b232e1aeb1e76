#include "core/engine/pg/PgTransfer.h"

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgHistoryLayout.h"
#include "core/engine/pg/PgLayout.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqliteBackend.h"

#include <QHash>

#include <QStringList>

#include <sqlite3.h>

#include <algorithm>

namespace korvane {

namespace {

// Large values are read from the server this many at a time, so a register of big scans
// never sits in memory whole.
constexpr int kLargePage = 64;

QString pair_failure(const PairPaths& paths, const QString& why) {
    return QStringLiteral("不能写入资料库“%1”：%2").arg(paths.zfq_name(), why);
}

Outcome copy_history_rows(PgConnection& server, const QString& alias, SqlConnection& local);

// Inside the server's snapshot transaction: the records into the local connection.
Outcome copy_rows(PgConnection& server, const QString& alias, const FieldList& fields,
                  SqlConnection& local, const TransferProgress& progress) {
    QByteArray columns = "id, deleted";
    QByteArray local_columns = "id, pos, deleted";
    QByteArray params = "?, ?, ?";
    QList<int> short_fields;
    for (int no = 1; no <= fields.size(); ++no)
        if (!fields[no - 1].is_large()) {
            columns += ", " + PgLayout::short_column(no);
            local_columns += ", " + short_column(no);
            params += ", ?";
            short_fields.append(no);
        }
    PgConnection::Query rows = server.exec("SELECT " + columns + " FROM " +
                                           PgLayout::records_table(alias) + " ORDER BY pos");
    if (!rows.ok())
        return rows;
    // The work counted as the records plus a value of each large field for each of them
    // (an upper bound: empty values are not stored), told once per percent.
    const qint64 total = qint64(rows.rows.count()) * (1 + fields.size() - short_fields.size());
    qint64 done = 0;
    int told = -1;
    const auto step = [&](qint64 more) {
        done += more;
        const int percent = total > 0 ? int(std::min<qint64>(99, done * 100 / total)) : 99;
        if (progress && percent != told) {
            told = percent;
            progress(percent);
        }
    };
    SqlStatement insert(local.handle(),
                        "INSERT INTO main.records(" + local_columns + ") VALUES(" + params + ")");
    for (int row = 0; row < rows.rows.count(); ++row) {
        insert.bind_int(1, rows.rows.integer(row, 0));
        insert.bind_int(2, row + 1);
        insert.bind_int(3, rows.rows.boolean(row, 1) ? 1 : 0);
        for (int i = 0; i < short_fields.size(); ++i) {
            if (rows.rows.is_null(row, i + 2))
                insert.bind_null(i + 4);
            else
                insert.bind_text(i + 4, rows.rows.bytes(row, i + 2));
        }
        if (!insert.run())
            return Outcome::failure(local.error());
    }
    step(rows.rows.count());
    for (int no = 1; no <= fields.size(); ++no) {
        if (!fields[no - 1].is_large())
            continue;
        SqlStatement put(local.handle(),
                         "INSERT INTO edt." + large_table(no) + "(id, v) VALUES(?, ?)");
        for (qint64 after = 0;;) {
            PgConnection::Query page = server.exec(
                "SELECT id, v FROM " + PgLayout::large_table(alias, no) +
                    " WHERE id > $1 ORDER BY id LIMIT " + QByteArray::number(kLargePage),
                {after});
            if (!page.ok())
                return page;
            for (int row = 0; row < page.rows.count(); ++row) {
                after = page.rows.integer(row, 0);
                if (page.rows.is_null(row, 1))
                    continue;
                put.bind_int(1, after);
                put.bind_blob(2, page.rows.bytes(row, 1));
                if (!put.run())
                    return Outcome::failure(local.error());
            }
            step(page.rows.count());
            if (page.rows.count() < kLargePage)
                break;
        }
    }
    return copy_history_rows(server, alias, local);
}

// Binds the row's columns, as text or numbers as they come, to parameters 1..n.
void bind_row(SqlStatement& statement, const PgRows& rows, int row, const QList<bool>& numbers) {
    for (int column = 0; column < numbers.size(); ++column) {
        if (rows.is_null(row, column))
            statement.bind_null(column + 1);
        else if (numbers[column])
            statement.bind_int(column + 1, rows.integer(row, column));
        else
            statement.bind_text(column + 1, rows.bytes(row, column));
    }
}

// Inside the server's snapshot transaction: its bin and history into the local connection. A
// document in the bin is named by its entry (-bin_id) in the copy, as every copy names it.
Outcome copy_history_rows(PgConnection& server, const QString& alias, SqlConnection& local) {
    const PgHistory::Present kept = PgHistory::present(server, alias);
    if (!kept.ok() || !kept.yes)
        return kept;
    if (!local.exec(history_schema_sql("main", "edt")))
        return Outcome::failure(local.error());
    const QByteArray history = PgHistory::history_table(alias);
    const QByteArray bin = PgHistory::bin_table(alias);
    PgConnection::Query entries = server.exec(
        "SELECT h.id, h.at, h.computer, h.usr, h.role, h.kind, CASE WHEN b.bin_id IS NOT NULL"
        " THEN -b.bin_id WHEN EXISTS (SELECT 1 FROM " +
        PgLayout::records_table(alias) +
        " r WHERE r.id = h.record_id) THEN h.record_id END, h.number, h.title, h.bin_id, h.note,"
        " h.changes::text FROM " +
        history + " h LEFT JOIN " + bin + " b ON b.record_id = h.record_id ORDER BY h.id");
    if (!entries.ok())
        return entries;
    SqlStatement put(local.handle(),
                     "INSERT INTO main.history(id, at, computer, user, role, kind, record_id,"
                     " number, title, bin_id, note, changes) VALUES(?,?,?,?,?,?,?,?,?,?,?,?)");
    for (int row = 0; row < entries.rows.count(); ++row) {
        bind_row(put, entries.rows, row,
                 {true, false, false, false, false, true, true, false, false, true, false, false});
        if (!put.run())
            return Outcome::failure(local.error());
    }
    PgConnection::Query kept_rows = server.exec(
        "SELECT bin_id, -bin_id, pos, deleted_at, computer, usr, role, number, title, row::text"
        " FROM " +
        bin + " ORDER BY bin_id");
    if (!kept_rows.ok())
        return kept_rows;
    SqlStatement put_bin(local.handle(),
                         "INSERT INTO main.bin(bin_id, record_id, pos, deleted_at, computer, user,"
                         " role, number, title, row) VALUES(?,?,?,?,?,?,?,?,?,?)");
    SqlStatement put_large(local.handle(),
                           "INSERT INTO edt.bin_large(bin_id, no, v) VALUES(?, ?, ?)");
    for (int row = 0; row < kept_rows.rows.count(); ++row) {
        bind_row(put_bin, kept_rows.rows, row,
                 {true, true, true, false, false, false, false, false, false, false});
        if (!put_bin.run())
            return Outcome::failure(local.error());
        // One document's bodies and scans at a time.
        PgConnection::Query large = server.exec(
            "SELECT bin_id, no, v FROM " + PgHistory::bin_large_table(alias) + " WHERE bin_id = $1",
            {kept_rows.rows.integer(row, 0)});
        if (!large.ok())
            return large;
        for (int value = 0; value < large.rows.count(); ++value) {
            put_large.bind_int(1, large.rows.integer(value, 0));
            put_large.bind_int(2, large.rows.integer(value, 1));
            if (large.rows.is_null(value, 2))
                put_large.bind_null(3);
            else
                put_large.bind_blob(3, large.rows.bytes(value, 2));
            if (!put_large.run())
                return Outcome::failure(local.error());
        }
    }
    return Outcome();
}

// Inside the replacement's transaction: the pair's bin and history in place of the server's,
// the records' ids mapped to the server's new ones (ids), a document in the bin named by its
// entry (-bin_id), the entries of documents removed for good keeping no id.
Outcome replace_history_rows(PgConnection& server, const QString& alias, SqlConnection& local,
                             const QHash<qint64, qint64>& ids) {
    const PgHistory::Present kept = PgHistory::present(server, alias);
    if (!kept.ok() || !kept.yes)
        return kept;
    const QByteArray history = PgHistory::history_table(alias);
    const QByteArray bin = PgHistory::bin_table(alias);
    for (const QByteArray& sql : {"DELETE FROM " + history, "DELETE FROM " + bin,
                                  "DELETE FROM " + PgHistory::bin_large_table(alias)})
        if (const auto emptied = server.exec(sql); !emptied.ok())
            return emptied;
    if (!SqlStatement(local.handle(), "SELECT 1 FROM main.history, main.bin, edt.bin_large LIMIT 0")
             .ok())
        return Outcome(); // a pair without them: the server's register starts them anew
    // The bodies and scans of what is in the pair's bin, wherever the pair keeps them.
    const QByteArray binned = binned_large_sql(local, "main", "edt");
    if (binned.isEmpty())
        return Outcome::failure(local.error());
    QHash<qint64, qint64> in_bin; // record id, bin entry
    SqlStatement bins(local.handle(), "SELECT bin_id, record_id, pos, deleted_at, computer, user,"
                                      " role, number, title, row FROM main.bin ORDER BY bin_id");
    while (bins.next_row()) {
        const qint64 bin_id = bins.column_int(0);
        in_bin.insert(bins.column_int(1), bin_id);
        QList<QVariant> values{bin_id, -bin_id, bins.column_int(2)};
        for (int column = 3; column <= 9; ++column)
            values.append(bins.is_null(column)
                              ? QVariant()
                              : QVariant(QString::fromUtf8(bins.column_bytes(column))));
        if (const auto put = server.exec(
                "INSERT INTO " + bin +
                    "(bin_id, record_id, pos, deleted_at, computer, usr, role, number, title, row)"
                    " VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10::text::jsonb)",
                values);
            !put.ok())
            return put;
        SqlStatement large(local.handle(),
                           "SELECT no, v FROM (" + binned + ") WHERE bin_id = ? ORDER BY no");
        large.bind_int(1, bin_id);
        while (large.next_row())
            if (const auto put = server.exec("INSERT INTO " + PgHistory::bin_large_table(alias) +
                                                 "(bin_id, no, v) VALUES ($1, $2, $3)",
                                             {bin_id, large.column_int(0), large.column_bytes(1)});
                !put.ok())
                return put;
    }
    if (const auto counted = server.exec(
            "SELECT setval(pg_get_serial_sequence('" + bin +
            "', 'bin_id'), (SELECT coalesce(max(bin_id), 0) + 1 FROM " + bin + "), false)");
        !counted.ok())
        return counted;
    SqlStatement entries(local.handle(), "SELECT at, computer, user, role, kind, record_id, number,"
                                         " title, bin_id, note, changes FROM main.history"
                                         " ORDER BY id");
    while (entries.next_row()) {
        QList<QVariant> values;
        for (int column : {0, 1, 2, 3})
            values.append(entries.column_text(column));
        values.append(entries.column_int(4));
        const qint64 record = entries.is_null(5) ? 0 : entries.column_int(5);
        values.append(ids.contains(record)      ? QVariant(ids.value(record))
                      : in_bin.contains(record) ? QVariant(-in_bin.value(record))
                                                : QVariant());
        for (int column : {6, 7})
            values.append(entries.is_null(column) ? QVariant()
                                                  : QVariant(entries.column_text(column)));
        values.append(entries.is_null(8) ? QVariant() : QVariant(entries.column_int(8)));
        for (int column : {9, 10})
            values.append(entries.is_null(column) ? QVariant()
                                                  : QVariant(entries.column_text(column)));
        if (const auto put = server.exec(
                "INSERT INTO " + history +
                    "(at, computer, usr, role, kind, record_id, number, title, bin_id, note,"
                    " changes) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11::text::jsonb)",
                values);
            !put.ok())
            return put;
    }
    return Outcome();
}

} // namespace

Outcome copy_server_to_pair(PgConnection& connection, const QString& alias, const QString& file,
                            bool flush, const TransferProgress& progress, const CopyAlong& along) {
    const ServerFields present = server_fields(connection, alias);
    if (!present.ok())
        return present;
    const PairPaths target = pair_paths(file);
    const PairPaths staged = staging_paths(target);
    Outcome done = create_pair_files(staged.zfq, staged.edt, present.fields);
    if (done.ok()) {
        SqlConnection local;
        FieldList fields;
        done = open_pair(staged, false, local, fields);
        // The staged files are not in use yet and are flushed before they replace anything:
        // they need no journal while they are filled.
        if (done.ok() && !local.exec("PRAGMA main.journal_mode=MEMORY; PRAGMA edt.journal_mode="
                                     "MEMORY; PRAGMA main.synchronous=OFF;"
                                     " PRAGMA edt.synchronous=OFF; BEGIN"))
            done = Outcome::failure(pair_failure(staged, local.error()));
        if (done.ok())
            done = connection.write(
                [&] {
                    Outcome copied = copy_rows(connection, alias, present.fields, local, progress);
                    if (copied.ok() && along) {
                        QList<int> same;
                        for (int no = 1; no <= present.fields.size(); ++no)
                            same.append(no);
                        copied = along(connection, alias, PairCopied{local, {}, same});
                    }
                    return copied;
                },
                "REPEATABLE READ READ ONLY");
        if (done.ok() && !local.exec("COMMIT"))
            done = Outcome::failure(pair_failure(staged, local.error()));
    }
    if (done.ok())
        done = move_pair_into_place(staged, target, flush);
    if (!done.ok())
        remove_pair_files(staged);
    return done;
}

ServerSize server_database_size(PgConnection& connection, const QString& alias) {
    ServerSize size;
    const ServerFields present = server_fields(connection, alias);
    if (!present.ok()) {
        size.fail(present.problem());
        return size;
    }
    QStringList tables = {QString::fromLatin1(PgLayout::fields_table(alias)),
                          QString::fromLatin1(PgLayout::records_table(alias)),
                          QString::fromLatin1(PgLayout::changes_table(alias))};
    // The values' own lengths: octet_length reads a long value's length from its header,
    // without fetching or uncompressing it.
    QByteArray values = "0";
    for (int no = 1; no <= present.fields.size(); ++no) {
        if (!present.fields[no - 1].is_large())
            continue;
        tables.append(QString::fromLatin1(PgLayout::large_table(alias, no)));
        values += " + (SELECT coalesce(sum(octet_length(v)), 0) FROM " +
                  PgLayout::large_table(alias, no) + ")";
    }
    const PgConnection::Query sizes =
        connection.exec("SELECT (SELECT coalesce(sum(pg_total_relation_size(to_regclass(t))), 0)"
                        " FROM unnest(string_to_array($1, ',')) t)::bigint, (" +
                            values + ")::bigint + pg_total_relation_size(to_regclass($2))",
                        {tables.join(QLatin1Char(',')), tables[1]});
    if (!sizes.ok()) {
        size.fail(sizes.problem());
        return size;
    }
    size.bytes = std::max(sizes.rows.integer(0, 0), sizes.rows.integer(0, 1));
    return size;
}

Outcome replace_server_from_pair(PgConnection& connection, const QString& alias,
                                 const QString& file, const TransferProgress& progress,
                                 const CopyAlong& along) {
    const PairPaths paths = pair_paths(file);
    SqlConnection local;
    FieldList local_fields;
    if (const Outcome opened = open_pair(paths, true, local, local_fields); !opened.ok())
        return opened;
    const ServerFields present = server_fields(connection, alias);
    if (!present.ok())
        return present;
    // Local field number for each server field, by name; 0 where the pair lacks it.
    QList<int> from;
    for (const FieldDefinition& field : present.fields) {
        int found = 0;
        for (int no = 1; no <= local_fields.size(); ++no)
            if (local_fields[no - 1].name == field.name &&
                local_fields[no - 1].is_large() == field.is_large())
                found = no;
        from.append(found);
    }
    const QByteArray records = PgLayout::records_table(alias);
    QHash<qint64, qint64> new_ids; // local id, server id
    return connection.write([&]() -> Outcome {
        new_ids.clear();
        // The history's triggers leave the replacement to the one entry it brings.
        if (const auto told =
                connection.exec("SELECT set_config('korvane.action', 'replace', true)");
            !told.ok())
            return told;
        // Purges and other replacements wait; readers keep the old register until the end.
        if (const auto locked =
                connection.exec("LOCK TABLE " + records + " IN SHARE ROW EXCLUSIVE MODE");
            !locked.ok())
            return locked;
        // The large values go with their records (ON DELETE CASCADE).
        if (const auto emptied = connection.exec("DELETE FROM " + records); !emptied.ok())
            return emptied;
        // Every computer's view of the register is out of date now.
        if (const auto counted =
                connection.exec("UPDATE " + PgLayout::changes_table(alias) + " SET n = n + 1");
            !counted.ok())
            return counted;
        // The short values come with their record; each large one is read by id.
        QByteArray columns = "id, deleted";
        QList<int> short_fields; // server field numbers, in the order of the columns
        for (int no = 1; no <= present.fields.size(); ++no)
            if (from[no - 1] != 0 && !present.fields[no - 1].is_large()) {
                columns += ", " + short_column(from[no - 1]);
                short_fields.append(no);
            }
        qint64 total = 0;
        if (progress) {
            SqlStatement counted(local.handle(), "SELECT count(*) FROM main.records");
            total = counted.next_row() ? counted.column_int(0) : 0;
        }
        qint64 done = 0;
        int told = -1;
        SqlStatement read(local.handle(), "SELECT " + columns + " FROM main.records ORDER BY pos");
        int rc;
        while ((rc = read.step()) == SQLITE_ROW) {
            // Told once per percent: each telling may repaint a window.
            if (progress && total > 0 && int(done * 100 / total) != told) {
                told = int(done * 100 / total);
                progress(told);
            }
            ++done;
            const qint64 local_id = read.column_int(0);
            QByteArray assignments = "deleted";
            QByteArray params = "$1";
            QList<QVariant> values{read.column_int(1) != 0};
            for (int i = 0; i < short_fields.size(); ++i) {
                if (read.is_null(i + 2))
                    continue;
                values.append(QString::fromUtf8(read.column_bytes(i + 2)));
                assignments += ", " + PgLayout::short_column(short_fields[i]);
                params += ", $" + QByteArray::number(values.size());
            }
            PgConnection::Query added =
                connection.exec("INSERT INTO " + records + "(" + assignments + ") VALUES (" +
                                    params + ") RETURNING id",
                                values);
            if (!added.ok())
                return added;
            const qint64 id = added.rows.integer(0, 0);
            new_ids.insert(local_id, id);
            for (int no = 1; no <= present.fields.size(); ++no) {
                if (from[no - 1] == 0 || !present.fields[no - 1].is_large())
                    continue;
                SqlStatement value(local.handle(), "SELECT v FROM edt." +
                                                       large_table(from[no - 1]) + " WHERE id = ?");
                value.bind_int(1, local_id);
                if (!value.next_row() || value.is_null(0))
                    continue;
                if (const auto written =
                        connection.exec("INSERT INTO " + PgLayout::large_table(alias, no) +
                                            "(id, v) VALUES ($1, $2)",
                                        {id, value.column_bytes(0)});
                    !written.ok())
                    return written;
            }
        }
        if (rc != SQLITE_DONE)
            return Outcome::failure(local.error());
        if (const Outcome carried = replace_history_rows(connection, alias, local, new_ids);
            !carried.ok())
            return carried;
        if (along)
            if (const Outcome carried = along(connection, alias, PairCopied{local, new_ids, from});
                !carried.ok())
                return carried;
        if (progress)
            progress(100);
        return Outcome();
    });
}

} // namespace korvane
