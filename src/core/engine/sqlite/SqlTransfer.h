#pragma once

#include "core/engine/sqlite/SqliteBackend.h"

#include <QList>

namespace korvane {

// Writes a new closed pair `target` holding the fields field_nos (in that order, same
// names, kinds and lengths) of the records ids (in that order; all records in their order
// when null). The pair is built beside the target and moved into place when complete,
// flushed to the disk first in the Durable mode.
Outcome copy_records(RecordDatabase::Database& source, const PairPaths& target,
                     const QList<int>& field_nos, const QList<qint64>* ids,
                     RecordDatabase::CopyMode mode);

// Appends every record of source to target in one transaction, matching fields by name.
Outcome append_records(RecordDatabase::Database& target, RecordDatabase::Database& source);

} // namespace korvane
