/*
 * Walks a cursor over numbered records in SQLite and runs writes as transactions. move_to() sets
 * cur; the read methods call seek(), which puts the current form's statement on that record, and
 * take values from its columns. form() builds and caches one SELECT per set of short fields, while
 * large fields are read by id from the edt schema. start() has to succeed first, since it makes
 * the first form and sizes the large-read slots. m_on_row says that the statement stands on cur,
 * so code that moves one without the other must clear it.
 */
#include "platform/SqlDatabase.h"

#include "platform/SqlValues.h"

#include <algorithm>

namespace korvane {

// Field numbers start at 1, so field 3 gives 4. Fields past 64 have no bit of their own and return
// every bit, which makes reading one of them select the full form.
quint64 RecordDatabase::Database::field_bit(int field_no) {
    return field_no <= 64 ? quint64(1) << (field_no - 1) : ALL_FIELDS;
}

RecordDatabase::Database::ScanForm* RecordDatabase::Database::form(quint64 mask) {
    quint64 all_short = 0;
    for (int no = 1; no <= fields.size(); ++no) {
        if (!fields[no - 1].is_large())
            all_short |= field_bit(no);
    }
    // A mask that covers every short field is turned into ALL_FIELDS so that equal queries share
    // one cache entry. With three fields of which the second is large, all_short is binary 101,
    // and a mask of 101 finds the full form.
    if ((mask & all_short) == all_short)
        mask = ALL_FIELDS;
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
    QByteArray sql = "SELECT id, pos, deleted";
    // Columns 0 to 2 are id, pos and deleted. With mask 101, field 1 gets column 3, field 3 gets
    // column 4 and field 2 stays at -1.
    int column = 3;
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

void RecordDatabase::Database::use_form(ScanForm* next) {
    if (next == m_form)
        return;
    // Must come before the switch: release() resets the statement of the form that m_form still
    // points to.
    release();
    m_form = next;
}

bool RecordDatabase::Database::start(QString& error) {
    // Drops statements of an earlier start; each slot is prepared again on the first read of its
    // field.
    m_large_reads.clear();
    m_large_reads.resize(size_t(fields.size()));
    m_form = form(ALL_FIELDS);
    if (!m_form || !refresh_count()) {
        error = write_error();
        return false;
    }
    // Record numbers are kept dense; should a file ever say otherwise, close the gaps
    // (order and contents stay) rather than show numbers that lead nowhere.
    SqlStatement check(db(), "SELECT count(*), coalesce(min(pos), 1) FROM main.records");
    if (!check.next_row()) {
        error = write_error();
        return false;
    }
    // count holds the highest pos here. Positions 1, 2, 4 give three rows against a count of 4, so
    // they are renumbered; an empty table gives 0 and 1 and passes as dense.
    const bool dense = check.column_int(0) == count && check.column_int(1) == 1;
    check.finalize();
    if (!dense && !write([this] { return renumber_after(0); }, error))
        return false;
    cur = 1;
    return true;
}

void RecordDatabase::Database::release() {
    // Reset keeps the statement prepared, so the next seek() only has to bind cur again.
    if (m_form)
        m_form->statement.reset();
    m_on_row = false;
}

bool RecordDatabase::Database::seek() {
    if (m_on_row)
        return true;
    if (cur < 1 || cur > count || !m_form)
        return false;
    SqlStatement& scan = m_form->statement;
    scan.reset();
    scan.bind_int(1, cur);
    // The query asks for pos >= cur, so a gap would return a later record; comparing pos rejects
    // it.
    if (scan.next_row() && scan.column_int(1) == cur) {
        m_on_row = true;
        return true;
    }
    scan.reset();
    return false;
}

void RecordDatabase::Database::move_to(int record_no) {
    const int target = std::clamp(record_no, 1, count + 1);
    if (m_on_row && target == cur + 1 && target <= count) {
        // If only field 2 was read on record 1, m_read_mask is binary 10 and the step to record 2
        // changes to a form with that field alone. The new statement is not on a row yet; the next
        // read seeks it.
        if (!m_narrowed && m_read_mask != 0) {
            // The fields read on the first record show what this scan needs.
            m_narrowed = true;
            if (ScanForm* narrow = form(m_read_mask); narrow && narrow != m_form) {
                use_form(narrow);
                cur = target;
                return;
            }
        }
        // The common step of a scan: the statement already stands before the next record.
        if (m_form->statement.next_row() && m_form->statement.column_int(1) == target) {
            cur = target;
            return;
        }
        // The step failed or met another number, so the next read has to seek the target afresh.
        release();
        cur = target;
        return;
    }
    // Everything else is a jump, including a step of one when no read has put the statement on a
    // row, and a step past the end. Moving to cur itself keeps the form and the mask.
    if (target != cur) {
        release();
        m_read_mask = 0;
        m_narrowed = false;
        m_form = form(ALL_FIELDS);
    }
    cur = target;
}

qint64 RecordDatabase::Database::current_id() {
    return seek() ? m_form->statement.column_int(0) : -1;
}

bool RecordDatabase::Database::current_deleted() {
    return seek() && m_form->statement.column_int(2) != 0;
}

QVariant RecordDatabase::Database::read_short(int field_no) {
    const int32_t type = fields[field_no - 1].type;
    if (!seek())
        return empty_value(type);
    m_read_mask |= field_bit(field_no);
    if (m_form->column[size_t(field_no - 1)] < 0) {
        // Joining both masks keeps the fields already in use, so alternating reads of two fields
        // do not swap forms back and forth.
        ScanForm* wider = form(m_form->mask | m_read_mask);
        if (!wider)
            return empty_value(type);
        use_form(wider);
        if (!seek())
            return empty_value(type);
    }
    return column_value(m_form->statement, m_form->column[size_t(field_no - 1)], type);
}

QVariant RecordDatabase::Database::read_large(int field_no, qint64 id) {
    const int32_t type = fields[field_no - 1].type;
    SqlStatement& read = m_large_reads[size_t(field_no - 1)];
    if (!read.ok() &&
        !read.prepare(db(), "SELECT v FROM edt." + large_table(field_no) + " WHERE id = ?"))
        return empty_value(type);
    read.bind_int(1, id);
    QVariant value = read.next_row() ? column_value(read, 0, type) : empty_value(type);
    // A SELECT left on its row would keep a read open on the file between calls.
    read.reset();
    return value;
}

QString RecordDatabase::Database::write_error() const {
    return QStringLiteral("资料库“%1”读写失败：%2").arg(paths.zfq_name(), connection.error());
}

// body reports failure by returning false, which skips the COMMIT. On success count and cur stay
// as body left them, so a body that adds or removes records must update them itself.
bool RecordDatabase::Database::write(const std::function<bool()>& body, QString& error) {
    release();
    const bool done = connection.exec("BEGIN IMMEDIATE") && body() && connection.exec("COMMIT");
    if (done)
        return true;
    // Taken before ROLLBACK, which could replace the connection's error text.
    error = write_error();
    // A failed COMMIT may leave the transaction open (a busy file) or already rolled back
    // (an I/O error); either way nothing of it may stay.
    if (!sqlite3_get_autocommit(db()))
        connection.exec("ROLLBACK");
    // body may have set count from changes that are now undone, as renumber_after() does. If cur
    // was 11 and count is 4 again, cur becomes 5, just past the end.
    refresh_count();
    cur = std::min(cur, count + 1);
    return false;
}

// Takes the highest pos, not the number of rows; the two agree only while the numbering is dense.
bool RecordDatabase::Database::refresh_count() {
    SqlStatement max(db(), "SELECT coalesce(max(pos), 0) FROM main.records");
    if (!max.next_row())
        return false;
    count = int(max.column_int(0));
    return true;
}

// Opens no transaction, so call it inside write() as start() does; a stop between the passes would
// leave negative numbers. With positions 1, 2, 4, 6 and record_no 2, the last two become -3 and
// -4, then 3 and 4.
bool RecordDatabase::Database::renumber_after(qint64 record_no) {
    // Two passes keep every intermediate number unique: first to distinct negative
    // numbers, then back to positive.
    SqlStatement negate(db(), "UPDATE main.records SET pos = -(?1 + r.rn) FROM"
                              " (SELECT id, row_number() OVER (ORDER BY pos) AS rn"
                              " FROM main.records WHERE pos > ?1) AS r"
                              " WHERE records.id = r.id");
    negate.bind_int(1, record_no);
    return negate.run() && connection.exec("UPDATE main.records SET pos = -pos WHERE pos < 0") &&
           refresh_count();
}

} // namespace korvane
