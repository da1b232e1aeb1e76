#include "core/engine/RecordDatabase.h"

#include "core/engine/pg/PgBackend.h"
#include "core/engine/sqlite/SqlValues.h"
#include "core/engine/sqlite/SqliteBackend.h"
#include "core/platform/Clock.h"
#include "core/platform/Values.h"

#include <QFileInfo>

#include <algorithm>
#include <optional>
#include <utility>

namespace korvane {

namespace {

QString no_database_message() {
    return QStringLiteral("没有打开的资料库");
}

QString no_record_message(const RecordBackend& d) {
    return QStringLiteral("资料库“%1”没有当前记录").arg(d.name());
}

QString removed_message() {
    return QStringLiteral("该文件已被他人删除，登记簿中已经没有它了");
}

} // namespace

RecordDatabase::RecordDatabase() = default;

bool RecordDatabase::took(const Outcome& outcome) {
    if (!outcome)
        m_error = outcome.problem();
    return outcome.ok();
}

RecordDatabase::~RecordDatabase() {
    close_all_databases();
}

RecordBackend* RecordDatabase::current() const {
    return m_current;
}

RecordBackend* RecordDatabase::find(const QString& alias) const {
    for (const auto& d : m_databases) {
        if (d->alias() == alias)
            return d.get();
    }
    return nullptr;
}

RecordBackend* RecordDatabase::current_record() {
    RecordBackend* d = current();
    if (!d || d->current_id() < 0) {
        m_error = d ? no_record_message(*d) : no_database_message();
        return nullptr;
    }
    return d;
}

void RecordDatabase::adopt(std::unique_ptr<RecordBackend> d) {
    d->set_serial(++m_last_serial);
    d->actor = m_actor;
    d->now = [this] { return now(); };
    m_current = d.get();
    m_databases.push_back(std::move(d));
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
        if (!identity.isEmpty() && d->identity() == identity) {
            close_database(d->alias());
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
        if (!identity.isEmpty() && d->identity() == identity) {
            m_current = d.get();
            return true;
        }
        if (d->alias() == paths.alias) {
            m_error = QStringLiteral("已经打开了另一个名为“%1”的资料库").arg(paths.alias);
            return false;
        }
    }
    SqliteBackend::Opened opened = SqliteBackend::open(paths, identity);
    if (!took(opened))
        return false;
    adopt(std::move(opened.backend));
    return true;
}

bool RecordDatabase::open_server_database(std::shared_ptr<PgConnection> connection,
                                          const QString& alias) {
    if (RecordBackend* open = find(alias)) {
        // As with a local pair, opening the same database again makes it current; it is read
        // again, for what other computers changed meanwhile.
        const auto* on_server = dynamic_cast<const PgBackend*>(open);
        if (!on_server || !on_server->uses(connection.get())) {
            m_error = QStringLiteral("已经打开了另一个名为“%1”的资料库").arg(alias);
            return false;
        }
        m_current = open;
        return refresh();
    }
    PgBackend::Opened opened = PgBackend::open(std::move(connection), alias);
    if (!took(opened))
        return false;
    adopt(std::move(opened.backend));
    return true;
}

bool RecordDatabase::refresh() {
    RecordBackend* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    return took(d->refresh());
}

void RecordDatabase::set_current_database(const QString& alias) {
    if (RecordBackend* d = find(alias))
        m_current = d;
    else
        m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
}

void RecordDatabase::close_database(const QString& alias) {
    for (auto it = m_databases.begin(); it != m_databases.end(); ++it) {
        if ((*it)->alias() == alias) {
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
    return find(alias) != nullptr;
}

QString RecordDatabase::current_alias() const {
    return m_current ? m_current->alias() : QString();
}

QString RecordDatabase::current_file() const {
    return m_current ? m_current->identity() : QString();
}

QString RecordDatabase::last_error() const {
    return m_error;
}

void RecordDatabase::set_clock(const Clock* clock) {
    m_clock = clock;
}

void RecordDatabase::set_actor(const ChangeActor& actor) {
    m_actor = actor;
    for (const auto& d : m_databases)
        d->actor = actor;
}

QDateTime RecordDatabase::now() const {
    return m_clock ? m_clock->now() : QDateTime::currentDateTime();
}

int RecordDatabase::field_count() const {
    return m_current ? int(m_current->fields.size()) : 0;
}

FieldList RecordDatabase::fields() const {
    return m_current ? m_current->fields : FieldList();
}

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
    return m_current ? m_current->record_count() : 0;
}

bool RecordDatabase::add_record(const QList<QVariant>& values) {
    RecordBackend* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    // Like xBase's APPEND, the new record becomes the current one.
    return took(d->add_records(1, [&values](int, RecordBackend::NewRecord& record) {
        record.values = values;
        return true;
    }));
}

bool RecordDatabase::add_records(
    int count, const std::function<bool(int index, QList<QVariant>& values)>& source) {
    RecordBackend* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    return count < 1 ||
           took(d->add_records(count, [&source](int index, RecordBackend::NewRecord& record) {
               return source(index, record.values);
           }));
}

bool RecordDatabase::add_empty_record() {
    return add_empty_records(1);
}

bool RecordDatabase::add_empty_records(int count) {
    RecordBackend* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    return count < 1 || took(d->add_empty(count));
}

bool RecordDatabase::modify_record(const QList<QVariant>& values) {
    RecordBackend* d = current_record();
    return d && took(d->modify(values));
}

bool RecordDatabase::append_to_field(int field_no, const QStringList& texts) {
    RecordBackend* d = current_record();
    if (!d)
        return false;
    if (field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].type == FIELD_DATETIME) {
        m_error = QStringLiteral("资料库“%1”的第%2个字段不能追加文字").arg(d->name()).arg(field_no);
        return false;
    }
    return took(d->append_text(field_no, texts.join(QString())));
}

bool RecordDatabase::delete_record() {
    RecordBackend* d = current_record();
    return d && took(d->mark_deleted());
}

bool RecordDatabase::is_deleted() const {
    RecordBackend* d = current();
    return d && d->current_deleted();
}

bool RecordDatabase::purge_deleted() {
    RecordBackend* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    return took(d->purge(false));
}

bool RecordDatabase::delete_and_purge() {
    RecordBackend* d = current_record();
    return d && took(d->purge(true));
}

QVariant RecordDatabase::read_field(int field_no) {
    RecordBackend* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size())
        return {};
    const QVariant value = d->read_value(field_no);
    take_read_failure(*d); // a damaged value reads as empty; last_error() tells why
    return value;
}

// Damage that opening could not see shows when a value is read; it becomes the last error,
// and the count of failed reads tells the reader that the value stands for nothing.
void RecordDatabase::take_read_failure(RecordBackend& d) {
    if (d.read_failed()) {
        m_error = d.take_read_failure();
        ++m_read_failures;
    }
}

std::optional<QByteArrayView> RecordDatabase::short_text_of(int field_no, int32_t type) {
    RecordBackend* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() || d->fields[field_no - 1].type != type)
        return std::nullopt;
    const QByteArrayView text = d->stored(field_no);
    take_read_failure(*d);
    return text;
}

QString RecordDatabase::read_text(int field_no) {
    // Text fields are read straight from the stored UTF-8: a scan reads one per record.
    if (const auto text = short_text_of(field_no, FIELD_TEXT))
        return QString::fromUtf8(*text);
    const QVariant value = read_field(field_no);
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
    RecordBackend* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].type == FIELD_DATETIME)
        return {};
    const QByteArrayView bytes = d->stored(field_no);
    take_read_failure(*d);
    return bytes;
}

qint64 RecordDatabase::stored_size(int field_no) {
    RecordBackend* d = current();
    if (!d || field_no < 1 || field_no > d->fields.size() ||
        d->fields[field_no - 1].type == FIELD_DATETIME)
        return 0;
    const qint64 size = d->stored_size(field_no);
    take_read_failure(*d);
    return size;
}

QDateTime RecordDatabase::read_date(int field_no) {
    if (const auto text = short_text_of(field_no, FIELD_DATETIME))
        return text->isNull() ? QDateTime() : decode_date(text->data(), int(text->size()));
    const QVariant value = read_field(field_no);
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime();
    return date_from_text(read_text(field_no));
}

QByteArray RecordDatabase::read_bytes(int field_no) {
    const QVariant value = read_field(field_no);
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    return read_text(field_no).toUtf8();
}

void RecordDatabase::go_first() {
    if (RecordBackend* d = current())
        d->move_to(1);
}

void RecordDatabase::skip_records(int count) {
    if (RecordBackend* d = current())
        d->move_to(int(std::clamp<qint64>(qint64(d->current_number()) + count, 0,
                                          qint64(d->record_count()) + 1)));
}

void RecordDatabase::go_to_record(int record_no) {
    if (RecordBackend* d = current())
        d->move_to(record_no >= 1 && record_no <= d->record_count() ? record_no
                                                                    : d->record_count() + 1);
}

int RecordDatabase::record_number() const {
    return m_current ? m_current->current_number() : 0;
}

bool RecordDatabase::at_end() const {
    return !m_current || m_current->current_number() > m_current->record_count();
}

void RecordDatabase::release_reads() {
    for (const auto& d : m_databases)
        d->release();
}

qint64 RecordDatabase::record_id() {
    RecordBackend* d = current();
    return d ? d->current_id() : -1;
}

RecordDatabase::RecordKey RecordDatabase::record_key() {
    RecordBackend* d = current();
    if (!d)
        return {};
    const qint64 id = d->current_id();
    take_read_failure(*d);
    if (id < 0)
        return {};
    return {d->serial(), id, d->current_version()};
}

bool RecordDatabase::go_to_key(const RecordKey& key) {
    RecordBackend* d = current();
    if (!d) {
        m_error = no_database_message();
        return false;
    }
    if (!key.valid() || key.serial != d->serial()) {
        // Another register was opened or put in place meanwhile (an import, a restore): its
        // ids may belong to other documents.
        m_error = QStringLiteral("登记簿已经换过，请重新选定文件");
        m_refusal = Refusal::None;
        return false;
    }
    const int record_no = d->number_of(key.id);
    take_read_failure(*d);
    if (record_no < 1) {
        m_error = removed_message();
        m_refusal = Refusal::Removed;
        return false;
    }
    d->move_to(record_no);
    return true;
}

bool RecordDatabase::modify_record(const RecordKey& seen, const QList<QVariant>& values) {
    m_refusal = Refusal::None;
    if (!go_to_key(seen))
        return false;
    const RecordBackend::VersionedWrite written = current()->modify_version(values, seen.version);
    m_refusal = written.refusal;
    return took(written);
}

bool RecordDatabase::delete_and_purge(const RecordKey& seen) {
    m_refusal = Refusal::None;
    if (!go_to_key(seen))
        return false;
    const RecordBackend::VersionedWrite written = current()->purge_version(seen.version);
    m_refusal = written.refusal;
    return took(written);
}

quint64 RecordDatabase::open_serial() const {
    return m_current ? m_current->serial() : 0;
}

QVariant RecordDatabase::read_large_by_id(quint64 serial, qint64 id, const QString& field_name) {
    for (const auto& d : m_databases) {
        if (d->serial() != serial)
            continue;
        for (int no = 1; no <= d->fields.size(); ++no) {
            if (d->fields[no - 1].name == field_name && d->fields[no - 1].is_large())
                return d->read_by_id(no, id);
        }
        return {};
    }
    return {};
}

} // namespace korvane
