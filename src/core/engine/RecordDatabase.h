#pragma once

#include "core/engine/RecordBackend.h"
#include "core/platform/ChangeRecords.h"
#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QDateTime>
#include <QSet>
#include <QStringList>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace korvane {

class Clock;
class FoldedTerm;
class PgConnection;

// The record-database service: open databases addressed by alias, one of them current,
// each with a current record. A database is a pair of SQLite files ("<base>.zfq" holds the
// field list and the short fields, "<base>.edt" the large values: bytes, memo), or a database
// on the office's PostgreSQL server; the calls below mean the same for both. Every write is
// one transaction (over both files, or on the server).
//
// Values travel as QVariant: QString for text and memo, QDateTime for date-time (an invalid
// QDateTime is the empty date-time), QByteArray for bytes. An invalid QVariant, or a value
// list shorter than the field list, means "omitted". A text longer than its field's limit
// (counted in code-page bytes) is cut at the limit, never inside a character.
class RecordDatabase {
public:
    RecordDatabase();
    ~RecordDatabase();
    RecordDatabase(const RecordDatabase&) = delete;
    RecordDatabase& operator=(const RecordDatabase&) = delete;

    // Creates a new closed pair, replacing one of that name. False on failure.
    bool create_database(const QString& file, const FieldList& fields);
    // Opens the pair and makes it current. A missing file opens nothing; an open file stays
    // open with its records and becomes current. False (with last_error()) when the files
    // are missing or are not a register pair of this program; nothing on disk is changed then.
    bool open_database(const QString& file);
    // Opens the database `alias` on the server (laid out by prepare_server_database) and
    // makes it current. Its record numbers are ranks in the register as it stood when opened
    // or last refreshed; a change or delete of a record someone else has changed or removed
    // since is refused, last_error() telling so. It has no body index: the search reads the
    // texts. Opened already over the same connection, it is made current and refreshed.
    // False (with last_error()) when it cannot be read.
    bool open_server_database(std::shared_ptr<PgConnection> connection, const QString& alias);
    // Reads the current database's order again where others may have changed it (on the
    // server); the record numbers follow it, the current one kept where it still exists.
    // Nothing to do for a local pair.
    bool refresh();
    void set_current_database(const QString& alias);
    void close_database(const QString& alias);
    void close_all_databases();
    bool is_open(const QString& alias) const;
    QString current_alias() const;
    // The current register's ".zfq" file (its canonical path) when it is a local pair;
    // empty on the server or with none open.
    QString current_file() const;
    // The message of the last failed operation, naming the file where one is concerned.
    QString last_error() const;
    // Where the time of a deletion and of a history entry comes from (the system's clock when
    // none is set; the clock must outlive this object), and who the entries name (this
    // computer and its user unless set). See RecordHistory.
    void set_clock(const Clock* clock);
    const Clock* clock() const { return m_clock; }
    void set_actor(const ChangeActor& actor);
    const ChangeActor& actor() const { return m_actor; }
    QDateTime now() const;

    int field_count() const;
    FieldList fields() const;
    int field_number(const QString& name) const; // 1-based, 0 when there is none
    int record_count() const;

    // Both append after the last record and make the new record the current one (as
    // xBase's APPEND does).
    bool add_record(const QList<QVariant>& values = {});
    bool add_empty_record();
    // Appends `count` records in one write (one transaction, on a local pair as on the
    // server): record i's values are what source(i, values) gives; a source that answers
    // false (a read that failed, a cancel) undoes them all. The last becomes current.
    bool add_records(int count,
                     const std::function<bool(int index, QList<QVariant>& values)>& source);
    // Appends count empty records in one write; the last of them becomes current.
    bool add_empty_records(int count);
    // Changes the current record; false (and nothing changed) past the end.
    bool modify_record(const QList<QVariant>& values);

    // What a window holds of the document it shows: which opening of which database, the
    // record's id, and the version of it that was read. Numbers are what the user sees;
    // this is what a write names, so that it reaches the document the user saw (whatever its
    // number has become) and only as long as nobody else has changed it meanwhile.
    struct RecordKey {
        quint64 serial = 0;
        qint64 id = -1;
        qint64 version = 0;
        bool valid() const { return serial != 0 && id >= 0; }
        bool operator==(const RecordKey&) const = default;
    };
    // The key of the current record; an invalid key past the end.
    RecordKey record_key();
    // Makes the record of key current, whatever its number now. False, with last_error(), when
    // the current database is not the opening the key was taken from, or no longer holds the
    // record as far as this computer knows (refused() tells Removed then).
    bool go_to_key(const RecordKey& key);
    // Why the last write that named a key was refused, when it was for someone else's change.
    using Refusal = RecordBackend::Refusal;
    Refusal refused() const { return m_refusal; }
    // Changes the record of key, and only the version of it that the key names: a record
    // someone else has changed or removed since is left as it is (refused() tells which).
    // The record becomes current.
    bool modify_record(const RecordKey& seen, const QList<QVariant>& values);
    // Deletes and purges the record of key, and only the version the key names, in one write.
    bool delete_and_purge(const RecordKey& seen);
    // Counts the reads that failed (a damaged value, a server that could not be reached) since
    // the service was made. A reader that compares it before and after knows whether what it
    // read is what is stored, or values that only stand for a failure.
    quint64 read_failures() const { return m_read_failures; }
    bool append_to_field(int field_no, const QStringList& texts);
    bool delete_record();
    bool is_deleted() const;
    // Removes the marked records and numbers the rest 1..N in their order; the first record
    // is current afterwards. Without marked records it writes and moves nothing.
    bool purge_deleted();
    // Marks the current record and purges as above, in one write: a delete made durable once.
    bool delete_and_purge();

    QVariant read_field(int field_no);
    QString read_text(int field_no);     // text and memo fields; bytes read as UTF-8
    QDateTime read_date(int field_no);   // invalid when empty
    QByteArray read_bytes(int field_no); // bytes fields; texts as UTF-8
    // The stored bytes of a text, bytes or memo field of the current record (texts as UTF-8),
    // without a copy: valid only until the next call on this object. For scans that only
    // look into a field of every record.
    QByteArrayView stored_bytes(int field_no);
    // The size in bytes of what stored_bytes would give, 0 when empty: a scan or a body is
    // measured without being read.
    qint64 stored_size(int field_no);

    // Ends the reads this object keeps open between calls (the cursor, the readers of large
    // fields), so that another connection may write the files; the next read seeks again.
    // An open read holds off every other writer's commit in rollback-journal mode.
    void release_reads();

    void go_first();
    void skip_records(int count = 1);
    void go_to_record(int record_no);
    int record_number() const; // past the end: record_count() + 1
    // The stored id of the current record, which stays with it for good (record numbers move
    // up when records before it are purged); -1 past the end. Things kept beside a record
    // refer to it by this id.
    qint64 record_id();
    bool at_end() const;

    // How a copy reaches the disk (Durable, Scratch).
    using CopyMode = RecordBackend::CopyMode;
    // Writes a new closed pair with the named fields (all when empty) of every record for
    // which condition, called with that record current, gives true (all when empty).
    // The current record is the same afterwards.
    bool copy_records_to(const QString& file, const std::function<bool()>& condition = {},
                         const QStringList& field_names = {}, CopyMode mode = CopyMode::Durable);
    // Appends every record of the open database `alias` to the current one, by field name;
    // marked records keep their mark. The current record number stays (past the end stays
    // past the end).
    bool append_records_from(const QString& alias);

    // Names the current database for as long as it stays open (0 when none is current).
    // Closed and opened again, or replaced by another file, it gets another serial: record
    // ids are kept for good within one file, but another file may give them to other records.
    quint64 open_serial() const;
    // The value of the large field named field_name of the record stored with id in the
    // database of serial, without moving any cursor; an invalid QVariant when that database
    // is no longer open or has no such field or record.
    QVariant read_large_by_id(quint64 serial, qint64 id, const QString& field_name);

    // The ids of the records whose field field_no contains term, in record order, when the
    // index can tell (the field is the indexed one and its index is complete) or, on the
    // server, when its pages of texts could be read; none otherwise, and then the caller
    // reads the texts.
    std::optional<QList<qint64>> ids_containing(int field_no, const FoldedTerm& term);
    // The numbers, in order, of the records of the current database whose short text field
    // field_no contains term, when the database can find them without the caller reading
    // every record (on the server, which searches its own copy); the short fields also_read
    // are read along, so that reading them at those records costs nothing more. None when
    // the database cannot (a local pair), and then the caller reads every record.
    std::optional<std::vector<int>> records_containing(int field_no, const FoldedTerm& term,
                                                       const QList<int>& also_read);

    // The index of the open database alias: how far it is built, in percent (100: complete;
    // -1: no such database, or one without the indexed field), and one step of building it,
    // indexing up to `records` more records in one write. A step that fails leaves the index as the
    // last step left it and says why in last_error().
    int body_index_percent(const QString& alias);
    bool build_body_index_step(const QString& alias, int records = 200);
    // One step of merging the pieces that writes leave in the index, writing about `pages`
    // pages; more says whether there is more to merge. A damaged index found on the way is
    // left to be built again. False, with last_error(), when the disk refuses the step.
    bool tidy_body_index(const QString& alias, int pages, bool& more);
    // Whether a complete index holds exactly the grams of every text (SQLite's own check,
    // which reads every text: for tests and for finding out after the fact). False with
    // last_error() when it does not, or when the index is not complete.
    bool body_index_agrees(const QString& alias);
    // The same check made on the complete index of the register in use, now and then: an
    // index that fails it (a damaged page, tables changed by another tool) is set aside, so
    // that searches read every body, and built anew; damaged says so. False, with
    // last_error(), when the check could not be made (a lock, the disk).
    bool verify_body_index(const QString& alias, bool& damaged);

    // A listing of the current database's records as they stand now, one row per record by
    // rank, read later a few rows at a time (read_listed) without copying any of them.
    using Listed = RecordBackend::Listed;
    Listed list_records();
    // A listing of just the records of the current database with the given ids, in record
    // order; ids it lacks are left out.
    Listed list_records_with_ids(const QSet<qint64>& ids);
    // The listing of the records whose field field_no contains term, as ids_containing finds
    // them, together with the records of `also` that the database has, in record order;
    // `found` gets the ids of the former. None when ids_containing would give none. The index
    // hands over the positions it read, so nothing is looked up twice.
    std::optional<Listed> list_records_containing(int field_no, const FoldedTerm& term,
                                                  const QSet<qint64>& also, QSet<qint64>& found);
    // Records found by an index, as (position, id) in record order.
    using Hits = RecordBackend::Hits;
    // One listed row: its record's id and the values asked for, or id -1 when it is gone.
    using ListedRow = RecordBackend::ListedRow;
    // Rows first..first + count - 1 of a listing, in one keyset read over the stored
    // positions that moves no cursor and holds no lock afterwards. All rows are gone when
    // the listed database is no longer open.
    std::vector<ListedRow> read_listed(const Listed& listed, int first, int count,
                                       const QList<int>& field_nos);
    // Grows with every write to the database of serial; 0 when it is no longer open. A
    // reader of a listing drops what it read before when this has changed.
    quint64 change_count(quint64 serial) const;

private:
    friend class RecordHistory;
    RecordBackend* current() const;
    // The current database when field_no is its indexed field; else null.
    RecordBackend* indexed(int field_no) const;
    RecordBackend* find(const QString& alias) const;
    // The current database when it stands on a record; else null, and the reason in
    // last_error.
    RecordBackend* current_record();
    // The stored UTF-8 of short field field_no of the current record, straight from the
    // cursor (null when empty); none when the field is not of the given type.
    std::optional<QByteArrayView> short_text_of(int field_no, int32_t type);
    void take_read_failure(RecordBackend& d);
    // Adds an opened database and makes it current.
    void adopt(std::unique_ptr<RecordBackend> d);
    // Keeps a failed step's problem as the last error; whether the step succeeded.
    bool took(const Outcome& outcome);
    std::vector<std::unique_ptr<RecordBackend>> m_databases;
    RecordBackend* m_current = nullptr;
    quint64 m_last_serial = 0; // the serial of the database opened last
    QString m_error;
    Refusal m_refusal = Refusal::None;
    quint64 m_read_failures = 0;
    const Clock* m_clock = nullptr;
    ChangeActor m_actor = ChangeActor::of_this_computer();
};

} // namespace korvane
