#pragma once

#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QHash>
#include <QList>
#include <QVariant>

#include <functional>
#include <memory>
#include <vector>

namespace korvane {

class PgConnection;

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
    // The message of a change refused because someone else changed the record first.
    static QString conflict_message();

    const FieldList& fields() const { return m_fields; }
    int count() const { return int(m_rows.size()); }
    // Reads the records' ids, order and versions again; the numbers follow the new order.
    Outcome refresh();

    // The value of field field_no of record record_no (1..count); the field kind's empty
    // value for a record someone else has removed since the refresh.
    QVariant read(int record_no, int field_no);
    bool is_deleted(int record_no);
    // Whether record record_no is still on the server, as far as the last read of it saw.
    bool is_present(int record_no);
    // The value of large field field_no of record id; invalid when there is no such record.
    QVariant read_large_by_id(qint64 id, int field_no);
    qint64 id_of(int record_no) const;

    // Appends a record after the last; it becomes record count().
    Outcome add(const QList<QVariant>& values);
    Outcome add_empty(int count);
    // Gives record `index` (0-based) of those add_many appends: its values (as for add) and
    // its delete mark; false when it cannot be had.
    using RecordSource = std::function<bool(int index, QList<QVariant>& values, bool& deleted)>;
    // Appends `number` records in one transaction, in order; none of them when one fails.
    Outcome add_many(int number, const RecordSource& source);
    // Changes the given fields (invalid QVariant: omitted) of record record_no.
    Outcome modify(int record_no, const QList<QVariant>& values);
    // Adds text at the end of a memo or bytes field, on the server, so that two computers
    // appending at once both keep their text.
    Outcome append_to_field(int record_no, int field_no, const QString& text);
    Outcome mark_deleted(int record_no);
    // Removes the marked records (and record mark_record_no, when not 0) in one transaction
    // that other purges wait for; the numbers close up.
    Outcome purge(int mark_record_no = 0);

private:
    struct Row {
        qint64 id;
        qint64 version;
    };
    PgRecordStore(std::shared_ptr<PgConnection> connection, const QString& alias);
    // The short fields and delete mark of a record, read in pages around it.
    struct Cached {
        bool present = false;
        bool deleted = false;
        QList<QVariant> values; // short fields by field number - 1
    };
    const Cached& cached(int record_no);
    Outcome write_fields(qint64 id, const QList<QVariant>& values);
    // Raises the record's version when it is still the one this computer saw; a conflict
    // otherwise.
    Outcome claim(int record_no);
    void forget_cache() { m_cache.clear(); }

    std::shared_ptr<PgConnection> m_connection;
    QString m_alias;
    FieldList m_fields;
    std::vector<Row> m_rows;
    QHash<qint64, Cached> m_cache; // by id
};

} // namespace korvane
