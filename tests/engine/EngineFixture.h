#pragma once

#include "core/engine/RecordDatabase.h"
#include "core/platform/FieldDefinition.h"
#include "support/Folder.h"
#include "support/RegisterBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sqlite3.h>

namespace korvane::test {

// name (text of 10 bytes), date, body (bytes), memo.
inline FieldList small_layout() {
    return {{QStringLiteral("name"), FIELD_TEXT, 10},
            {QStringLiteral("date"), FIELD_DATETIME, 20},
            {QStringLiteral("body"), FIELD_BYTES, 20},
            {QStringLiteral("memo"), FIELD_MEMO, 20}};
}

inline QDateTime day(int d) {
    return QDateTime(QDate(2002, 1, d), QTime(8, 30, 15));
}

// Creates and opens `file` with the small layout and records r1..rn, each with its date,
// body "body<i>" and memo "memo<i>".
inline bool make_records(RecordDatabase& db, const QString& file, int count) {
    RegisterBuilder builder(small_layout());
    for (int i = 1; i <= count; ++i)
        builder.add({QStringLiteral("r%1").arg(i), day(i),
                     QByteArray("body") + QByteArray::number(i), QStringLiteral("memo%1").arg(i)});
    return builder.open_in(db, file);
}

inline QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The first column of the first row of a query on one SQLite file, read directly.
inline qint64 sql_scalar(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    qint64 value = -1;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK &&
            sqlite3_step(stmt) == SQLITE_ROW)
            value = sqlite3_column_int64(stmt, 0);
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
}

inline bool sql_run(const QString& path, const char* sql) {
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
                sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

int run_file_tests(int argc, char** argv);

} // namespace korvane::test
