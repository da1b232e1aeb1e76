#pragma once

#include "core/platform/FieldDefinition.h"
#include "core/platform/Outcome.h"

#include <QString>
#include <QVariant>

#include <memory>

namespace korvane {

// A read-only view of a closed database pair, read by record number without making it the
// current database (a snapshot is looked into this way).
class RecordFile {
public:
    struct Opened;
    static Opened open(const QString& file);
    ~RecordFile();

    int record_count() const;
    // SQLite's check of every page of both files (a zeroed page, say, which opening does
    // not read); it reads the whole pair. The problem names the file.
    Outcome check_pages() const;
    FieldList fields() const;
    // Value of field field_no (1-based) of record record_no (1-based), typed as
    // RecordDatabase::read_field gives it; empty values outside the range.
    QVariant value(int record_no, int field_no) const;

    struct Impl;

private:
    explicit RecordFile(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

// The file, or on failure none and the problem.
struct RecordFile::Opened : Outcome {
    std::unique_ptr<RecordFile> file;
};

} // namespace korvane
