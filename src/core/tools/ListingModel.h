#pragma once

#include "core/engine/RecordDatabase.h"
#include "core/export/GridExport.h"
#include "core/platform/FieldDefinition.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QStringList>

namespace korvane {

// The rows of the listing grid: one row per record, one column per field, read lazily in
// blocks of rows as the grid asks for them. Read-only. The rows come straight from the
// register as it was listed (RecordDatabase::list_records, or a search's
// list_records_with_ids): the grid shows its first rows without waiting for a copy of
// every record. The same rows, as stored values, are what an export of the grid writes
// (GridRows).
class ListingModel : public QAbstractTableModel, public GridRows {
    Q_OBJECT
public:
    static constexpr int kBlockRows = 64;
    static constexpr int kCachedBlocks = 8;
    // A body is shown as its first line, at most this many characters.
    static constexpr int kBodyPreviewChars = 60;
    // The role of a cell's text without the grid's scan-hit marker.
    static constexpr int PLAIN_TEXT_ROLE = Qt::UserRole + 1;

    explicit ListingModel(QObject* parent = nullptr);
    ~ListingModel() override;

    // Shows every record of db's current database, as it stands now, with the fields named
    // (by column) and the given headings. The row count stays; a row shows its record as
    // the register holds it when the row is read, nothing once that record is gone, and
    // every row is empty once that database is closed or replaced. False, with an empty
    // listing, when nothing could be listed.
    bool show_records(RecordDatabase& db, const QStringList& field_names,
                      const QStringList& headings);
    // The same over the rows of an earlier listing. The first column of the rows whose
    // records have an id in marked (a search's hits found only in scan text; its first
    // column is the title) shows scan_hit_marker before its value; the value itself (what an
    // export writes) and the PLAIN_TEXT_ROLE text (what the ledger prints) are the title
    // alone.
    bool show_listed(RecordDatabase& db, const RecordDatabase::Listed& listed,
                     const QStringList& field_names, const QStringList& headings,
                     const QSet<qint64>& marked = {});
    const RecordDatabase::Listed& listed() const { return m_listed; }
    bool loaded() const { return m_db != nullptr; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // GridRows: the stored value of a cell (row and column 1-based), a body whole.
    int row_count() const override { return m_rows; }
    QVariant value(int row, int column) const override;

    // The text shown for one stored value: dates as value_text, bytes as the first line of
    // their UTF-8 text.
    static QString cell_text(const QVariant& value);

Q_SIGNALS:
    // Rows could not be read (the server cannot be reached, say): they show empty until they
    // are read again, which the next repaint tries. Sent, queued, once until rows are read.
    void rows_unreadable(const QString& problem) const;

private:
    struct Block {
        QList<QStringList> texts;                    // cell texts by row
        std::vector<RecordDatabase::ListedRow> rows; // short fields' stored values
    };
    // The stored value of column (0-based) of a row read.
    QVariant row_value(const RecordDatabase::ListedRow& row, int column) const;
    const Block& block(int block_no) const;
    Block read_block(int first, int last) const;
    // Drops the cached rows when the register was written since they were read; false when
    // the listed database is no longer open (every row is empty then).
    bool register_open() const;
    void clear();

    RecordDatabase* m_db = nullptr;
    RecordDatabase::Listed m_listed;
    QSet<qint64> m_marked;
    QList<int> m_field_nos; // the register's field numbers, by column
    mutable quint64 m_changes = 0;
    FieldList m_fields;
    QStringList m_headings;
    int m_rows = 0;
    mutable QHash<int, Block> m_blocks;
    mutable Block m_unread; // the last block whose read failed, never kept as read
    mutable bool m_unreadable_told = false;
    mutable QList<int> m_block_order; // least recently used first
};

} // namespace korvane
