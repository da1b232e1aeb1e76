#pragma once

#include "core/export/GridExport.h"
#include "core/platform/FieldDefinition.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>

namespace korvane {

class RecordDatabase;
class RecordFile;

// Where the large values of an extract copied by reference (RecordDatabase::CopyMode::
// Reference) are read: the database it was copied from, by record id, for as long as that
// stays open. Once it is closed or replaced the extract's ids may name other records there,
// so its large values then read as empty rather than as another record's.
struct ListingSource {
    RecordDatabase* db = nullptr;
    quint64 serial = 0; // RecordDatabase::open_serial() when the extract was copied
};

// The rows of the listing extract ("qd.zfq") for the listing grid: one row per record, one
// column per field, read lazily in blocks of rows as the grid asks for them. Read-only.
// The same rows, as stored values, are what an export of the grid writes (GridRows).
class ListingModel : public QAbstractTableModel, public GridRows {
    Q_OBJECT
public:
    static constexpr int BLOCK_ROWS = 64;
    static constexpr int CACHED_BLOCKS = 8;
    // A body is shown as its first line, at most this many characters.
    static constexpr int BODY_PREVIEW_CHARS = 60;

    explicit ListingModel(QObject* parent = nullptr);
    ~ListingModel() override;

    // Shows the records of the closed pair file with the given column headings, its large
    // values read from source when it was copied by reference. False, with an empty
    // listing, when the file cannot be read.
    bool load(const QString& file, const QStringList& headings, const ListingSource& source = {});
    // Lets go of the file (before it is rebuilt or deleted); the listing becomes empty.
    void release();
    bool loaded() const { return m_file != nullptr; }
    const ListingSource& source() const { return m_source; }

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
    using Block = QList<QStringList>; // rows of cell texts
    const Block& block(int block_no) const;

    std::unique_ptr<RecordFile> m_file;
    ListingSource m_source;
    FieldList m_fields;
    QStringList m_headings;
    int m_rows = 0;
    mutable QHash<int, Block> m_blocks;
    mutable QList<int> m_block_order; // least recently used first
};

} // namespace korvane
