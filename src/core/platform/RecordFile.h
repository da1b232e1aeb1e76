#pragma once

#include "core/platform/FieldDefinition.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace korvane {

// A read-only view of a closed database pair, read by record number without making it the
// current database (the listing grid shows one beside the open register this way).
class RecordFile {
public:
    static std::unique_ptr<RecordFile> open(const QString& file, QString* error = nullptr);
    ~RecordFile();

    int record_count() const;
    FieldList fields() const;
    // Value of field field_no (1-based) of record record_no (1-based), typed as
    // RecordDatabase::read_field gives it; empty values outside the range.
    QVariant value(int record_no, int field_no) const;

    struct Impl;

private:
    explicit RecordFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace korvane
