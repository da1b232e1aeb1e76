// Copies of records: to a new local pair, and from one open database onto another.

#include "core/engine/RecordDatabase.h"

#include "core/engine/sqlite/SqlTransfer.h"
#include "core/engine/sqlite/SqliteBackend.h"

#include <QFileInfo>
#include <QHash>

#include <optional>

namespace korvane {

bool RecordDatabase::copy_records_to(const QString& file, const std::function<bool()>& condition,
                                     const QStringList& field_names, CopyMode mode) {
    RecordBackend* d = current();
    if (!d) {
        m_error = QStringLiteral("没有打开的资料库");
        return false;
    }
    QList<int> field_nos;
    for (const QString& name : field_names) {
        const int no = field_number(name);
        if (no == 0) {
            m_error = QStringLiteral("资料库“%1”没有字段“%2”").arg(d->name(), name);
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
    if (!identity.isEmpty() && identity == d->identity()) {
        m_error = QStringLiteral("资料库“%1”不能复制到它自己").arg(d->name());
        return false;
    }
    const int saved = d->current_number();
    const QString name = d->name();
    std::optional<QList<qint64>> chosen;
    if (condition) {
        chosen.emplace();
        for (d->move_to(1); d->current_number() <= d->record_count();
             d->move_to(d->current_number() + 1)) {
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
        if (!identity.isEmpty() && other->identity() == identity) {
            close_database(other->alias());
            break;
        }
    }
    const bool done = took(d->copy_to(target, field_nos, chosen ? &*chosen : nullptr, mode));
    d->move_to(saved);
    return done;
}

bool RecordDatabase::append_records_from(const QString& alias) {
    RecordBackend* d = current();
    if (!d) {
        m_error = QStringLiteral("没有打开的资料库");
        return false;
    }
    RecordBackend* source = find(alias);
    if (!source) {
        m_error = QStringLiteral("资料库“%1”没有打开").arg(alias);
        return false;
    }
    // Two local pairs: in one statement over both files.
    auto* local_target = dynamic_cast<SqliteBackend*>(d);
    auto* local_source = dynamic_cast<SqliteBackend*>(source);
    if (local_target && local_source)
        return took(append_records(*local_target, *local_source));
    return took(append_by_name(*d, *source));
}

Outcome append_by_name(RecordBackend& target, RecordBackend& source) {
    QList<int> from(target.fields.size(), 0); // source field of each target field, 0: none
    for (int to = 1; to <= target.fields.size(); ++to) {
        for (int no = 1; no <= source.fields.size() && from[to - 1] == 0; ++no) {
            if (source.fields[no - 1].name == target.fields[to - 1].name)
                from[to - 1] = no;
        }
    }
    const int old_count = target.record_count();
    const int old_cur = target.current_number();
    const int saved = source.current_number();
    const int number = source.record_count();
    const Outcome done =
        target.add_records(number, [&](int index, RecordBackend::NewRecord& record) {
            source.move_to(index + 1);
            if (source.current_id() < 0)
                return false;
            record.values.resize(target.fields.size());
            for (int to = 1; to <= target.fields.size(); ++to) {
                if (from[to - 1] != 0)
                    record.values[to - 1] = source.read_value(from[to - 1]);
            }
            record.deleted = source.current_deleted();
            return !source.read_failed();
        });
    // The current record stays; past the end stays past the end.
    target.move_to(old_cur > old_count ? target.record_count() + 1 : old_cur);
    if (&source != &target)
        source.move_to(saved);
    return done;
}

} // namespace korvane
