#include "gui/main_window/RecordListModel.h"

#include "core/engine/RecordDatabase.h"
#include "core/stores/Stores.h"

#include <algorithm>

namespace korvane {

int RecordListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(m_record_numbers.size());
}

int RecordListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 2;
}

QVariant RecordListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= m_record_numbers.size())
        return {};
    const int row = index.row();
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return index.column() == NUMBER_COLUMN ? QString::number(m_record_numbers[row])
                                               : m_document_numbers[row];
    // Given for either column, so a view's selection leads to the record whichever column it
    // shows.
    if (role == Qt::UserRole)
        return m_record_numbers[row];
    return {};
}

void RecordListModel::fill_from(RecordDatabase& db) {
    QList<int> numbers;
    QStringList document_numbers;
    // Only a reservation hint: a negative count becomes 0, and the loop below decides how many
    // items there are.
    const int expected = std::max(db.record_count(), 0);
    numbers.reserve(expected);
    document_numbers.reserve(expected);
    // Moves the database's current record and leaves it past the last one, so a caller that needs
    // a certain record must go to it again.
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        numbers.append(db.record_number());
        document_numbers.append(db.read_text(reg::NUMBER));
    }
    // The new lists are complete before the reset starts, so views never see a half-read state.
    beginResetModel();
    m_record_numbers = std::move(numbers);
    m_document_numbers = std::move(document_numbers);
    endResetModel();
}

void RecordListModel::clear() {
    beginResetModel();
    m_record_numbers.clear();
    m_document_numbers.clear();
    endResetModel();
}

int RecordListModel::row_of_number_text(const QString& text) const {
    bool ok = false;
    const int number = text.toInt(&ok);
    // Only the exact decimal form is an item's text: "07" or "+7" names no item.
    if (!ok || QString::number(number) != text)
        return -1;
    // The binary search needs ascending numbers, which rests on the pass in fill_from. With 1, 2,
    // 3 held, "3" gives row 2, while "9" reaches the end and gives -1.
    const auto it = std::lower_bound(m_record_numbers.begin(), m_record_numbers.end(), number);
    if (it == m_record_numbers.end() || *it != number)
        return -1;
    return int(it - m_record_numbers.begin());
}

} // namespace korvane
