#pragma once

#include "core/platform/FieldDefinition.h"

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>

namespace korvane {

class RecordFile;

// The rows of the listing extract ("qd.zfq") for the listing grid: one row per record, one
// column per field, read lazily in blocks of rows as the grid asks for them. Read-only.
class ListingModel : public QAbstractTableModel {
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
    // Lets go of the file (before it is rebuilt or deleted); the listing becomes empty.
    void release();
    bool loaded() const { return m_file != nullptr; }
    // The extract the rows come from; null when none is loaded.
    const RecordFile* file() const { return m_file.get(); }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // The text shown for one stored value: dates as value_text, bytes as the first line of
    // their UTF-8 text.
    static QString cell_text(const QVariant& value);

private:
    using Block = QList<QStringList>; // rows of cell texts
    const Block& block(int block_no) const;

    std::unique_ptr<RecordFile> m_file;
    FieldList m_fields;
    QStringList m_headings;
    int m_rows = 0;
    mutable QHash<int, Block> m_blocks;
    mutable QList<int> m_block_order; // least recently used first
};

} // namespace korvane
