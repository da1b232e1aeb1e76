#pragma once

#include "core/engine/sqlite/SqlStatement.h"
#include "core/platform/FieldDefinition.h"

#include <QByteArray>
#include <QDateTime>
#include <QVariant>

namespace korvane {

// A field value in its stored form: NULL for every empty value, UTF-8 text for text and
// date-time columns, a BLOB for the large values (memo as UTF-8).
struct StoredValue {
    bool null = true;
    QByteArray bytes;
};

// Date-times are kept as local wall-clock text "yyyy-MM-ddTHH:mm:ss", which sorts by time.
QByteArray encode_date(const QDateTime& value);
QDateTime decode_date(const char* text, int size);

// The stored form of value for field; texts longer than the field's limit are cut on a
// character boundary.
StoredValue stored_value(const FieldDefinition& field, const QVariant& value);
void bind_stored(SqlStatement& statement, int index, const FieldDefinition& field,
                 const StoredValue& value);

// The typed value of a stored column, NULL giving the field kind's empty value.
QVariant column_value(const SqlStatement& statement, int column, int32_t type);
QVariant empty_value(int32_t type);

// Registers korvane_convert(value, from_kind, to_kind, max_length) on the connection; it
// carries a stored value between fields of different kinds or a shorter limit.
bool register_sql_functions(sqlite3* db);

} // namespace korvane
