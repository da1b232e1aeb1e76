#include "core/engine/sqlite/SqliteBackend.h"

#include "core/engine/sqlite/SqlValues.h"
#include "core/engine/sqlite/WriteMark.h"

#include <algorithm>

#include <sqlite3.h>

namespace korvane {

// Failures that are not the index's: the write is not made again for them. The connection
// gives extended codes; their low byte is the kind.
bool disk_or_lock_failure(int code) {
    switch (code & 0xff) {
    case SQLITE_OK: // the body gave up on its own, for a reason of its own
    case SQLITE_ROW:
    case SQLITE_DONE:
    case SQLITE_IOERR:
    case SQLITE_FULL:
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_INTERRUPT:
        return true;
    default:
        return false;
    }
}

quint64 SqliteBackend::field_bit(int field_no) {
    return field_no <= 64 ? quint64(1) << (field_no - 1) : kAllFields;
}

SqliteBackend::ScanForm* SqliteBackend::form(quint64 mask) {
    quint64 all_short = 0;
    for (int no = 1; no <= fields.size(); ++no) {
        if (!fields[no - 1].is_large())
            all_short |= field_bit(no);
    }
    if ((mask & all_short) == all_short)
        mask = kAllFields;
    if (auto found = m_forms.find(mask); found != m_forms.end())
        return found->second.get();
    if (m_forms.size() >= 32) {
        // Many different field sets over time: keep only the one in use.
        for (auto it = m_forms.begin(); it != m_forms.end();)
            it = it->second.get() == m_form ? std::next(it) : m_forms.erase(it);
    }
    auto created = std::make_unique<ScanForm>();
    created->mask = mask;
    created->column.assign(size_t(fields.size()), -1);
    // The position is not read along: a scan pays for every column of every row, and the
    // positions are known here already (see position_of).
    QByteArray sql = "SELECT id";
    int column = 1;
    for (int no = 1; no <= fields.size(); ++no) {
        if (!fields[no - 1].is_large() && (mask & field_bit(no))) {
            sql += ", " + short_column(no);
            created->column[size_t(no - 1)] = column++;
        }
    }
    sql += " FROM main.records WHERE pos >= ? ORDER BY pos";
    if (!created->statement.prepare(db(), sql))
        return nullptr;
    return m_forms.emplace(mask, std::move(created)).first->second.get();
}

void SqliteBackend::use_form(ScanForm* next) {
    if (next == m_form)
        return;
    release();
    m_form = next;
}

SqliteBackend::Opened SqliteBackend::open(const PairPaths& paths, const QString& identity) {
    Opened opened;
    auto backend = std::unique_ptr<SqliteBackend>(new SqliteBackend);
    backend->paths = paths;
    backend->m_alias = paths.alias;
    backend->identity_path = identity;
    if (const Outcome done = open_pair(paths, false, backend->connection, backend->fields); !done)
        opened.fail(done.problem());
    else if (const Outcome started = backend->start(); !started)
        opened.fail(started.problem());
    else
        opened.backend = std::move(backend);
    return opened;
}

Outcome SqliteBackend::start() {
    m_large_readers.clear();
    m_large_readers.resize(size_t(fields.size()));
    m_alone_reads.clear();
    m_alone_reads.resize(size_t(fields.size()));
    m_write_statements.clear();
    m_form = form(kAllFields);
    // Positions with gaps (left by purges) are read as they are: the record numbers are
    // their ranks, so nothing needs to be rewritten.
    if (!m_form || !refresh_count())
        return Outcome::failure(write_error());
    m_history = detect_history();
    m_cur = 1;
    int indexed = 0;
    for (int no = 1; no <= fields.size() && indexed == 0; ++no) {
        if (fields[no - 1].type == FIELD_BYTES &&
            fields[no - 1].name == QString::fromUtf8(kIndexedFieldName))
            indexed = no;
    }
    body_index.open(connection, indexed);
    return {};
}

void SqliteBackend::release() {
    if (m_form)
        m_form->statement.reset();
    m_on_row = false;
    for (LargeReader& reader : m_large_readers) {
        if (reader.on_row)
            reader.statement.reset();
        reader.on_row = false;
    }
}

qint64 SqliteBackend::position_of(int record_no) {
    if (m_dense)
        return record_no;
    if (record_no == 1)
        return m_first_position;
    if (record_no == m_count)
        return m_last_position;
    if (!m_positions_loaded && !load_positions())
        return -1;
    return m_positions[size_t(record_no - 1)];
}

qint64 SqliteBackend::row_position() {
    if (m_dense || m_positions_loaded || m_cur == 1 || m_cur == m_count)
        return position_of(m_cur);
    // A cursor changing form in the middle of a register with gaps: one row is asked for by
    // its id rather than the positions of every record read in.
    SqlStatement find(db(), "SELECT pos FROM main.records WHERE id = ?");
    find.bind_int(1, m_form->statement.column_int(0));
    if (find.next_row())
        return find.column_int(0);
    m_read_failure = write_error();
    return -1;
}

qint64 SqliteBackend::next_position() const {
    if (m_count == 0)
        return 1;
    return m_dense ? m_count + 1 : m_last_position + 1;
}

bool SqliteBackend::load_positions() {
    std::vector<qint64> positions;
    positions.reserve(size_t(m_count));
    SqlStatement all(db(), "SELECT pos FROM main.records ORDER BY pos");
    int rc;
    while ((rc = all.step()) == SQLITE_ROW)
        positions.push_back(all.column_int(0));
    if (rc != SQLITE_DONE || int(positions.size()) != m_count) {
        m_read_failure = write_error();
        return false;
    }
    m_positions = std::move(positions);
    m_positions_loaded = true;
    return true;
}

void SqliteBackend::positions_added(qint64 first, int added) {
    if (m_dense && first == m_count + 1) {
        m_count += added;
        m_last_position = m_count;
        return;
    }
    if (m_dense) {
        m_positions.resize(size_t(m_count));
        for (int no = 1; no <= m_count; ++no)
            m_positions[size_t(no - 1)] = no;
        m_positions_loaded = true;
        m_dense = false;
    }
    if (m_positions_loaded) {
        for (int i = 0; i < added; ++i)
            m_positions.push_back(first + i);
    }
    if (m_count == 0)
        m_first_position = first;
    m_count += added;
    m_last_position = first + added - 1;
}

void SqliteBackend::positions_removed(const std::vector<qint64>& removed) {
    if (!m_dense && !m_positions_loaded) {
        // Nothing in memory to keep up to date: the files tell the rest.
        refresh_count();
        return;
    }
    std::vector<qint64> kept;
    kept.reserve(size_t(std::max(m_count - int(removed.size()), 0)));
    auto gone = removed.begin();
    for (int no = 1; no <= m_count; ++no) {
        const qint64 position = m_dense ? no : m_positions[size_t(no - 1)];
        while (gone != removed.end() && *gone < position)
            ++gone;
        if (gone == removed.end() || *gone != position)
            kept.push_back(position);
    }
    m_count = int(kept.size());
    m_first_position = kept.empty() ? 1 : kept.front();
    m_last_position = kept.empty() ? 0 : kept.back();
    // Removing only the last records leaves the positions as they were: 1..count.
    m_dense = kept.empty() || (kept.front() == 1 && kept.back() == qint64(kept.size()));
    m_positions_loaded = !m_dense;
    m_positions = m_dense ? std::vector<qint64>() : std::move(kept);
}

bool SqliteBackend::seek() {
    if (m_on_row)
        return true;
    if (m_cur < 1 || m_cur > m_count || !m_form)
        return false;
    return seek_position(position_of(m_cur));
}

bool SqliteBackend::seek_position(qint64 position) {
    if (position < 1)
        return false;
    SqlStatement& scan = m_form->statement;
    scan.reset();
    scan.bind_int(1, position);
    const int rc = scan.step();
    if (rc == SQLITE_ROW) {
        m_on_row = true;
        return true;
    }
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        m_read_failure = write_error();
    scan.reset();
    return false;
}

bool SqliteBackend::seek_after(qint64 position) {
    SqlStatement& scan = m_form->statement;
    scan.reset();
    scan.bind_int(1, position + 1);
    const int rc = scan.step();
    m_on_row = rc == SQLITE_ROW;
    if (m_on_row)
        return true;
    if (rc != SQLITE_DONE)
        m_read_failure = write_error();
    scan.reset();
    return false;
}

void SqliteBackend::move_to(int record_no) {
    const int target = std::clamp(record_no, 1, m_count + 1);
    if (m_on_row && target == m_cur + 1 && target <= m_count) {
        if (!m_narrowed) {
            // The fields read on the first record show what this scan needs; a scan that
            // reads none (only large values, say) walks the index of positions alone.
            m_narrowed = true;
            if (ScanForm* narrow = form(m_read_mask); narrow && narrow != m_form) {
                // The narrower statement goes on from the row after this one.
                const qint64 here = row_position();
                use_form(narrow);
                m_cur = target;
                if (here >= 1)
                    seek_after(here);
                return;
            }
        }
        // The common step of a scan: the statement already stands before the next record,
        // and the row after the current one in position order is the next record.
        if (m_form->statement.next_row()) {
            m_cur = target;
            return;
        }
        release();
        m_cur = target;
        return;
    }
    if (target != m_cur) {
        release();
        m_read_mask = 0;
        m_narrowed = false;
        m_form = form(kAllFields);
    }
    m_cur = target;
}

qint64 SqliteBackend::current_id() {
    return seek() ? m_form->statement.column_int(0) : -1;
}

int SqliteBackend::number_of(qint64 id) {
    if (!m_position_read.ok() &&
        !m_position_read.prepare(db(), "SELECT pos FROM main.records WHERE id = ?")) {
        m_read_failure = write_error();
        return 0;
    }
    m_position_read.bind_int(1, id);
    const int rc = m_position_read.step();
    const bool found = rc == SQLITE_ROW;
    const qint64 position = found ? m_position_read.column_int(0) : -1;
    m_position_read.reset();
    if (!found) {
        if (rc != SQLITE_DONE)
            m_read_failure = write_error();
        return 0;
    }
    // A record's number is its rank among the positions.
    if (m_dense)
        return position >= 1 && position <= m_count ? int(position) : 0;
    if (!m_positions_loaded && !load_positions())
        return 0;
    const auto at = std::lower_bound(m_positions.begin(), m_positions.end(), position);
    return at != m_positions.end() && *at == position ? int(at - m_positions.begin()) + 1 : 0;
}

bool SqliteBackend::current_deleted() {
    // Asked for seldom, so the cursor does not carry the mark along every scan.
    const qint64 id = current_id();
    if (id < 0 || (!m_deleted_read.ok() &&
                   !m_deleted_read.prepare(db(), "SELECT deleted FROM main.records WHERE id = ?")))
        return false;
    m_deleted_read.bind_int(1, id);
    const bool deleted = m_deleted_read.next_row() && m_deleted_read.column_int(0) != 0;
    m_deleted_read.reset();
    return deleted;
}

int SqliteBackend::cursor_column(int field_no) {
    if (!seek())
        return -1;
    m_read_mask |= field_bit(field_no);
    if (m_form->column[size_t(field_no - 1)] < 0) {
        ScanForm* wider = form(m_form->mask | m_read_mask);
        if (!wider)
            return -1;
        const qint64 here = row_position();
        use_form(wider);
        if (!seek_position(here))
            return -1;
    }
    return m_form->column[size_t(field_no - 1)];
}

QVariant SqliteBackend::read_short(int field_no) {
    const int column = cursor_column(field_no);
    if (column < 0)
        return empty_value(fields[field_no - 1].type);
    return column_value(m_form->statement, column, fields[field_no - 1].type);
}

const char* SqliteBackend::short_text(int field_no, int& size) {
    size = 0;
    const int column = cursor_column(field_no);
    if (column < 0)
        return nullptr;
    sqlite3_stmt* statement = m_form->statement.handle();
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (text)
        size = sqlite3_column_bytes(statement, column);
    return text;
}

bool SqliteBackend::find_large(int field_no, qint64 id) {
    LargeReader& reader = m_large_readers[size_t(field_no - 1)];
    SqlStatement& read = reader.statement;
    if (!read.ok() && !read.prepare(db(), "SELECT id, v FROM edt." + large_table(field_no) +
                                              " WHERE id >= ? ORDER BY id"))
        return false;
    bool stepped = false;
    for (;;) {
        if (reader.on_row && id == reader.row_id)
            return true;
        if (reader.on_row && id >= reader.empty_from && id < reader.row_id)
            return false;
        int rc;
        bool sought = false;
        if (reader.on_row && id > reader.row_id && !stepped) {
            // One step on, the usual case in a scan; a longer way is sought directly.
            reader.empty_from = reader.row_id + 1;
            rc = read.step();
        } else {
            read.reset();
            read.bind_int(1, id);
            reader.empty_from = id;
            rc = read.step();
            sought = true;
        }
        stepped = true;
        reader.on_row = rc == SQLITE_ROW;
        if (reader.on_row) {
            reader.row_id = read.column_int(0);
            // A row sought from id on has an id of at least that, unless the table has lost
            // its integer key to damage and holds ids that are no numbers: seeking again
            // would find the same row forever.
            if (sought && reader.row_id < id) {
                read.reset();
                reader.on_row = false;
                return false;
            }
            continue;
        }
        if (rc != SQLITE_DONE)
            m_read_failure = write_error();
        read.reset();
        return false;
    }
}

QVariant SqliteBackend::read_large(int field_no, qint64 id) {
    const int32_t type = fields[field_no - 1].type;
    if (!find_large(field_no, id))
        return empty_value(type);
    return column_value(m_large_readers[size_t(field_no - 1)].statement, 1, type);
}

QVariant SqliteBackend::read_large_alone(int field_no, qint64 id) {
    SqlStatement& read = m_alone_reads[size_t(field_no - 1)];
    if (!read.ok() &&
        !read.prepare(db(), "SELECT r.id, e.v FROM main.records r LEFT JOIN edt." +
                                large_table(field_no) + " e ON e.id = r.id WHERE r.id = ?"))
        return {};
    read.bind_int(1, id);
    QVariant value;
    if (read.next_row()) // a record without a stored value reads a NULL, its empty value
        value = column_value(read, 1, fields[field_no - 1].type);
    // Nothing stays open between reads, so no write ever waits for this one.
    read.reset();
    return value;
}

const char* SqliteBackend::large_bytes(int field_no, qint64 id, int& size) {
    size = 0;
    if (!find_large(field_no, id))
        return nullptr;
    sqlite3_stmt* read = m_large_readers[size_t(field_no - 1)].statement.handle();
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(read, 1));
    if (bytes)
        size = sqlite3_column_bytes(read, 1);
    return bytes;
}

qint64 SqliteBackend::large_size(int field_no, qint64 id) {
    LargeReader& reader = m_large_readers[size_t(field_no - 1)];
    if (reader.on_row && reader.row_id == id)
        return sqlite3_column_bytes(reader.statement.handle(), 1);
    // Asked of the row itself: the reader would step on to the next stored value and read
    // it whole, and a missing scan is the usual case. length() of a blob comes from the
    // row's header, without reading the value.
    SqlStatement size(db(), "SELECT length(v) FROM edt." + large_table(field_no) + " WHERE id = ?");
    size.bind_int(1, id);
    const int rc = size.step();
    if (rc == SQLITE_ROW)
        return size.column_int(0);
    if (rc != SQLITE_DONE)
        m_read_failure = write_error();
    return 0;
}

QString SqliteBackend::write_error() const {
    return QStringLiteral("资料库“%1”读写失败：%2").arg(paths.zfq_name(), connection.error());
}

Outcome SqliteBackend::write(const std::function<bool()>& body) {
    release();
    ++m_changes;
    const int count_before = m_count;
    // A deferred BEGIN locks only the files the body writes. BEGIN IMMEDIATE would lock both,
    // and a commit holding both goes the multi-file way (an extra journal naming the others,
    // synced with its folder) even when only one of them changed, as when marking a record
    // or adding to a memo.
    auto marked = [&] { return stamp_write_marks(db()); };
    // A register that is to have a bin and a history gets their tables with its first write,
    // not at opening: opening writes nothing (a damaged file is left as it was found).
    const bool first_with_history = m_history_pending && !m_history;
    auto tables = [&] {
        if (first_with_history && !connection.exec(history_schema_sql("main", "edt")))
            return false;
        m_history = m_history || first_with_history;
        return true;
    };
    bool done =
        connection.exec("BEGIN") && tables() && body() && marked() && connection.exec("COMMIT");
    if (!done && body_index.in_step() && !disk_or_lock_failure(sqlite3_errcode(db()))) {
        // A damaged index (it fails as corrupt, or as a broken constraint of its own tables)
        // must not keep the user's write from being stored: the write is made again without
        // it, and the index is built anew. A failing disk or a lock is no fault of the index.
        if (!sqlite3_get_autocommit(db()))
            connection.exec("ROLLBACK");
        body_index.set_aside(connection);
        release();
        done =
            connection.exec("BEGIN") && tables() && body() && marked() && connection.exec("COMMIT");
    }
    if (done) {
        m_history_pending = false;
        return {};
    }
    if (first_with_history)
        m_history = false; // the tables went with the rollback
    const Outcome failed = Outcome::failure(write_error());
    // A failed COMMIT may leave the transaction open (a busy file) or already rolled back
    // (an I/O error); either way nothing of it may stay.
    if (!sqlite3_get_autocommit(db()))
        connection.exec("ROLLBACK");
    // The body may have counted records that are now undone; when a failing disk does not
    // let them be counted again, the count from before the write is the one that holds.
    if (!refresh_count())
        m_count = count_before;
    m_cur = std::min(m_cur, m_count + 1);
    return failed;
}

Outcome SqliteBackend::tidy_body_index(int pages, bool& more) {
    more = false;
    if (!body_index.in_step())
        return {};
    // Not a write of the records (changes stays as it is): nothing listed or read changes.
    release();
    bool merged = false;
    if (connection.exec("BEGIN") && body_index.tidy_step(connection, pages, merged) &&
        stamp_write_marks(db()) && connection.exec("COMMIT")) {
        more = merged;
        return {};
    }
    const Outcome failed = Outcome::failure(write_error());
    const bool index_fault = !disk_or_lock_failure(sqlite3_errcode(db()));
    if (!sqlite3_get_autocommit(db()))
        connection.exec("ROLLBACK");
    if (!index_fault)
        return failed;
    // A damaged index is built anew, as when a write meets it.
    body_index.set_aside(connection);
    return {};
}

bool SqliteBackend::refresh_count() {
    // Three quick questions: the count, and the first and last positions, which are 1 and
    // the count unless purges left gaps. (min and max are asked apart: together they would
    // scan the whole index.)
    SqlStatement rows(db(), "SELECT count(*) FROM main.records");
    SqlStatement first(db(), "SELECT coalesce(min(pos), 1) FROM main.records");
    SqlStatement last(db(), "SELECT coalesce(max(pos), 0) FROM main.records");
    if (!rows.next_row() || !first.next_row() || !last.next_row())
        return false;
    m_count = int(rows.column_int(0));
    m_first_position = first.column_int(0);
    m_last_position = last.column_int(0);
    m_dense = m_first_position == 1 && m_last_position == m_count;
    m_positions.clear();
    m_positions_loaded = false;
    return true;
}

} // namespace korvane
