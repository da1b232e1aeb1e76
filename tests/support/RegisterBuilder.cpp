/*
 * Queues records in memory and writes them through RecordDatabase when asked. Nothing reaches the
 * disk before write() or open_in(); both leave the queue as it is, so one builder can write
 * several files.
 */
#include "support/RegisterBuilder.h"

#include <QtDebug>

namespace korvane::test {

QList<QVariant> register_record(const QMap<int, QVariant>& fields) {
    QList<QVariant> record(reg::FIELD_COUNT);
    // Field numbers count from 1 and list positions from 0: field 1 goes to record[0]. Keys must
    // lie between 1 and reg::FIELD_COUNT.
    for (auto it = fields.begin(); it != fields.end(); ++it)
        record[it.key() - 1] = it.value();
    return record;
}

RegisterBuilder::RegisterBuilder(FieldList layout)
    : m_layout(std::move(layout)) {}

RegisterBuilder& RegisterBuilder::add(const QList<QVariant>& values, bool deleted) {
    m_records.append({values, deleted});
    return *this;
}

RegisterBuilder& RegisterBuilder::add_records(const QList<QList<QVariant>>& records) {
    for (const QList<QVariant>& values : records)
        add(values);
    return *this;
}

bool RegisterBuilder::write(const QString& file) const {
    RecordDatabase db;
    const bool written = open_in(db, file);
    db.close_all_databases();
    return written;
}

bool RegisterBuilder::open_in(RecordDatabase& db, const QString& file) const {
    bool done = db.create_database(file, m_layout) && db.open_database(file);
    // Stops at the first failure. delete_record() is given no record number, so it has to follow
    // its add directly; values beyond the layout's fields are cut off.
    for (qsizetype i = 0; done && i < m_records.size(); ++i) {
        const Record& record = m_records[i];
        done = db.add_record(record.values.mid(0, m_layout.size())) &&
               (!record.deleted || db.delete_record());
    }
    if (!done)
        qWarning("the test register %s cannot be written: %s", qPrintable(file),
                 qPrintable(db.last_error()));
    return done;
}

} // namespace korvane::test
