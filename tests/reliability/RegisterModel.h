#pragma once

#include "core/platform/FieldDefinition.h"

#include <QList>
#include <QString>
#include <QVariant>

namespace korvane {
class RecordDatabase;
}

namespace korvane::test {

// What a register should hold, record by record: the twenty values and the deletion mark.
// The writer program and the tests that check its files build the same values from the
// same token and stamp, so a record can be checked value by value without being logged.
struct ModelRecord {
    QList<QVariant> values; // typed as read back: QString, QDateTime or QByteArray
    bool deleted = false;
    QString token() const;
};
using RegisterModel = QList<ModelRecord>;

// Number of fields an older register has: the first fourteen of today's layout.
constexpr int OLDER_FIELD_COUNT = 14;
FieldList older_register_layout();
QStringList older_field_names();

// The twenty values of document `token` written at `stamp`: every field set, a body of a
// few kilobytes and zero to five scans, depending on the stamp.
QList<QVariant> document_values(const QString& token, qint64 stamp);
// The values as an older register keeps them: fields 15 to 20 empty.
QList<QVariant> stripped(QList<QVariant> values);
void strip_all(RegisterModel& model);
// The memo text appended as entry k of document token.
QString memo_entry(const QString& token, int k);

// Every record of the current database, read through the engine (the current record is
// moved). Fields beyond the database's read as empty.
RegisterModel read_register(RecordDatabase& db);
// Empty when actual equals expected, else where they first differ.
QString model_difference(const RegisterModel& expected, const RegisterModel& actual);

// Creates `file` with the given layout (the present or the older one) holding the records.
bool write_register(const QString& file, const FieldList& layout, const RegisterModel& model);

// "ok" or what `PRAGMA integrity_check` finds, for one SQLite file opened read-only.
QString integrity_of(const QString& path);

} // namespace korvane::test
