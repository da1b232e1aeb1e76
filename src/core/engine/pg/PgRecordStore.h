#pragma once

#include "core/engine/RecordBackend.h"
#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace korvane {

class FoldedTerm;
class PgConnection;
class PgRows;

// One record database on the office's server (tables of PgLayout), seen by one computer.
//
// Record numbers are ranks in the register as it stood at the last refresh: the ids, in
// position order, are read then and kept, with each record's version. Others may add,
// change and remove records meanwhile; this computer's numbers do not move until it
// refreshes. A change or delete names the version this computer last saw, and is refused
// when someone else has changed or removed the record since, so nobody's work is silently
// overwritten. Every write is one server transaction.
class PgRecordStore {
public:
    struct Opened : Outcome {
        std::unique_ptr<PgRecordStore> store;
    };
    // Opens database `alias` (made by prepare_server_database) over a shared connection.
    static Opened open(std::shared_ptr<PgConnection> connection, const QString& alias);
    // The message of a change refused because someone else changed the record first, and of
    // one refused because someone else removed it.
    static QString conflict_message();
    static QString removed_message();

    const FieldList& fields() const { return m_fields; }
    int count() const { return int(m_rows.size()); }
    // Reads the records' ids, order and versions again; the numbers follow the new order.
    Outcome refresh();

    // The value of field field_no of record record_no (1..count); the field kind's empty
    // value for a record someone else has removed since the refresh.
    QVariant read(int record_no, int field_no);
    // The stored UTF-8 of short field field_no of record record_no as the server sent it,
    // valid until the next read; null when empty or gone.
    QByteArrayView stored_short(int record_no, int field_no);
    bool is_deleted(int record_no);
    // Whether record record_no is still on the server, as far as the last read of it saw.
    bool is_present(int record_no);
    // The value of large field field_no of record id; invalid when there is no such record.
    QVariant read_large_by_id(qint64 id, int field_no);
    qint64 id_of(int record_no) const;
    // The version of record record_no as this computer last read or wrote it.
    qint64 version_of(int record_no) const;
    // The number of the record with id in the order of the last refresh; 0 when it has none.
    int number_of(qint64 id) const;
    // Why the last read failed since this was last asked (empty when none did): a value that
    // could not be read is given as the empty value, and only this tells it apart.
    QString take_read_failure() { return std::exchange(m_read_failure, QString()); }
    // A change that named a version, and why it was refused when that was for someone else's
    // change.
    using Refusal = RecordBackend::Refusal;
    struct Written : Outcome {
        Refusal refusal = Refusal::None;
    };
    // The numbers, in order, of the records whose short text field field_no contains term, as
    // the server holds them now; their fields also_read (and field_no) are read with them.
    // A term with Latin letters is not asked about (unanswered).
    struct Numbers : Outcome {
        std::vector<int> numbers;
        bool unanswered = false; // the term is one the server is not asked about
    };
    Numbers numbers_containing(int field_no, const FoldedTerm& term, const QList<int>& also_read);
    // Reads records first_no to last_no with at least the given short fields in one query,
    // unless they are read already, for a reader that knows what it is about to ask for.
    void read_ahead(int first_no, int last_no, const QList<int>& field_nos);
    // The ids of the records whose large field field_no contains term, as the server holds
    // them now: the texts are read a page at a time and searched here, so that a search costs
    // a few queries and not one per record.
    struct Found : Outcome {
        QList<qint64> ids;
    };
    Found ids_containing(int field_no, const FoldedTerm& term);

    // Appends a record after the last; it becomes record count().
    Outcome add(const QList<QVariant>& values);
    Outcome add_empty(int count);
    // Gives record `index` (0-based) of those add_many appends: its values (as for add) and
    // its delete mark; false when it cannot be had.
    using RecordSource = std::function<bool(int index, QList<QVariant>& values, bool& deleted)>;
    // Appends `number` records in one transaction, in order; none of them when one fails.
    Outcome add_many(int number, const RecordSource& source);
    // Changes the given fields (invalid QVariant: omitted) of record record_no, while it is at
    // version (-1: the version this computer last saw).
    // A put_back modify is recorded in the history as a version put back.
    Written modify(int record_no, const QList<QVariant>& values, qint64 version = -1,
                   bool put_back = false);
    // Adds text at the end of a memo or bytes field, on the server, so that two computers
    // appending at once both keep their text.
    Outcome append_to_field(int record_no, int field_no, const QString& text);
    Outcome mark_deleted(int record_no);
    // Removes the marked records (and record mark_record_no, when not 0, while it is at
    // version) in one transaction that other purges wait for; the numbers close up.
    Written purge(int mark_record_no = 0, qint64 version = -1);

    // The recycle bin and the history (PgStoreHistory.cpp; tables and triggers of PgHistory):
    // as RecordBackend's calls of the same names.
    bool has_history() const { return m_history; }
    Outcome prepare_history();
    Outcome bin_entries(std::vector<BinEntry>& entries);
    RecordBackend::FromBin restore_from_bin(qint64 bin_id, bool even_if_number_exists);
    Outcome remove_from_bin(qint64 bin_id, const QDateTime& before, int& removed);
    Outcome history(qint64 record_id, const HistoryFilter& filter,
                    std::vector<RecordBackend::StoredEntry>& entries);
    Outcome note_replacement(const QString& note);
    Outcome remove_history_before(const QDateTime& before, int& removed);

private:
    struct Row {
        qint64 id;
        qint64 version;
        qint64 pos;
    };
    PgRecordStore(std::shared_ptr<PgConnection> connection, const QString& alias);
    // Short fields and delete marks of records read at once (PgRecordStore.cpp).
    struct Page;
    // The short fields and delete mark of a record, read in pages around it; a value is
    // decoded only when it is read. Valid while its generation is the cache's.
    struct Cached {
        quint32 generation = 0;
        bool present = false;
        bool deleted = false;
        const Page* page = nullptr; // held by m_pages
        int row = 0;
        // The column of short field field_no in the page; -1 when it was not read.
        int column(int field_no) const;
    };
    // Record record_no's entry, read with short field field_no unless it is 0 (the mark only).
    // A page after a jump holds every short field; a scan's next pages hold only the fields
    // read since the jump (and one asked for later reads its page again, wider).
    const Cached& cached(int record_no, int field_no);
    // Reads records first_no to last_no (1 <= first_no <= last_no <= count) with the short
    // fields that `wanted` marks (by field number - 1) into the cache.
    void read_page(int first_no, int last_no, const std::vector<bool>& wanted);
    // The columns "id, pos, deleted, f<no>..." of a page holding the short fields that
    // `wanted` marks, each field's column noted in page.
    QByteArray page_columns(const std::vector<bool>& wanted, Page& page) const;
    // The short-field assignments "f1 = $n, ..." of the given values, their parameters
    // appended to parameters.
    QByteArray short_assignments(const QList<QVariant>& values, QList<QVariant>& parameters) const;
    // Writes (or, unless the record is new, clears) the given large values of record id.
    Outcome write_large(qint64 id, const QList<QVariant>& values, bool fresh);
    // Inserts a record with its values; gives its row (id, version 1, position) or fails.
    // When counted, the statement also raises the register's change counter and gives its
    // new value.
    struct Inserted : Outcome {
        Row row{-1, 1, 0};
        qint64 changes = -1;
    };
    Inserted insert(const QList<QVariant>& values, bool deleted, bool counted);
    // Raises the record's version when it is still the one this computer saw, setting the
    // given assignments with it; a conflict otherwise. When counted, as for insert.
    struct Claimed : Outcome {
        qint64 changes = -1;
        qint64 version = -1; // the record's new version
        Refusal refusal = Refusal::None;
    };
    Claimed claim(int record_no, const QByteArray& assignments = {},
                  const QList<QVariant>& parameters = {}, bool counted = true, qint64 version = -1);
    // The start of a statement that raises the change counter too; the statement's answer
    // then ends with the column change_column().
    QByteArray counting() const;
    static QByteArray change_column();
    // Takes the change counter's value after a write of this computer's was committed: when
    // it is one more than the last known, nobody else wrote in between.
    void took_changes(qint64 changes);
    void forget_cache();
    // Forgets what was read of record record_no.
    void forget(int record_no);

    std::shared_ptr<PgConnection> m_connection;
    QString m_alias;
    FieldList m_fields;
    std::vector<bool> m_every_short; // by field number - 1
    std::vector<bool> m_form;        // the short fields read since the last jump
    std::vector<Row> m_rows;
    // The change counter as of the last refresh, followed through this computer's own writes
    // for as long as nobody else writes; -1 once somebody else has (or it cannot be told).
    qint64 m_changes = -1;
    // What was read of each record, by record number - 1, and the pages it lies in; forgetting
    // them all is a new generation, so that it costs nothing per record.
    std::vector<Cached> m_cache;
    std::vector<std::shared_ptr<const Page>> m_pages;
    quint32 m_generation = 1;
    int m_cached_rows = 0;    // rows in m_pages
    int m_next_page_from = 0; // the record after the last page read, for a scan's pages
    int m_page_rows = 0;      // how many records the next page of a scan holds
    QString m_read_failure;
    bool m_history = false; // the database has its bin and history
};

} // namespace korvane
