// Copies of records: to a new local pair, and from one open database onto another.

#include "core/engine/RecordDatabase.h"

#include "core/engine/sqlite/SqliteBackend.h"
#include "core/engine/sqlite/SqlTransfer.h"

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
    const int saved = d->cur;
    const QString name = d->name();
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
        if (!identity.isEmpty() && other->identity() == identity) {
            close_database(other->alias);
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
    auto* local_target = dynamic_cast<Database*>(d);
    auto* local_source = dynamic_cast<Database*>(source);
    if (local_target && local_source)
        return took(append_records(*local_target, *local_source));
    return took(append_by_name(*d, *source));
}

Outcome copy_through_engine(RecordBackend& source, const PairPaths& target,
                            const QList<int>& field_nos, const QList<qint64>& ids,
                            RecordDatabase::CopyMode mode) {
    const bool flush = mode == RecordDatabase::CopyMode::Durable;
    // Where each record stands now; ids that are gone are left out.
    QHash<qint64, int> numbers;
    for (int no = 1; no <= source.count; ++no) {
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
        RecordDatabase::Database copy;
        copy.paths = staged;
        copy.alias = staged.alias;
        done = open_pair(staged, false, copy.connection, copy.fields);
        if (done)
            done = copy.start();
        if (done)
            done = copy.add_records(int(chosen.size()),
                                    [&](int index, RecordBackend::NewRecord& record) {
                                        source.move_to(chosen[index]);
                                        for (const int no : field_nos)
                                            record.values.append(source.read_value(no));
                                        record.deleted = source.current_deleted();
                                        return source.read_failure.isEmpty();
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

Outcome append_by_name(RecordBackend& target, RecordBackend& source) {
    QList<int> from(target.fields.size(), 0); // source field of each target field, 0: none
    for (int to = 1; to <= target.fields.size(); ++to) {
        for (int no = 1; no <= source.fields.size() && from[to - 1] == 0; ++no) {
            if (source.fields[no - 1].name == target.fields[to - 1].name)
                from[to - 1] = no;
        }
    }
    const int old_count = target.count;
    const int old_cur = target.cur;
    const int saved = source.cur;
    const int number = source.count;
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
            return source.read_failure.isEmpty();
        });
    // The current record stays; past the end stays past the end.
    target.move_to(old_cur > old_count ? target.count + 1 : old_cur);
    if (&source != &target)
        source.move_to(saved);
    return done;
}

} // namespace korvane
