#pragma once

#include "core/engine/RecordBackend.h"
#include "core/engine/pg/PgRecordStore.h"

#include <memory>

namespace korvane {

class PgConnection;

// A record database on the office's server behind RecordDatabase: a PgRecordStore, with the
// current record kept here. Record numbers are the store's, ranks at the last refresh. The
// server keeps no body index: the search by keyword reads the texts a page at a time. Copies to a
// local pair of the whole database come from one consistent read of the server
// (copy_server_to_pair); copies of chosen records go through the engine.
class PgBackend : public RecordBackend {
public:
    struct Opened : Outcome {
        std::unique_ptr<PgBackend> backend;
    };
    static Opened open(std::shared_ptr<PgConnection> connection, const QString& alias);

    QString name() const override;
    // Whether this database is read and written over that connection.
    bool uses(const PgConnection* connection) const { return m_connection.get() == connection; }
    void move_to(int record_no) override;
    qint64 current_id() override;
    qint64 current_version() override;
    int number_of(qint64 id) override;
    bool current_deleted() override;
    QVariant read_value(int field_no) override;
    QByteArrayView stored(int field_no) override;
    qint64 stored_size(int field_no) override;
    QVariant read_by_id(int field_no, qint64 id) override;
    Outcome add_records(int number, const RecordSource& source) override;
    Outcome add_empty(int number) override;
    Outcome modify(const QList<QVariant>& values) override;
    Outcome append_text(int field_no, const QString& added) override;
    VersionedWrite modify_version(const QList<QVariant>& values, qint64 version) override;
    VersionedWrite purge_version(qint64 version) override;
    Outcome mark_deleted() override;
    Outcome purge(bool mark_current) override;
    Outcome refresh() override;
    Outcome copy_to(const PairPaths& target, const QList<int>& field_nos, const QList<qint64>* ids,
                    RecordBackend::CopyMode mode) override;
    std::optional<std::vector<int>> records_containing(int field_no, const FoldedTerm& term,
                                                       const QList<int>& also_read) override;
    std::optional<RecordBackend::Hits> ids_containing(int field_no,
                                                      const FoldedTerm& term) override;
    RecordBackend::Listed list_with_ids(const QSet<qint64>& ids) override;
    RecordBackend::Listed list() override;
    bool read_listed(const RecordBackend::Listed& listed, int first, int number,
                     const QList<int>& field_nos,
                     std::vector<RecordBackend::ListedRow>& rows) override;

    bool has_history() override { return m_store->has_history(); }
    Outcome prepare_history() override { return m_store->prepare_history(); }
    Outcome bin_entries(std::vector<BinEntry>& entries) override {
        return m_store->bin_entries(entries);
    }
    FromBin restore_from_bin(qint64 bin_id, bool even_if_number_exists) override;
    Outcome remove_from_bin(qint64 bin_id, const QDateTime& before, int& removed) override {
        return written(m_store->remove_from_bin(bin_id, before, removed));
    }
    Outcome history(qint64 record_id, const HistoryFilter& filter,
                    std::vector<StoredEntry>& entries) override {
        return m_store->history(record_id, filter, entries);
    }
    Outcome remove_history_before(const QDateTime& before, int& removed) override {
        return m_store->remove_history_before(before, removed);
    }
    Outcome note_replacement(const QString& note) override {
        return written(m_store->note_replacement(note));
    }

private:
    PgBackend() = default;
    // Takes the store's count after a write, and counts the write for the listing's readers.
    Outcome written(const Outcome& outcome);
    VersionedWrite versioned(const PgRecordStore::Written& outcome);
    // Takes over the store's word that a read failed, for RecordDatabase to pass on.
    void took_reads();

    std::shared_ptr<PgConnection> m_connection;
    std::unique_ptr<PgRecordStore> m_store;
    QByteArray m_held; // what stored() gave last
};

} // namespace korvane
