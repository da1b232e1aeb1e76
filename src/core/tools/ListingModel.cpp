#include "core/tools/ListingModel.h"

#include "core/engine/RecordDatabase.h"
#include "core/ocr/ScanTextSearch.h"
#include "core/platform/Values.h"

namespace korvane {

namespace {

// The first line of a UTF-8 body, cut on a character boundary, at most max_chars characters.
QString body_preview(const QByteArray& bytes, int max_chars) {
    qsizetype end = bytes.indexOf('\n');
    if (end < 0)
        end = bytes.size();
    // A UTF-8 character takes at most four bytes; never decode more than needed.
    end = std::min<qsizetype>(end, qsizetype(max_chars) * 4);
    // Steps back while the first byte left out is a continuation byte, so no character is split.
    // With max_chars 60 the cut falls at byte 240; if a three-byte character starts at 239, end
    // moves back to 239.
    while (end > 0 && end < bytes.size() && (static_cast<unsigned char>(bytes[end]) & 0xC0) == 0x80)
        --end;
    QString text = QString::fromUtf8(bytes.constData(), end);
    if (text.endsWith(QLatin1Char('\r')))
        text.chop(1);
    return text.left(max_chars);
}

} // namespace

ListingModel::ListingModel(QObject* parent)
    : QAbstractTableModel(parent) {}

ListingModel::~ListingModel() = default;

// Leaves m_headings alone, since columnCount and headerData fall back on them while nothing is
// listed.
void ListingModel::clear() {
    m_db = nullptr;
    m_listed = {};
    m_marked.clear();
    m_field_nos.clear();
    m_changes = 0;
    m_fields.clear();
    m_rows = 0;
    m_blocks.clear();
    m_block_order.clear();
}

bool ListingModel::show_records(RecordDatabase& db, const QStringList& field_names,
                                const QStringList& headings) {
    return show_listed(db, db.list_records(), field_names, headings);
}

bool ListingModel::show_listed(RecordDatabase& db, const RecordDatabase::Listed& listed,
                               const QStringList& field_names, const QStringList& headings,
                               const QSet<qint64>& marked) {
    beginResetModel();
    clear();
    m_headings = headings;
    // A serial of 0 means nothing could be listed: m_db stays null, and loaded() is then false.
    if (listed.serial != 0) {
        m_db = &db;
        m_listed = listed;
        m_marked = marked;
        m_changes = db.change_count(listed.serial);
        m_rows = listed.count;
        const FieldList all = db.fields();
        for (const QString& name : field_names) {
            const int no = db.field_number(name);
            // Field numbers count from 1, and 0 marks a name the register lacks. Skipping it in
            // both lists keeps m_field_nos and m_fields parallel.
            if (no == 0)
                continue;
            m_field_nos.append(no);
            m_fields.append(all.at(no - 1));
        }
    }
    endResetModel();
    return m_db != nullptr;
}

bool ListingModel::register_open() const {
    if (!m_db)
        return true;
    const quint64 changes = m_db->change_count(m_listed.serial);
    // m_rows is not touched here: the grid was told that count at the last reset, so only the
    // contents of rows may change.
    if (changes != m_changes) {
        // Rows read before a write may show what the register no longer holds.
        m_blocks.clear();
        m_block_order.clear();
        m_changes = changes;
    }
    // A change count of 0 stands for a listed database that is no longer open.
    return changes != 0;
}

int ListingModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : m_rows;
}

int ListingModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    // With nothing listed the headings still show, over no rows.
    return loaded() ? int(m_fields.size()) : int(m_headings.size());
}

QVariant ListingModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole)
        return QVariant();
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section >= 0 && section < m_headings.size())
        return m_headings.at(section);
    if (section >= 0 && section < m_fields.size())
        return m_fields.at(section).name;
    return QVariant();
}

QVariant ListingModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !loaded() || index.row() >= m_rows || index.column() >= m_fields.size())
        return QVariant();
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole && role != PLAIN_TEXT_ROLE)
        return QVariant();
    if (!register_open())
        return QVariant();
    const Block& rows = block(index.row() / kBlockRows);
    const int in_block = index.row() % kBlockRows;
    if (in_block >= rows.texts.size())
        return QVariant();
    const QString text = rows.texts.at(in_block).value(index.column());
    // The marker is the grid's word on where the search found the document, not part of its
    // title: what is printed or exported holds the title alone.
    if (index.column() == 0 && role != PLAIN_TEXT_ROLE &&
        m_marked.contains(rows.rows[size_t(in_block)].id))
        return QVariant(scan_hit_marker() + text);
    return text;
}

QVariant ListingModel::value(int row, int column) const {
    if (!loaded() || row < 1 || row > m_rows || column < 1 || column > m_fields.size())
        return QVariant();
    if (!register_open())
        return QVariant();
    const std::vector<RecordDatabase::ListedRow>& rows = block((row - 1) / kBlockRows).rows;
    const size_t in_block = size_t((row - 1) % kBlockRows);
    if (in_block >= rows.size() || rows[in_block].id < 0)
        return QVariant(); // its record is gone
    return row_value(rows[in_block], column - 1);
}

QVariant ListingModel::row_value(const RecordDatabase::ListedRow& row, int column) const {
    const FieldDefinition& field = m_fields.at(column);
    return field.is_large() ? m_db->read_large_by_id(m_listed.serial, row.id, field.name)
                            : row.values.value(column);
}

QString ListingModel::cell_text(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray)
        return body_preview(value.toByteArray(), kBodyPreviewChars);
    return value_text(value);
}

const ListingModel::Block& ListingModel::block(int block_no) const {
    auto found = m_blocks.find(block_no);
    if (found != m_blocks.end()) {
        m_block_order.removeOne(block_no);
        m_block_order.append(block_no);
        return *found;
    }
    if (m_block_order.size() >= kCachedBlocks)
        m_blocks.remove(m_block_order.takeFirst());

    const int first = block_no * kBlockRows;
    const quint64 failures = m_db->read_failures();
    Block rows = read_block(first, std::min(m_rows, first + kBlockRows));
    if (m_db->read_failures() != failures) {
        // Rows that could not be read are not the register's rows: kept, they would stay
        // blank after the server is back.
        if (!m_unreadable_told) {
            m_unreadable_told = true;
            QMetaObject::invokeMethod(
                const_cast<ListingModel*>(this),
                [this, problem = m_db->last_error()] { Q_EMIT rows_unreadable(problem); },
                Qt::QueuedConnection);
        }
        m_unread = std::move(rows);
        return m_unread;
    }
    m_unreadable_told = false;
    m_block_order.append(block_no);
    return *m_blocks.insert(block_no, std::move(rows));
}

// Rows first..last - 1 (0-based), as cell texts and as stored values.
ListingModel::Block ListingModel::read_block(int first, int last) const {
    Block rows;
    rows.texts.reserve(last - first);
    // read_listed takes a 1-based first row and a count, hence the + 1.
    rows.rows = m_db->read_listed(m_listed, first + 1, last - first, m_field_nos);
    for (const RecordDatabase::ListedRow& row : rows.rows) {
        QStringList cells;
        if (row.id >= 0) {
            cells.reserve(m_fields.size());
            for (int column = 0; column < m_fields.size(); ++column)
                cells.append(cell_text(row_value(row, column)));
        }
        // A gone record still adds its empty list, so texts and rows stay aligned by position.
        rows.texts.append(cells);
    }
    return rows;
}

} // namespace korvane
