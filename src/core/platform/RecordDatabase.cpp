#include "core/platform/RecordDatabase.h"

#include "core/platform/SqlDatabase.h"
#include "core/platform/SqlTransfer.h"
#include "core/platform/SqlValues.h"
#include "core/platform/Values.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

#include <sqlite3.h>

namespace korvane {

namespace {

QString no_database_message() {
    return QStringLiteral("没有打开的资料库");
}

QString no_record_message(const RecordDatabase::Database& d) {
    return QStringLiteral("资料库“%1”没有当前记录").arg(d.paths.zfq_name());
}

bool given(const QList<QVariant>& values, int index) {
    return index < values.size() && values[index].isValid();
}

// Writes one field of record id: short fields in `records`, large ones as a row of their
// own table, absent when empty.
bool write_field(RecordDatabase::Database& d, int field_no, qint64 id, const QVariant& value) {
    const FieldDefinition& field = d.fields[field_no - 1];
    const StoredValue stored = stored_value(field, value);
    QByteArray sql;
    if (!field.is_large())
        sql = "UPDATE main.records SET " + short_column(field_no) + " = ?2 WHERE id = ?1";
    else if (stored.null)
        sql = "DELETE FROM edt." + large_table(field_no) + " WHERE id = ?1";
    else
        // An update in place rather than a replacement: a replaced row is deleted without its
        // delete triggers, and the body index follows every change through those.
        sql = "INSERT INTO edt." + large_table(field_no) +
              "(id, v) VALUES(?1, ?2) ON CONFLICT(id) DO UPDATE SET v = excluded.v";
    SqlStatement statement(d.db(), sql);
    statement.bind_int(1, id);
    if (!field.is_large() || !stored.null)
        bind_stored(statement, 2, field, stored);
    return statement.run() && (field.is_large() || sqlite3_changes(d.db()) == 1);
}

// Removes the marked records, and record mark_id with them when it is not -1, in one write.
Outcome purge(RecordDatabase::Database& d, qint64 mark_id) {
    d.release();
    std::vector<qint64> marked;
    {
        // Two selects, not one with OR: the marked ones come from their own small index,
        // where an OR would read the whole table.
        SqlStatement find(d.db(), "SELECT pos FROM main.records WHERE deleted = 1"
                                  " UNION SELECT pos FROM main.records WHERE id = ?"
                                  " ORDER BY pos");
        find.bind_int(1, mark_id);
        int rc;
        while ((rc = find.step()) == SQLITE_ROW)
            marked.push_back(find.column_int(0));
        if (rc != SQLITE_DONE)
            return Outcome::failure(d.write_error());
    }
    if (marked.empty())
        return {}; // nothing marked: the usual case, and no write at all
    // The records after the removed ones keep their stored positions: renumbering them
    // would rewrite half the register for one deleted document. Their record numbers, which
    // are their ranks, close up all the same.
    const Outcome done = d.write([&] {
        if (mark_id >= 0) {
            SqlStatement mark(d.db(), "UPDATE main.records SET deleted = 1 WHERE id = ?");
            mark.bind_int(1, mark_id);
            if (!mark.run())
                return false;
        }
        for (int no = 1; no <= d.fields.size(); ++no) {
            if (d.fields[no - 1].is_large() &&
                !d.connection.exec("DELETE FROM edt." + large_table(no) +
                                   " WHERE id IN (SELECT id FROM main.records"
                                   " WHERE deleted = 1)"))
                return false;
        }
        return d.connection.exec("DELETE FROM main.records WHERE deleted = 1");
    });
    if (done)
        d.positions_removed(marked);
    d.cur = 1;
    return done;
}

} // namespace

RecordDatabase::RecordDatabase() = default;

// Turns an Outcome into the bool the callers return. Success does not clear m_error, so an older
// message stays until the next failure replaces it; it means something only after a call that
// failed.
bool RecordDatabase::took(const Outcome& outcome) {
    if (!outcome)
        m_error = outcome.problem();
    return outcome.ok();
}

RecordDatabase::~RecordDatabase() {
    close_all_databases();
}

RecordDatabase::Database* RecordDatabase::current() const {
    return m_current;
}

RecordDatabase::Database* RecordDatabase::current_record(qint64& id) {
    Database* d = current();
    id = d ? d->current_id() : -1;
    if (id < 0) {
        m_error = d ? no_record_message(*d) : no_database_message();
        return nullptr;
    }
    return d;
}

bool RecordDatabase::create_database(const QString& file, const FieldList& fields) {
    const PairPaths target = pair_paths(file);
    QString problem = field_list_problem(fields);
    if (!problem.isEmpty()) {
        m_error = QStringLiteral("不能建立资料库“%1”：%2").arg(target.zfq_name(), problem);
        return false;
    }
    // The replaced pair must not stay open under the new files.
    const QString identity = QFileInfo(target.zfq).canonicalFilePath();
    for (const auto& d : m_databases) {
        if (!identity.isEmpty() && d->identity == identity) {
            close_database(d->paths.alias);
            break;
        }
    }
    const PairPaths staged = staging_paths(target);
    Outcome made = create_pair_files(staged.zfq, staged.edt, fields);
    if (made)
        made = move_pair_into_place(staged, target);
    if (!took(made)) {
        remove_pair_files(staged);
        return false;
    }
    return true;
}

bool RecordDatabase::open_database(const QString& file) {
    const PairPaths paths = pair_paths(file);
    const QString identity = QFileInfo(paths.zfq).canonicalFilePath();
    for (const auto& d : m_databases) {
        if (!identity.isEmpty() && d->identity == identity) {
            m_current = d.get();
            return true;
        }
        if (d->paths.alias == paths.alias) {
            m_error = QStringLiteral("已经打开了另一个名为“%1”的资料库").arg(paths.alias);
            return false;
        }
    }
    auto d = std::make_unique<Database>();
    d->paths = paths;
    d->identity = identity;
    d->serial = ++m_last_serial;
    Outcome opened = open_pair(paths, false, d->connection, d->fields);
    if (opened)
        opened = d->start();
    if (!took(opened))
        return false;
    m_current = d.get();
    m_databases.push_back(std::move(d));
    return true;
}

void RecordDatabase::set_current_database(const QString& alias) {
    for (const auto& d : m_databases) {
        if (d->paths.alias == alias) {
            m_current = d.get();
            return;
        }
    }
    m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
}

void RecordDatabase::close_database(const QString& alias) {
    for (auto it = m_databases.begin(); it != m_databases.end(); ++it) {
        if ((*it)->paths.alias == alias) {
            if (m_current == it->get())
                m_current = nullptr;
            m_databases.erase(it);
            return;
        }
    }
}

void RecordDatabase::close_all_databases() {
    m_current = nullptr;
    m_databases.clear();
}

bool RecordDatabase::is_open(const QString& alias) const {
    for (const auto& d : m_databases) {
        if (d->paths.alias == alias)
            return true;
    }
    return false;
}

QString RecordDatabase::current_alias() const {
    return m_current ? m_current->paths.alias : QString();
}

QString RecordDatabase::last_error() const {
    return m_error;
}

int RecordDatabase::field_count() const {
    return m_current ? int(m_current->fields.size()) : 0;
}

FieldList RecordDatabase::fields() const {
    return m_current ? m_current->fields : FieldList();
}

// Numbers start at 1, so 0 is free to mean no such field or no database. The comparison is exact,
// case included.
int RecordDatabase::field_number(const QString& name) const {
    if (!m_current)
        return 0;
    for (int no = 1; no <= m_current->fields.size(); ++no) {
        if (m_current->fields[no - 1].name == name)
            return no;
    }
    return 0;
}

int RecordDatabase::record_count() const {
    return m_current ? m_current->count : 0;
}

bool RecordDatabase::add_record(const QList<QVariant>& values) {
    Database* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    const qint64 position = d->next_position();
    const bool done = took(d->write([&] {
        QByteArray columns = "pos";
        QByteArray params = "?";
        QList<int> short_fields;
        for (int no = 1; no <= d->fields.size(); ++no) {
            if (!d->fields[no - 1].is_large() && given(values, no - 1)) {
                columns += ", " + short_column(no);
                params += ", ?";
                short_fields.append(no);
            }
        }
        SqlStatement insert(d->db(),
                            "INSERT INTO main.records(" + columns + ") VALUES(" + params + ")");
        insert.bind_int(1, position);
        for (int i = 0; i < short_fields.size(); ++i) {
            const FieldDefinition& field = d->fields[short_fields[i] - 1];
            bind_stored(insert, i + 2, field, stored_value(field, values[short_fields[i] - 1]));
        }
        if (!insert.run())
            return false;
        const qint64 id = sqlite3_last_insert_rowid(d->db());
        for (int no = 1; no <= d->fields.size(); ++no) {
            if (d->fields[no - 1].is_large() && given(values, no - 1) &&
                !write_field(*d, no, id, values[no - 1]))
                return false;
        }
        return true;
    }));
    if (!done)
        return false;
    // Like xBase's APPEND, the new record becomes the current one.
    d->positions_added(position, 1);
    d->cur = d->count;
    return true;
}

bool RecordDatabase::add_empty_record() {
    return add_empty_records(1);
}

bool RecordDatabase::add_empty_records(int count) {
    Database* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    if (count < 1)
        return true;
    const qint64 first = d->next_position();
    const bool done = took(d->write([&] {
        SqlStatement insert(d->db(), "INSERT INTO main.records(pos) VALUES(?)");
        for (int i = 0; i < count; ++i) {
            insert.bind_int(1, first + i);
            if (!insert.run())
                return false;
        }
        return true;
    }));
    if (!done)
        return false;
    d->positions_added(first, count);
    d->cur = d->count;
    return true;
}

bool RecordDatabase::modify_record(const QList<QVariant>& values) {
    qint64 id = -1;
    Database* d = current_record(id);
    if (!d)
        return false;
    return took(d->write([&] {
        for (int no = 1; no <= d->fields.size(); ++no) {
            if (given(values, no - 1) && !write_field(*d, no, id, values[no - 1]))
                return false;
        }
        return true;
    }));
}

bool RecordDatabase::append_to_field(int field_no, const QStringList& texts) {
    qint64 id = -1;
    Database* d = current_record(id);
    if (!d)
        return false;
    if (field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].type == FIELD_DATETIME) {
        m_error = QStringLiteral("资料库“%1”的第%2个字段不能追加文字")
                      .arg(d->paths.zfq_name())
                      .arg(field_no);
        return false;
    }
    const QString added = texts.join(QString());
    QVariant value;
    if (d->fields[field_no - 1].type == FIELD_BYTES)
        value = read_bytes(field_no) + added.toUtf8();
    else
        value = read_text(field_no) + added;
    return took(d->write([&] { return write_field(*d, field_no, id, value); }));
}

bool RecordDatabase::delete_record() {
    qint64 id = -1;
    Database* d = current_record(id);
    if (!d)
        return false;
    return took(d->write([&] {
        SqlStatement mark(d->db(), "UPDATE main.records SET deleted = 1 WHERE id = ?");
        mark.bind_int(1, id);
        return mark.run();
    }));
}

bool RecordDatabase::is_deleted() const {
    Database* d = current();
    return d && d->current_deleted();
}

bool RecordDatabase::purge_deleted() {
    Database* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    return took(purge(*d, -1));
}

bool RecordDatabase::delete_and_purge() {
    qint64 id = -1;
    Database* d = current_record(id);
    if (!d)
        return false;
    return took(purge(*d, id));
}

QVariant RecordDatabase::read_field(int field_no) {
    Database* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size())
        return {};
    QVariant value;
    if (!d->fields[field_no - 1].is_large()) {
        value = d->read_short(field_no);
    } else {
        const qint64 id = d->current_id();
        value = id < 0 ? empty_value(d->fields[field_no - 1].type) : d->read_large(field_no, id);
    }
    take_read_failure(*d); // a damaged value reads as empty; last_error() tells why
    return value;
}

// Damage that opening could not see shows when a value is read; it becomes the last error.
void RecordDatabase::take_read_failure(Database& d) {
    if (!d.read_failure.isEmpty())
        m_error = std::exchange(d.read_failure, QString());
}

std::optional<QByteArrayView> RecordDatabase::short_text_of(int field_no, int32_t type) {
    Database* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() || d->fields[field_no - 1].type != type)
        return std::nullopt;
    int size = 0;
    const char* text = d->short_text(field_no, size);
    take_read_failure(*d);
    return QByteArrayView(text, size);
}

QString RecordDatabase::read_text(int field_no) {
    // Text fields are read straight from the stored UTF-8: a scan reads one per record.
    if (const auto text = short_text_of(field_no, FIELD_TEXT))
        return QString::fromUtf8(*text);
    const QVariant value = read_field(field_no);
    // Other fields go by the type of the value: bytes are decoded as UTF-8, and what is neither
    // string nor bytes is left to value_text.
    switch (value.typeId()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    default:
        return value_text(value);
    }
}

QByteArrayView RecordDatabase::stored_bytes(int field_no) {
    Database* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].type == FIELD_DATETIME)
        return {};
    int size = 0;
    const char* bytes = nullptr;
    if (!d->fields[field_no - 1].is_large()) {
        bytes = d->short_text(field_no, size);
    } else if (const qint64 id = d->current_id(); id >= 0) {
        bytes = d->large_bytes(field_no, id, size);
    }
    take_read_failure(*d);
    return QByteArrayView(bytes, size);
}

qint64 RecordDatabase::stored_size(int field_no) {
    Database* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() || !d->fields[field_no - 1].is_large())
        return stored_bytes(field_no).size();
    const qint64 id = d->current_id();
    const qint64 size = id < 0 ? 0 : d->large_size(field_no, id);
    take_read_failure(*d);
    return size;
}

QDateTime RecordDatabase::read_date(int field_no) {
    // An empty date-time field gives an invalid QDateTime without reaching decode_date.
    if (const auto text = short_text_of(field_no, FIELD_DATETIME))
        return text->isNull() ? QDateTime() : decode_date(text->data(), int(text->size()));
    const QVariant value = read_field(field_no);
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    // Lets a date kept in a field of another type be read by parsing its text.
    return date_from_text(read_text(field_no));
}

// Bytes come back untouched; any other value goes through read_text and is returned as UTF-8.
QByteArray RecordDatabase::read_bytes(int field_no) {
    const QVariant value = read_field(field_no);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return read_text(field_no).toUtf8();
}

void RecordDatabase::go_first() {
    if (Database* d = current())
        d->move_to(1);
}

void RecordDatabase::skip_records(int count) {
    if (Database* d = current())
        d->move_to(int(std::clamp<qint64>(qint64(d->cur) + count, 0, qint64(d->count) + 1)));
}

void RecordDatabase::go_to_record(int record_no) {
    if (Database* d = current())
        d->move_to(record_no >= 1 && record_no <= d->count ? record_no : d->count + 1);
}

int RecordDatabase::record_number() const {
    return m_current ? m_current->cur : 0;
}

// Also true with no database open, so a loop that runs until the end stops. An empty database is
// at its end from the start, as cur 1 exceeds count 0.
bool RecordDatabase::at_end() const {
    return !m_current || m_current->cur > m_current->count;
}

// Covers every open database, not just the current one, since any of them may be keeping a read
// open.
void RecordDatabase::release_reads() {
    for (const auto& d : m_databases)
        d->release();
}

qint64 RecordDatabase::record_id() {
    Database* d = current();
    return d ? d->current_id() : -1;
}

bool RecordDatabase::copy_records_to(const QString& file, const std::function<bool()>& condition,
                                     const QStringList& field_names, CopyMode mode) {
    Database* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    QList<int> field_nos;
    for (const QString& name : field_names) {
        const int no = field_number(name);
        if (no == 0) {
            m_error = QStringLiteral("资料库“%1”没有字段“%2”").arg(d->paths.zfq_name(), name);
            return false;
        }
        field_nos.append(no);
    }
    if (field_nos.isEmpty()) {
        for (int no = 1; no <= d->fields.size(); ++no)
            field_nos.append(no);
    }
    const PairPaths target = pair_paths(file);
    const QString identity = QFileInfo(target.zfq).canonicalFilePath();
    if (!identity.isEmpty() && identity == d->identity) {
        m_error = QStringLiteral("资料库“%1”不能复制到它自己").arg(d->paths.zfq_name());
        return false;
    }
    const int saved = d->cur;
    const QString name = d->paths.zfq_name();
    std::optional<QList<qint64>> chosen;
    if (condition) {
        chosen.emplace();
        for (d->move_to(1); d->cur <= d->count; d->move_to(d->cur + 1)) {
            const qint64 id = d->current_id();
            if (condition() && id >= 0)
                chosen->append(id);
            if (m_current != d) {
                m_error = QStringLiteral("复制资料库“%1”时当前资料库改变了").arg(name);
                return false;
            }
        }
    }
    // The pair being replaced must not stay open under the new files.
    for (const auto& other : m_databases) {
        if (!identity.isEmpty() && other->identity == identity) {
            close_database(other->paths.alias);
            break;
        }
    }
    const bool done = took(copy_records(*d, target, field_nos, chosen ? &*chosen : nullptr, mode));
    d->move_to(saved);
    return done;
}

bool RecordDatabase::append_records_from(const QString& alias) {
    Database* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    for (const auto& source : m_databases) {
        if (source->paths.alias == alias)
            return took(append_records(*d, *source));
    }
    m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
    return false;
}

quint64 RecordDatabase::open_serial() const {
    return m_current ? m_current->serial : 0;
}

QVariant RecordDatabase::read_large_by_id(quint64 serial, qint64 id, const QString& field_name) {
    for (const auto& d : m_databases) {
        if (d->serial != serial)
            continue;
        for (int no = 1; no <= d->fields.size(); ++no) {
            if (d->fields[no - 1].name == field_name && d->fields[no - 1].is_large())
                return d->read_large_alone(no, id);
        }
        return {};
    }
    return {};
}

} // namespace korvane
