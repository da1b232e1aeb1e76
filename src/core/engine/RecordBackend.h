#pragma once

#include "core/platform/ChangeRecords.h"
#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QByteArrayView>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

class FoldedTerm;
struct PairPaths;

// The bytes field whose texts the engine indexes for the search by keyword (a register's
// body), in every pair that has one. See BodyIndex.
inline constexpr const char* kIndexedFieldName = "原文";

// One open database behind RecordDatabase: a local pair (SqliteBackend, over SQLite) or a database
// on the office's server (PgBackend). RecordDatabase keeps what every database shares (the alias,
// the current record, the rules of what may be done where) and hands each read and write of a
// record to the database it concerns, so that the windows never know which kind they talk to.
//
// Record numbers run 1..count; count + 1 is past the end. Writes act on the current record;
// RecordDatabase checks that there is one before it asks.
class RecordBackend {
public:
    virtual ~RecordBackend() = default;

    // How a copy reaches the disk.
    enum class CopyMode {
        Durable, // flushed before it replaces a pair of that name: snapshots, exports
        Scratch  // written when the system sees fit: a throw-away extract, rebuilt before use;
                 // the pair it replaces is removed first, so a failed copy leaves none
    };
    // Why a write that named a version was refused, when it was for someone else's change.
    enum class Refusal {
        None,    // not refused, or for another reason (the disk, the connection...)
        Changed, // someone else stored another version of the document since it was read
        Removed, // someone else deleted it
    };
    // A listing of a database's records as they stood when it was made, one row per record by
    // rank, read later a few rows at a time (read_listed) without copying any of them.
    struct Listed {
        quint64 serial = 0; // the open_serial of the listed database; 0 when none was
        int count = 0;      // rows 1..count
        // Ids are never given again: records added later have greater ones. A document back
        // from a local pair's bin has its own id again, but always a later position than
        // any listing made before it came back holds.
        qint64 last_id = -1;
        // Stored positions of rows 1..count when they are not simply 1..count.
        std::shared_ptr<const std::vector<qint64>> positions;
        // Only some of the records are listed (positions is then always set): rows are read
        // by their positions, not as a run of neighbours.
        bool chosen = false;
    };
    // One listed row: its record's id and the values of the short fields asked for (large
    // ones left invalid), or id -1 and no values when that record is gone.
    struct ListedRow {
        qint64 id = -1;
        QList<QVariant> values;
    };
    // Records found by an index, as (position, id) in record order: the position a listing
    // of them holds (see Listed::positions).
    using Hits = std::vector<std::pair<qint64, qint64>>;

    FieldList fields;

    // The alias that RecordDatabase addresses this database by.
    const QString& alias() const { return m_alias; }
    // Tells this opening from every other in the process (RecordDatabase::open_serial); given
    // by RecordDatabase when it adopts the opening.
    quint64 serial() const { return m_serial; }
    void set_serial(quint64 serial) { m_serial = serial; }
    // Counts writes and refreshes (RecordDatabase::change_count); never 0.
    quint64 changes() const { return m_changes; }
    int record_count() const { return m_count; }
    // The current record's number, 1..record_count() + 1 (past the end).
    int current_number() const { return m_cur; }
    // Why the last failed read failed, handed over once (empty when none failed since).
    QString take_read_failure() { return std::exchange(m_read_failure, QString()); }
    bool read_failed() const { return !m_read_failure.isEmpty(); }

    // One record to append: values by field number - 1 (invalid or missing: omitted), and
    // whether it comes marked for deletion.
    struct NewRecord {
        QList<QVariant> values;
        bool deleted = false;
    };
    // Gives record `index` (0-based) of those to append; false when it cannot be read.
    using RecordSource = std::function<bool(int index, NewRecord& record)>;

    // The database as messages name it.
    virtual QString name() const = 0;
    // The canonical path of a local pair's ".zfq"; empty for a database on the server.
    virtual QString identity() const { return {}; }

    // Ends reads kept open between calls, so that others may write.
    virtual void release() {}
    virtual void move_to(int record_no) = 0;
    virtual qint64 current_id() = 0; // -1 past the end
    // The version of the current record as this computer read it, which a write naming it
    // expects to find; 0 where nobody else can write meanwhile (a local pair, which one
    // program at a time has open).
    virtual qint64 current_version() { return 0; }
    // The number of the record stored with id, 0 when the database has no such record (as far
    // as this computer knows: on the server, as of the last refresh).
    virtual int number_of(qint64 id) = 0;
    virtual bool current_deleted() = 0;
    // The value of field field_no of the current record; the kind's empty value past the end.
    virtual QVariant read_value(int field_no) = 0;
    // The stored UTF-8 or bytes of a text, memo or bytes field (date-times as stored text) of
    // the current record, null when empty; valid until the next call.
    virtual QByteArrayView stored(int field_no) = 0;
    virtual qint64 stored_size(int field_no) = 0;
    // The value of large field field_no of record id, moving no cursor; invalid when none.
    virtual QVariant read_by_id(int field_no, qint64 id) = 0;

    // Appends `number` records after the last in one write; the last becomes current.
    virtual Outcome add_records(int number, const RecordSource& source) = 0;
    virtual Outcome add_empty(int number) = 0;
    // Changes the given fields of the current record.
    virtual Outcome modify(const QList<QVariant>& values) = 0;
    // Adds text at the end of a text, memo or bytes field of the current record (a text
    // field is cut at its limit).
    virtual Outcome append_text(int field_no, const QString& added) = 0;
    virtual Outcome mark_deleted() = 0;
    // Removes the marked records, and the current one with them when mark_current, in one
    // write; the numbers close up.
    virtual Outcome purge(bool mark_current) = 0;
    // Reads the order of the records again where others may have changed it.
    virtual Outcome refresh() { return {}; }

    // A write of the current record that names the version it was built from, and why it
    // was refused when that version is no longer the stored one.
    struct VersionedWrite : Outcome {
        Refusal refusal = Refusal::None;
    };
    // modify and purge(true), only while the current record is still at version. Where nobody
    // else writes, the version cannot have moved.
    virtual VersionedWrite modify_version(const QList<QVariant>& values, qint64 /*version*/) {
        VersionedWrite written;
        if (const Outcome done = modify(values); !done)
            written.fail(done.problem());
        return written;
    }
    virtual VersionedWrite purge_version(qint64 /*version*/) {
        VersionedWrite written;
        if (const Outcome done = purge(true); !done)
            written.fail(done.problem());
        return written;
    }

    // Writes a new closed pair `target` with fields field_nos of the records ids (in that
    // order; all when null), marks kept.
    virtual Outcome copy_to(const PairPaths& target, const QList<int>& field_nos,
                            const QList<qint64>* ids, CopyMode mode) = 0;

    // See RecordDatabase: the search's index, the listing.
    virtual std::optional<Hits> ids_containing(int, const FoldedTerm&) { return std::nullopt; }
    virtual std::optional<std::vector<int>> records_containing(int, const FoldedTerm&,
                                                               const QList<int>&) {
        return std::nullopt;
    }
    // A listing of just the records with the given ids, in record order (read_listed reads
    // them by their own positions); the ids the database lacks are left out.
    virtual Listed list_with_ids(const QSet<qint64>& ids) = 0;
    virtual int body_index_percent() { return -1; }
    virtual Outcome build_body_index_step(int) { return {}; }
    virtual Outcome tidy_body_index(int, bool& more) {
        more = false;
        return {};
    }
    virtual Outcome verify_body_index(bool& damaged) {
        damaged = false;
        return {};
    }
    virtual Outcome body_index_agrees() {
        return Outcome::failure(QStringLiteral("资料库“%1”没有正文索引").arg(name()));
    }
    virtual Listed list() = 0;
    virtual bool read_listed(const Listed& listed, int first, int number,
                             const QList<int>& field_nos, std::vector<ListedRow>& rows) = 0;

    // The recycle bin and the history of changes (see RecordHistory). A database without
    // them removes at once and records nothing; the calls below then fail saying so.
    virtual bool has_history() { return false; }
    // Gives the database its bin and history when it has none (one write); nothing to do when
    // it has them.
    virtual Outcome prepare_history() { return no_history(); }
    virtual Outcome bin_entries(std::vector<BinEntry>&) { return no_history(); }
    // Restores bin entry bin_id at the end, as a new record that takes over the history of
    // the one deleted; id is the record's id afterwards.
    struct FromBin : Outcome {
        BinRefusal refusal = BinRefusal::None;
        qint64 id = -1;
        qint64 existing_id = -1; // NumberExists: the record that holds the 文号 now
    };
    virtual FromBin restore_from_bin(qint64, bool /*even_if_number_exists*/) {
        FromBin none;
        none.fail(no_history().problem());
        return none;
    }
    // Removes from the bin for good: entry bin_id (0: every entry deleted before `before`, or
    // every entry when `before` is invalid). removed counts them.
    virtual Outcome remove_from_bin(qint64 /*bin_id*/, const QDateTime& /*before*/, int& removed) {
        removed = 0;
        return no_history();
    }
    // Removes the history's entries made before `before`, in one write; removed counts them.
    virtual Outcome remove_history_before(const QDateTime& /*before*/, int& removed) {
        removed = 0;
        return no_history();
    }
    // One Replaced entry (the whole register replaced), in a write of its own.
    virtual Outcome note_replacement(const QString& /*note*/) { return no_history(); }
    // One stored history entry, its changed fields still as stored (see RecordHistory.cpp).
    struct StoredEntry {
        HistoryEntry entry;
        QByteArray changes;
    };
    // The entries of record_id (all records when -1) that filter lets through, newest first.
    virtual Outcome history(qint64 /*record_id*/, const HistoryFilter&, std::vector<StoredEntry>&) {
        return no_history();
    }
    // Who the entries name and where their time comes from; and what the next modify is
    // recorded as (a modify is Modified; putting a version back is VersionPutBack).
    ChangeActor actor;
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };
    ChangeKind modify_kind = ChangeKind::Modified;

protected:
    Outcome no_history() const {
        return Outcome::failure(QStringLiteral("资料库“%1”没有回收站和修改记录").arg(name()));
    }
    QString m_alias;
    quint64 m_changes = 1;
    int m_count = 0;
    int m_cur = 1;
    // Why a read failed, kept until RecordDatabase takes it over as its last error.
    QString m_read_failure;

private:
    quint64 m_serial = 0;
};

// Appends every record of source to target in one write of target, by field name.
Outcome append_by_name(RecordBackend& target, RecordBackend& source);

} // namespace korvane
