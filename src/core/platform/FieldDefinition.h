#pragma once

#include <QList>
#include <QString>
#include <cstdint>

namespace korvane {

// Field kind codes as stored in a database's field list.
constexpr int32_t FIELD_TEXT = 10;
constexpr int32_t FIELD_DATETIME = 8;
constexpr int32_t FIELD_BYTES = 11;
constexpr int32_t FIELD_MEMO = 12;

// One field of a record database: name, kind code and, for text, the longest text in bytes.
struct FieldDefinition {
    QString name;
    int32_t type = 0;
    int32_t max_length = 20;

    bool is_large() const { return type == FIELD_BYTES || type == FIELD_MEMO; }
    friend bool operator==(const FieldDefinition&, const FieldDefinition&) = default;
};

using FieldList = QList<FieldDefinition>;

} // namespace korvane
