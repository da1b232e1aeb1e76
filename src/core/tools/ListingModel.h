#pragma once

#include "core/export/GridExport.h"
#include "core/platform/FieldDefinition.h"
#include "core/platform/RecordDatabase.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>

namespace korvane {

class RecordFile;

// The rows of the listing grid: one row per record, one column per field, read lazily in
// blocks of rows as the grid asks for them. Read-only. The rows come either from an extract
// file (a search's result, "qd.zfq") or straight from the register as it was listed
// (RecordDatabase::list_records): the grid then shows its first rows without waiting for a
// copy of every record. The same rows, as stored values, are what an export of the grid
// writes (GridRows).
class ListingModel : public QAbstractTableModel, public GridRows {
    Q_OBJECT
public:
    static constexpr int BLOCK_ROWS = 64;
    static constexpr int CACHED_BLOCKS = 8;
    // A body is shown as its first line, at most this many characters.
    static constexpr int BODY_PREVIEW_CHARS = 60;

    explicit ListingModel(QObject* parent = nullptr);
    ~ListingModel() override;

    // Shows the records of the closed pair file with the given column headings. False, with
    // an empty listing, when the file cannot be read.
    bool load(const QString& file, const QStringList& headings);
    // Shows every record of db's current database, as it stands now, with the fields named
    // (by column) and the given headings. The row count stays; a row shows its record as
    // the register holds it when the row is read, nothing once that record is gone, and
    // every row is empty once that database is closed or replaced. False, with an empty
    // listing, when nothing could be listed.
    bool show_records(RecordDatabase& db, const QStringList& field_names,
                      const QStringList& headings);
    // The same over the rows of an earlier listing.
    bool show_listed(RecordDatabase& db, const RecordDatabase::Listed& listed,
                     const QStringList& field_names, const QStringList& headings);
    const RecordDatabase::Listed& listed() const { return m_listed; }
    // Lets go of the file (before it is rebuilt or deleted); the listing becomes empty.
    void release();
    bool loaded() const { return m_file != nullptr || m_db != nullptr; }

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

private:
    struct Block {
        QList<QStringList> texts;                    // cell texts by row
        std::vector<RecordDatabase::ListedRow> rows; // stored values, when read from the register
    };
    const Block& block(int block_no) const;
    Block read_block(int first, int last) const;
    // Drops the cached rows when the register was written since they were read; false when
    // the listed database is no longer open (every row is empty then).
    bool register_open() const;
    void clear();

    std::unique_ptr<RecordFile> m_file;
    RecordDatabase* m_db = nullptr;
    RecordDatabase::Listed m_listed;
    QList<int> m_field_nos; // the register's field numbers, by column
    mutable quint64 m_changes = 0;
    FieldList m_fields;
    QStringList m_headings;
    int m_rows = 0;
    mutable QHash<int, Block> m_blocks;
    mutable QList<int> m_block_order; // least recently used first
};

} // namespace korvane
