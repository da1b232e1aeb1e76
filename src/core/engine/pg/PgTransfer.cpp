#include "core/engine/pg/PgTransfer.h"

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgLayout.h"
#include "core/engine/sqlite/SqlPair.h"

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
    return connection.write([&]() -> Outcome {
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
        QHash<qint64, qint64> server_id; // only kept for what goes along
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
            if (along)
                server_id.insert(local_id, id);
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
        if (along)
            if (const Outcome carried =
                    along(connection, alias, PairCopied{local, std::move(server_id), from});
                !carried.ok())
                return carried;
        if (progress)
            progress(100);
        return Outcome();
    });
}

} // namespace korvane
