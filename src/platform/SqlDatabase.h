#pragma once

#include "platform/RecordDatabase.h"
#include "platform/SqlPair.h"
#include "platform/SqlStatement.h"

#include <functional>
#include <map>
#include <memory>
#include <vector>

namespace korvane {

// One open database pair: its connection, field list, record count and cursor.
//
// The cursor keeps one stepped statement over the records from the current one onwards,
// so that a scan moving one record at a time costs one step per record. Any write first
// releases it; the next read seeks again. After a jump the statement reads every short
// field; once the cursor steps on, it narrows to the fields actually read since the jump
// (widening again when another one is asked for), so that a scan over one field costs
// little more than a query of that field alone.
struct RecordDatabase::Database {
    PairPaths paths;
    QString identity; // canonical path of the ".zfq" file
    SqlConnection connection;
    FieldList fields;
    int count = 0; // records 1..count; count + 1 is past the end
    int cur = 1;

    // Prepares the statements and reads the record count; false when the files disagree
    // with what opening checked.
    bool start(QString& error);
    sqlite3* db() const { return connection.handle(); }

    // Ends the cursor's read so that the files can be written or attached.
    void release();
    // Puts the cursor statement on record cur; false past the end or when reading fails.
    bool seek();
    void move_to(int record_no);
    qint64 current_id(); // -1 past the end
    bool current_deleted();
    // Value of a short field of the current record; the empty value past the end.
    QVariant read_short(int field_no);
    QVariant read_large(int field_no, qint64 id);

    // Runs body as one transaction over both files. On any failure everything is rolled
    // back, error names the file and the cause, and the record count is read again.
    bool write(const std::function<bool()>& body, QString& error);
    bool refresh_count();
    // Numbers the records after record_no densely from record_no + 1, keeping their order.
    bool renumber_after(qint64 record_no);
    QString write_error() const;

private:
    // One shape of the cursor statement: the short fields in mask, by column.
    struct ScanForm {
        quint64 mask = 0;
        SqlStatement statement;
        std::vector<int> column; // per field; -1 when the form does not read it
    };
    static constexpr quint64 ALL_FIELDS = ~quint64(0);
    static quint64 field_bit(int field_no);
    ScanForm* form(quint64 mask);
    void use_form(ScanForm* form);

    std::map<quint64, std::unique_ptr<ScanForm>> m_forms;
    ScanForm* m_form = nullptr;
    bool m_on_row = false;
    quint64 m_read_mask = 0; // short fields read since the last jump
    bool m_narrowed = false; // the form was narrowed since the last jump
    std::vector<SqlStatement> m_large_reads;
};

} // namespace korvane
