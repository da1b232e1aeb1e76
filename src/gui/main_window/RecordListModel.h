#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>

namespace korvane {

class RecordDatabase;

// The items of the main window's two record lists, held once for both: row i is record
// i + 1, column 0 its number in decimal (the sequence list), column 1 its document number.
// Both columns carry the record number as item data.
class RecordListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { NUMBER_COLUMN = 0, DOCUMENT_NUMBER_COLUMN = 1 };

    using QAbstractTableModel::QAbstractTableModel;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // Replaces every item by the records of the current database, read in one pass from
    // the first record (field 2 only); the lists see one reset.
    void fill_from(RecordDatabase& db);
    void clear();

    // The row whose number text is exactly text (no leading zeros, no blanks), or -1.
    int row_of_number_text(const QString& text) const;
    int record_number(int row) const { return m_record_numbers.value(row, 0); }

private:
    QList<int> m_record_numbers;
    QStringList m_document_numbers;
};

} // namespace korvane
