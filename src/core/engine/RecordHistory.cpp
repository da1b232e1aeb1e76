#include "core/engine/RecordHistory.h"

#include "core/engine/sqlite/SqlValues.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>

namespace korvane {

namespace {

// A stored short value of the history (text, date-times as their stored text; null when
// empty) as the field's value.
QVariant short_value(const QJsonValue& stored, int32_t type) {
    if (!stored.isString())
        return empty_value(type);
    const QByteArray text = stored.toString().toUtf8();
    if (type == FIELD_DATETIME)
        return decode_date(text.constData(), int(text.size()));
    return stored.toString();
}

// The changed fields as the history stores them: a JSON array of {"f": field number, "o"
// and "n": the old and new stored short values} or {"f", "os"/"ns": sizes in bytes,
// "od"/"nd": SHA-256 digests in hex} for large values. Both engines write this shape.
std::vector<FieldChange> decoded(const QByteArray& stored, const FieldList& fields) {
    std::vector<FieldChange> changes;
    if (stored.isEmpty())
        return changes;
    const QJsonArray all = QJsonDocument::fromJson(stored).array();
    for (const QJsonValue& item : all) {
        const QJsonObject change = item.toObject();
        FieldChange field;
        field.field_no = change.value(QStringLiteral("f")).toInt();
        if (field.field_no < 1 || field.field_no > fields.size())
            continue;
        const FieldDefinition& definition = fields[field.field_no - 1];
        field.field_name = definition.name;
        field.large = definition.is_large();
        if (field.large) {
            field.old_size = change.value(QStringLiteral("os")).toInteger();
            field.new_size = change.value(QStringLiteral("ns")).toInteger();
            field.old_digest = change.value(QStringLiteral("od")).toString().toLatin1();
            field.new_digest = change.value(QStringLiteral("nd")).toString().toLatin1();
        } else {
            field.old_value = short_value(change.value(QStringLiteral("o")), definition.type);
            field.new_value = short_value(change.value(QStringLiteral("n")), definition.type);
        }
        changes.push_back(std::move(field));
    }
    std::sort(changes.begin(), changes.end(),
              [](const FieldChange& a, const FieldChange& b) { return a.field_no < b.field_no; });
    return changes;
}

QString no_database() {
    return QStringLiteral("没有打开的登记簿");
}

// The entries the backend keeps of one record (record_id) or of all (-1), their changes
// decoded by the register's fields.
HistoryListing listed(RecordBackend& d, qint64 record_id, const HistoryFilter& filter) {
    HistoryListing listing;
    std::vector<RecordBackend::StoredEntry> stored;
    if (const Outcome read = d.history(record_id, filter, stored); !read) {
        listing.fail(read.problem());
        return listing;
    }
    for (RecordBackend::StoredEntry& entry : stored) {
        entry.entry.changes = decoded(entry.changes, d.fields);
        listing.entries.push_back(std::move(entry.entry));
    }
    return listing;
}

} // namespace

bool RecordHistory::available() const {
    RecordBackend* d = m_database.current();
    return d && d->has_history();
}

Outcome RecordHistory::prepare() {
    RecordBackend* d = m_database.current();
    return d ? d->prepare_history() : Outcome::failure(no_database());
}

Outcome RecordHistory::record_replacement(const QString& note) {
    RecordBackend* d = m_database.current();
    return d ? d->note_replacement(note) : Outcome::failure(no_database());
}

BinListing RecordHistory::bin_entries() {
    BinListing listing;
    RecordBackend* d = m_database.current();
    const Outcome listed = d ? d->bin_entries(listing.entries) : Outcome::failure(no_database());
    if (!listed)
        listing.fail(listed.problem());
    return listing;
}

BinRestore RecordHistory::restore(qint64 bin_id, bool even_if_number_exists) {
    BinRestore answer;
    RecordBackend* d = m_database.current();
    if (!d) {
        answer.fail(no_database());
        return answer;
    }
    const RecordBackend::FromBin restored = d->restore_from_bin(bin_id, even_if_number_exists);
    answer.refusal = restored.refusal;
    if (!restored) {
        if (restored.refusal == BinRefusal::NumberExists)
            answer.existing_number = d->number_of(restored.existing_id);
        answer.fail(restored.problem());
        return answer;
    }
    answer.record_no = d->number_of(restored.id);
    d->move_to(answer.record_no);
    answer.key = m_database.record_key();
    return answer;
}

Outcome RecordHistory::remove_for_good(qint64 bin_id) {
    RecordBackend* d = m_database.current();
    if (!d)
        return Outcome::failure(no_database());
    int removed = 0;
    return d->remove_from_bin(std::max<qint64>(bin_id, 1), {}, removed);
}

Outcome RecordHistory::empty_bin() {
    RecordBackend* d = m_database.current();
    if (!d)
        return Outcome::failure(no_database());
    int removed = 0;
    return d->remove_from_bin(0, {}, removed);
}

// Removes what is older than keep_days before now, through remove (the bin's or the
// history's own removal); keep_days 0 or less keeps everything.
Outcome RecordHistory::remove_older(const QDateTime& now, int keep_days, int* removed,
                                    const OlderRemoval& remove) {
    if (removed)
        *removed = 0;
    RecordBackend* d = m_database.current();
    if (!d)
        return Outcome::failure(no_database());
    if (keep_days <= 0 || !d->has_history())
        return {};
    int count = 0;
    const Outcome done = remove(*d, now.addDays(-keep_days), count);
    if (removed)
        *removed = count;
    return done;
}

Outcome RecordHistory::remove_expired(const QDateTime& now, int keep_days, int* removed) {
    return remove_older(now, keep_days, removed,
                        [](RecordBackend& d, const QDateTime& before, int& count) {
                            return d.remove_from_bin(0, before, count);
                        });
}

Outcome RecordHistory::remove_old_history(const QDateTime& now, int keep_days, int* removed) {
    return remove_older(now, keep_days, removed,
                        [](RecordBackend& d, const QDateTime& before, int& count) {
                            return d.remove_history_before(before, count);
                        });
}

HistoryListing RecordHistory::document_history(const RecordDatabase::RecordKey& key) {
    HistoryListing listing;
    RecordBackend* d = m_database.current();
    if (!d || !key.valid() || key.serial != d->serial()) {
        listing.fail(d ? QStringLiteral("这份文件不在当前打开的登记簿中") : no_database());
        return listing;
    }
    HistoryFilter all;
    all.limit = 0;
    return listed(*d, key.id, all);
}

HistoryListing RecordHistory::recent_history(const HistoryFilter& filter) {
    RecordBackend* d = m_database.current();
    if (!d) {
        HistoryListing listing;
        listing.fail(no_database());
        return listing;
    }
    return listed(*d, -1, filter);
}

VersionValues RecordHistory::version_values(const RecordDatabase::RecordKey& key, qint64 entry_id) {
    VersionValues version;
    const HistoryListing listing = document_history(key);
    if (!listing) {
        version.fail(listing.problem());
        return version;
    }
    if (!m_database.go_to_key(key)) {
        version.fail(m_database.last_error());
        return version;
    }
    const FieldList fields = m_database.fields();
    const quint64 failures = m_database.read_failures();
    for (int no = 1; no <= fields.size(); ++no)
        version.values.append(fields[no - 1].is_large() ? QVariant() : m_database.read_field(no));
    if (m_database.read_failures() != failures) {
        version.fail(m_database.last_error());
        return version;
    }
    // From the stored values back through every later change, newest first: what each
    // changed is put back to what it was before.
    for (const HistoryEntry& entry : listing.entries) {
        if (entry.id == entry_id) {
            if (entry.kind != ChangeKind::Added && entry.kind != ChangeKind::Modified &&
                entry.kind != ChangeKind::VersionPutBack)
                break;
            return version;
        }
        for (const FieldChange& change : entry.changes) {
            if (!change.large)
                version.values[change.field_no - 1] = change.old_value;
        }
    }
    version.values.clear();
    version.fail(QStringLiteral("这份文件的修改记录中没有这个版本"));
    return version;
}

Outcome RecordHistory::put_back_version(const RecordDatabase::RecordKey& key, qint64 entry_id) {
    const VersionValues version = version_values(key, entry_id);
    if (!version)
        return version;
    RecordBackend* d = m_database.current();
    d->modify_kind = ChangeKind::VersionPutBack;
    const bool written = m_database.modify_record(key, version.values);
    d->modify_kind = ChangeKind::Modified;
    return written ? Outcome() : Outcome::failure(m_database.last_error());
}

} // namespace korvane
