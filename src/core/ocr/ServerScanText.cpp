#include "core/ocr/ServerScanText.h"

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgLayout.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqlStatement.h"
#include "core/platform/Register.h"

#include <QCryptographicHash>

#include <vector>

#include <sqlite3.h>

namespace korvane::scan_text::server {

namespace {

constexpr int SLOTS = 5;
// Unread scans are looked at this many at a time while the first ones are claimed by others.
constexpr int CANDIDATES = 8;
// Texts are copied this many at a time, so a register of long texts never sits in memory.
constexpr int TEXT_PAGE = 256;

QByteArray text_table(const QString& alias) {
    return PgLayout::scan_text_table(alias);
}

QByteArray scan_table(const QString& alias, int slot) {
    return PgLayout::large_table(alias, reg::scan_field(slot));
}

// Every stored scan of the register as (id, slot).
QByteArray all_scans_sql(const QString& alias) {
    QByteArray sql;
    for (int slot = 1; slot <= SLOTS; ++slot) {
        if (!sql.isEmpty())
            sql += " UNION ALL ";
        sql += "SELECT id, " + QByteArray::number(slot) + " AS slot FROM " +
               scan_table(alias, slot) + " WHERE v IS NOT NULL";
    }
    return sql;
}

// The key of a scan's claim: the pair of 32-bit keys, apart from the single 64-bit keys
// under which the layout is made. The first names the register's scans, the second the scan;
// two scans that share one (ids beyond 2^28) only wait for each other.
QList<QVariant> claim_key(const QString& alias, const ScanRef& ref) {
    return {QString(QString::fromLatin1(text_table(alias)) + QStringLiteral(":claim")),
            qint64((ref.id * 8 + ref.slot) & 0x7fffffff)};
}

QString md5_of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex());
}

} // namespace

bool has_table(PgConnection& connection, const QString& alias) {
    PgConnection::Query found = connection.exec("SELECT to_regclass($1) IS NOT NULL",
                                                {QString::fromLatin1(text_table(alias))});
    return found.ok() && found.rows.count() == 1 && found.rows.boolean(0, 0);
}

Outcome prepare_session(PgConnection& connection) {
    return connection.exec("SELECT set_config('tcp_keepalives_idle', '60', false),"
                           " set_config('tcp_keepalives_interval', '10', false),"
                           " set_config('tcp_keepalives_count', '3', false)");
}

Claimed claim_next(PgConnection& connection, const QString& alias) {
    Claimed claimed;
    const QByteArray texts = text_table(alias);
    for (int offset = 0;; offset += CANDIDATES) {
        PgConnection::Query unread = connection.exec_repeated(
            "SELECT s.id, s.slot FROM (" + all_scans_sql(alias) +
                ") s WHERE NOT EXISTS (SELECT 1 FROM " + texts +
                " t WHERE t.id = s.id AND t.slot = s.slot) ORDER BY s.id, s.slot LIMIT " +
                QByteArray::number(CANDIDATES) + " OFFSET $1",
            {offset});
        if (!unread.ok()) {
            static_cast<Outcome&>(claimed) = unread;
            return claimed;
        }
        for (int row = 0; row < unread.rows.count(); ++row) {
            const ScanRef ref{unread.rows.integer(row, 0), int(unread.rows.integer(row, 1))};
            PgConnection::Query locked = connection.exec_repeated(
                "SELECT pg_try_advisory_lock(hashtext($1), $2::integer)", claim_key(alias, ref));
            if (!locked.ok()) {
                static_cast<Outcome&>(claimed) = locked;
                return claimed;
            }
            if (!locked.rows.boolean(0, 0))
                continue; // another computer reads it
            // Read and stored by another since the list was read: not to be read again.
            PgConnection::Query still = connection.exec_repeated(
                "SELECT NOT EXISTS (SELECT 1 FROM " + texts + " WHERE id = $1 AND slot = $2)",
                {ref.id, ref.slot});
            if (still.ok() && still.rows.boolean(0, 0)) {
                claimed.ref = ref;
                return claimed;
            }
            release(connection, alias, ref);
            if (!still.ok()) {
                static_cast<Outcome&>(claimed) = still;
                return claimed;
            }
        }
        if (unread.rows.count() < CANDIDATES)
            return claimed; // every unread scan is claimed by others, or there is none
    }
}

void release(PgConnection& connection, const QString& alias, const ScanRef& ref) {
    // A lost session took its claims with it; reconnecting only to give one back would hold a
    // closing program up while the server is away.
    if (ref.valid() && !connection.lost())
        connection.exec_repeated("SELECT pg_advisory_unlock(hashtext($1), $2::integer)",
                                 claim_key(alias, ref));
}

bool counts(PgConnection& connection, const QString& alias, Counts& counts) {
    PgConnection::Query counted =
        connection.exec_repeated("SELECT (SELECT count(*) FROM (" + all_scans_sql(alias) +
                                 ") s), (SELECT count(*) FROM " + text_table(alias) + ")");
    if (!counted.ok())
        return false;
    counts.scans = int(counted.rows.integer(0, 0));
    counts.done = int(counted.rows.integer(0, 1));
    return true;
}

bool read_scan_bytes(PgConnection& connection, const QString& alias, const ScanRef& ref,
                     QByteArray& bytes) {
    bytes.clear();
    PgConnection::Query read = connection.exec_repeated(
        "SELECT v FROM " + scan_table(alias, ref.slot) + " WHERE id = $1", {ref.id});
    if (!read.ok())
        return false;
    if (read.rows.count() == 1)
        bytes = read.rows.bytes(0, 0);
    return true;
}

qint64 scan_size(PgConnection& connection, const QString& alias, const ScanRef& ref) {
    // The size is read from the value's header: nothing of the scan travels.
    PgConnection::Query size = connection.exec_repeated(
        "SELECT octet_length(v)::bigint FROM " + scan_table(alias, ref.slot) + " WHERE id = $1",
        {ref.id});
    if (!size.ok() || size.rows.count() != 1 || size.rows.is_null(0, 0))
        return -1;
    return size.rows.integer(0, 0);
}

SaveResult save(PgConnection& connection, const QString& alias, const ScanRef& ref,
                const QByteArray& scan_bytes, qint64 scan_size, Status status, const QString& text,
                const QString& note) {
    SaveResult result;
    const QString digest = scan_bytes.isEmpty() ? QString() : md5_of(scan_bytes);
    // The scan is locked against a change while the text goes in: a change made meanwhile
    // either came first (the scan no longer matches, nothing is stored) or waits and then
    // drops the text through its trigger.
    PgConnection::Query stored = connection.exec_repeated(
        "INSERT INTO " + text_table(alias) +
            "(id, slot, status, text, note, scan_size, scan_md5)"
            " SELECT $1, $2, $3, coalesce($4, ''), coalesce($5, ''), $6, coalesce($7, '')"
            " FROM (SELECT v FROM " +
            scan_table(alias, ref.slot) +
            " WHERE id = $1 FOR SHARE) f"
            " WHERE octet_length(f.v) = $6 AND (coalesce($7, '') = '' OR md5(f.v) = $7)"
            " ON CONFLICT (id, slot) DO NOTHING",
        {ref.id, ref.slot, int(status), text, note, scan_size, digest});
    if (!stored.ok()) {
        result.busy = connection.lost();
        result.fail(stored.problem());
        return result;
    }
    result.stored = stored.rows.command().endsWith(" 1");
    return result;
}

Rows rows_of(PgConnection& connection, const QString& alias, qint64 id) {
    Rows rows;
    PgConnection::Query read =
        connection.exec_repeated("SELECT slot, status, text, note FROM " + text_table(alias) +
                                     " WHERE id = $1 ORDER BY slot",
                                 {id});
    if (!read.ok()) {
        rows.fail(read.problem());
        return rows;
    }
    for (int row = 0; row < read.rows.count(); ++row)
        rows.rows.append({int(read.rows.integer(row, 0)), Status(read.rows.integer(row, 1)),
                          read.rows.text(row, 2), read.rows.text(row, 3)});
    return rows;
}

Found find(PgConnection& connection, const QString& alias, const FoldedTerm& term) {
    Found found;
    if (term.empty())
        return found;
    // The stored text with exactly A-Z folded, as FoldedTerm folds both sides: the server's
    // answer is the hits, each confirmed here as a body would be.
    PgConnection::Query read =
        connection.exec_repeated("SELECT id, text FROM " + text_table(alias) +
                                     " WHERE status = 1 AND strpos(folded, $1) > 0",
                                 {QString::fromUtf8(term.folded())});
    if (!read.ok()) {
        found.fail(read.problem());
        return found;
    }
    for (int row = 0; row < read.rows.count(); ++row)
        if (term.found_in(read.rows.view(row, 1)))
            found.ids.insert(read.rows.integer(row, 0));
    return found;
}

Outcome copy_to_pair(PgConnection& server, const QString& alias, const PairCopied& copied) {
    if (!has_table(server, alias))
        return Outcome();
    SqlConnection& pair = copied.pair;
    if (const Outcome made = create_schema_in_transaction(pair); !made)
        return made;
    // The copy's ids are the server's. length() of a blob is read from its header.
    std::vector<SqlStatement> puts;
    for (int slot = 1; slot <= SLOTS; ++slot) {
        puts.emplace_back(pair.handle(), "INSERT INTO edt.scan_text(id, slot, status, text, note)"
                                         " SELECT ?1, ?2, ?3, ?4, ?5 WHERE (SELECT length(v)"
                                         " FROM edt." +
                                             large_table(reg::scan_field(slot)) +
                                             " WHERE id = ?1) = ?6");
        if (!puts.back().ok())
            return Outcome::failure(
                QStringLiteral("影印文件的识别文字未能复制：%1").arg(pair.error()));
    }
    qint64 after_id = -1;
    qint64 after_slot = 0;
    for (;;) {
        PgConnection::Query page =
            server.exec("SELECT id, slot, status, text, note, scan_size FROM " + text_table(alias) +
                            " WHERE (id, slot) > ($1, $2) ORDER BY id, slot LIMIT " +
                            QByteArray::number(TEXT_PAGE),
                        {after_id, after_slot});
        if (!page.ok())
            return page;
        for (int row = 0; row < page.rows.count(); ++row) {
            after_id = page.rows.integer(row, 0);
            after_slot = page.rows.integer(row, 1);
            if (after_slot < 1 || after_slot > SLOTS)
                continue;
            SqlStatement& insert = puts[size_t(after_slot - 1)];
            insert.bind_int(1, after_id);
            insert.bind_int(2, after_slot);
            insert.bind_int(3, page.rows.integer(row, 2));
            insert.bind_text(4, page.rows.bytes(row, 3));
            insert.bind_text(5, page.rows.bytes(row, 4));
            insert.bind_int(6, page.rows.integer(row, 5));
            if (!insert.run())
                return Outcome::failure(
                    QStringLiteral("影印文件的识别文字未能复制：%1").arg(pair.error()));
        }
        if (page.rows.count() < TEXT_PAGE)
            return Outcome();
    }
}

Outcome copy_from_pair(PgConnection& server, const QString& alias, const PairCopied& copied) {
    SqlConnection& pair = copied.pair;
    SqlStatement probe(
        pair.handle(),
        "SELECT 1 FROM edt.sqlite_master WHERE type = 'table' AND name = 'scan_text'");
    if (!probe.ok() || !probe.next_row() || !has_table(server, alias))
        return Outcome();
    probe.finalize();
    // Which of the pair's slots goes into which of the server's: by the fields' names.
    for (int slot = 1; slot <= SLOTS; ++slot) {
        const int server_no = reg::scan_field(slot);
        const int pair_no =
            server_no <= copied.pair_field.size() ? copied.pair_field[server_no - 1] : 0;
        int pair_slot = 0;
        for (int s = 1; s <= SLOTS; ++s)
            if (reg::scan_field(s) == pair_no)
                pair_slot = s;
        if (pair_slot == 0)
            continue;
        SqlStatement read(pair.handle(),
                          "SELECT t.id, t.status, t.text, t.note, length(CAST(f.v AS BLOB))"
                          " FROM edt.scan_text t JOIN edt." +
                              large_table(pair_no) +
                              " f ON f.id = t.id WHERE t.slot = ? ORDER BY t.id");
        read.bind_int(1, pair_slot);
        int rc;
        while ((rc = read.step()) == SQLITE_ROW) {
            const qint64 id = copied.server_id.value(read.column_int(0), -1);
            if (id < 0)
                continue;
            // The server's scan was written from the pair's in this transaction: its MD5 is
            // taken from there.
            const PgConnection::Query put = server.exec_repeated(
                "INSERT INTO " + text_table(alias) +
                    "(id, slot, status, text, note, scan_size, scan_md5)"
                    " SELECT $1, $2, $3, coalesce($4, ''), coalesce($5, ''), $6, md5(v) FROM " +
                    scan_table(alias, slot) +
                    " WHERE id = $1 AND octet_length(v) = $6 ON CONFLICT (id, slot) DO NOTHING",
                {id, slot, read.column_int(1), QString::fromUtf8(read.column_bytes(2)),
                 QString::fromUtf8(read.column_bytes(3)), read.column_int(4)});
            if (!put.ok())
                return put;
        }
        if (rc != SQLITE_DONE)
            return Outcome::failure(pair.error());
    }
    return Outcome();
}

} // namespace korvane::scan_text::server
