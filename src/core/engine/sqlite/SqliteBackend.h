#pragma once

#include "core/engine/RecordBackend.h"
#include "core/engine/sqlite/BodyIndex.h"
#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqlStatement.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace korvane {

// Whether an SQLite result code says the disk or a lock failed, not the file's contents.
bool disk_or_lock_failure(int code);

// The bin's and the history's tables of a pair whose files are attached as zfq and edt.
QByteArray history_schema_sql(const QByteArray& zfq, const QByteArray& edt);
// Inside a transaction: the bin and the history of the pair attached as from_zfq/from_edt
// into the pair attached as to_zfq/to_edt (made there), the records' ids mapped by the rows
// (old, new) that the SELECT live_ids gives.
bool copy_history_sql(SqlConnection& connection, const QByteArray& from_zfq,
                      const QByteArray& from_edt, const QByteArray& to_zfq,
                      const QByteArray& to_edt, const QByteArray& live_ids);
// The bodies and scans of every document in the bin of the pair attached as zfq/edt, as rows
// (bin_id, no, v): those left in their own tables under the document's id, which no record
// has while it is in the bin, and those kept in "bin_large" (entries of earlier copies of
// the program, and of copies of the pair). Empty when the files cannot be read.
QByteArray binned_large_sql(SqlConnection& connection, const QByteArray& zfq,
                            const QByteArray& edt);

// One open database pair: its connection, field list, record count and cursor.
//
// The cursor keeps one stepped statement over the records from the current one onwards,
// so that a scan moving one record at a time costs one step per record. Any write first
// releases it; the next read seeks again. After a jump the statement reads every short
// field; once the cursor steps on, it narrows to the fields actually read since the jump
// (widening again when another one is asked for), so that a scan over one field costs
// little more than a query of that field alone.
//
// Records are kept in the order of their stored position (`pos`). A purge removes records
// without renumbering the rest (that would rewrite every record after the first removed
// one), so positions may have gaps, in memory and in the files alike: a record's number is
// its rank, mapped to its position through a table held in memory when there are gaps.
class SqliteBackend : public RecordBackend {
public:
    struct Opened : Outcome {
        std::unique_ptr<SqliteBackend> backend;
    };
    // Opens the pair of paths (a register pair of this program, checked) under its alias;
    // identity is the canonical path of its ".zfq" file, when it has one already.
    static Opened open(const PairPaths& paths, const QString& identity = {});

    PairPaths paths;
    QString identity_path; // canonical path of the ".zfq" file
    SqlConnection connection;
    // The index of the texts of the field named kIndexedFieldName, when the pair has one.
    BodyIndex body_index;

    QString name() const override { return paths.zfq_name(); }
    QString identity() const override { return identity_path; }
    void release() override;
    void move_to(int record_no) override;
    qint64 current_id() override;
    int number_of(qint64 id) override;
    bool current_deleted() override;
    QVariant read_value(int field_no) override;
    QByteArrayView stored(int field_no) override;
    qint64 stored_size(int field_no) override;
    QVariant read_by_id(int field_no, qint64 id) override { return read_large_alone(field_no, id); }
    Outcome add_records(int number, const RecordSource& source) override;
    Outcome add_empty(int number) override;
    Outcome modify(const QList<QVariant>& values) override;
    Outcome append_text(int field_no, const QString& added) override;
    Outcome mark_deleted() override;
    Outcome purge(bool mark_current) override;
    Outcome copy_to(const PairPaths& target, const QList<int>& field_nos, const QList<qint64>* ids,
                    CopyMode mode) override;
    std::optional<Hits> ids_containing(int field_no, const FoldedTerm& term) override;
    Listed list_with_ids(const QSet<qint64>& ids) override;
    int body_index_percent() override;
    Outcome build_body_index_step(int records) override;
    Outcome tidy_body_index(int pages, bool& more) override;
    Outcome body_index_agrees() override;
    Outcome verify_body_index(bool& damaged) override;
    Listed list() override;
    bool read_listed(const Listed& listed, int first, int number, const QList<int>& field_nos,
                     std::vector<ListedRow>& rows) override;
    // The bin and the history (SqliteHistory.cpp): tables "history" and "bin" in ".zfq"; the
    // bodies and scans of what is in the bin stay in ".edt" under the document's id (or, for
    // entries made elsewhere, in "bin_large" there).
    bool has_history() override { return m_history || m_history_pending; }
    // Whether the pair's files hold the bin's and the history's tables already.
    bool history_stored() const { return m_history; }
    Outcome prepare_history() override;
    Outcome bin_entries(std::vector<BinEntry>& entries) override;
    FromBin restore_from_bin(qint64 bin_id, bool even_if_number_exists) override;
    Outcome remove_from_bin(qint64 bin_id, const QDateTime& before, int& removed) override;
    Outcome history(qint64 record_id, const HistoryFilter& filter,
                    std::vector<StoredEntry>& entries) override;
    Outcome note_replacement(const QString& note) override;
    Outcome remove_history_before(const QDateTime& before, int& removed) override;
    // Inside a write: what writing values over record id changes, as the history stores it
    // (all given values of a new record); empty when nothing changes.
    QByteArray changes_of(qint64 id, const QList<QVariant>& values, bool fresh);
    // Inside a write: one entry about record id (its 文号 and 标题 read from the record).
    bool record_change(ChangeKind kind, qint64 id, const QByteArray& changes);
    // The Added entries of every record with an id above after_id, in one statement, each
    // with its short values as changes_of gives them for a fresh record, or without (an
    // import of thousands of rows: its values are the document's first version, which the
    // register shows, and the next change's entry keeps as its old values).
    bool record_added_after(qint64 after_id, bool with_values);
    // Inside a purge's write: the marked records into the bin, their large values left where
    // they are (the purge then does not touch ".edt" at all).
    bool move_marked_to_bin();

    // Prepares the statements and reads the record count; false when the files disagree
    // with what opening checked.
    Outcome start();
    sqlite3* db() const { return connection.handle(); }
    // sql prepared once for this database's writes and kept (see m_write_statements).
    SqlStatement& write_statement(const QByteArray& sql);

    // Puts the cursor statement on record cur; false past the end or when reading fails.
    bool seek();
    // Puts it on the record stored at position (false when there is none there; the
    // position is one that position_of gave), or on the first record after position.
    bool seek_position(qint64 position);
    bool seek_after(qint64 position);
    // The stored position of record record_no (1..count), and the one a record added after
    // the last takes.
    qint64 position_of(int record_no);
    qint64 next_position() const;
    // The stored position of the record the cursor stands on; -1 when it cannot be read.
    qint64 row_position();
    // Record keeping after a write that added count records at the positions first,
    // first + 1, ..., after the last one; or that removed the records at the given
    // positions (ascending).
    void positions_added(qint64 first, int count);
    void positions_removed(const std::vector<qint64>& removed);
    // Value of a short field of the current record; the empty value past the end.
    QVariant read_short(int field_no);
    // The stored UTF-8 text of a short field of the current record, null when it is empty or
    // past the end; valid until the cursor moves. Scans read one field per record through
    // this, without building a typed value first.
    const char* short_text(int field_no, int& size);
    QVariant read_large(int field_no, qint64 id);
    // The value of large field field_no of record id, sought on its own: neither the cursor
    // nor a scan's reader moves. An invalid value when there is no such record.
    QVariant read_large_alone(int field_no, qint64 id);
    // The stored bytes of a large field of record id, null when it has none; valid until the
    // next read of that field.
    const char* large_bytes(int field_no, qint64 id, int& size);
    qint64 large_size(int field_no, qint64 id);

    // Runs body as one transaction over both files. On any failure everything is rolled
    // back, the problem names the file and the cause, and the record count is read again.
    Outcome write(const std::function<bool()>& body);
    // Reads the record count and the records' positions from the files again.
    bool refresh_count();
    QString write_error() const;

    // The stored positions of records 1..count, read in when purges left gaps; null when
    // they are simply 1..count, or unreadable (ok false then).
    std::shared_ptr<const std::vector<qint64>> position_table(bool& ok);
    // The records stored at positions from..to with ids up to last_id, in position order,
    // at most limit of them: (position, row) pairs, each row's values by field (short
    // fields only).
    bool read_range(qint64 from, qint64 to, qint64 last_id, int limit,
                    std::vector<std::pair<qint64, ListedRow>>& rows);
    // The same for the records at positions[from..to - 1] (ascending) alone.
    bool read_at(const std::vector<qint64>& positions, size_t from, size_t to, qint64 last_id,
                 std::vector<std::pair<qint64, ListedRow>>& rows);

private:
    SqliteBackend() = default;
    // Keeps the current record past the end when it stood there before the append.
    friend Outcome append_records(SqliteBackend& target, SqliteBackend& source);

    // One shape of the cursor statement: the short fields in mask, by column.
    struct ScanForm {
        quint64 mask = 0;
        SqlStatement statement;
        std::vector<int> column; // per field; -1 when the form does not read it
    };
    static constexpr quint64 kAllFields = ~quint64(0);
    static quint64 field_bit(int field_no);
    ScanForm* form(quint64 mask);
    void use_form(ScanForm* form);
    // The cursor statement's column of a short field, widening the statement when it does
    // not read that field; -1 past the end.
    int cursor_column(int field_no);

    // Reads one large field by record id. It keeps stepping through the table while the ids
    // asked for grow, as they do in a scan in record order (ids grow with the positions), so
    // such a scan reads the table front to back instead of seeking every value anew.
    struct LargeReader {
        SqlStatement statement; // id, v from id >= ? in id order
        bool on_row = false;
        qint64 row_id = 0;     // the id of the row the statement stands on
        qint64 empty_from = 0; // no value has an id from empty_from to row_id - 1
    };

    // Puts the field's reader on the row of id; false when there is no such row.
    bool find_large(int field_no, qint64 id);
    // Reads the positions of all records (see m_positions).
    bool load_positions();

    std::map<quint64, std::unique_ptr<ScanForm>> m_forms;
    ScanForm* m_form = nullptr;
    bool m_on_row = false;
    quint64 m_read_mask = 0; // short fields read since the last jump
    bool m_narrowed = false; // the form was narrowed since the last jump
    std::vector<LargeReader> m_large_readers;
    std::vector<SqlStatement> m_alone_reads; // read_large_alone, by field
    SqlStatement m_deleted_read;
    QString m_bodies_damaged; // why the body index is no longer built, once bodies failed to read
    SqlStatement m_position_read;  // number_of: the position of an id
    SqlStatement m_range_read;     // read_range: id, pos and every short field
    SqlStatement m_positions_read; // read_at: the same by a list of positions
    // The statements of adds and changes, by their SQL: a write to the body's table would
    // otherwise compile the triggers that keep its index every time.
    std::map<QByteArray, SqlStatement> m_write_statements;
    // Positions of records 1..count when they are not simply 1..count (after a purge). The
    // table is read from the files only when a record other than the first or the last is
    // sought: scans from the first record never need it.
    bool m_dense = true;
    bool m_positions_loaded = false;
    std::vector<qint64> m_positions;
    qint64 m_first_position = 1;
    qint64 m_last_position = 0;
    bool m_history = false;         // the pair has the bin's and the history's tables
    bool m_history_pending = false; // and gets them with its next write
    bool detect_history();
};

} // namespace korvane
