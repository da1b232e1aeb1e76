#pragma once

#include "core/engine/sqlite/SqliteBackend.h"

#include <QList>

namespace korvane {

// Writes a new closed pair `target` holding the fields field_nos (in that order, same
// names, kinds and lengths) of the records ids (in that order; all records in their order
// when null). The pair is built beside the target and moved into place when complete,
// flushed to the disk first in the Durable mode.
Outcome copy_records(SqliteBackend& source, const PairPaths& target, const QList<int>& field_nos,
                     const QList<qint64>* ids, RecordBackend::CopyMode mode);

// Appends every record of source to target in one transaction, matching fields by name.
Outcome append_records(SqliteBackend& target, SqliteBackend& source);

// Writes the new pair `target` through this engine, one record at a time read from `source`
// by id: for copies that the source cannot make in one statement of its own (a server's).
Outcome copy_through_engine(RecordBackend& source, const PairPaths& target,
                            const QList<int>& field_nos, const QList<qint64>& ids,
                            RecordBackend::CopyMode mode);

} // namespace korvane
