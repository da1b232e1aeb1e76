#pragma once

#include <QByteArray>
#include <QString>

#include <sqlite3.h>

namespace korvane::bench {

// A bare SQLite connection for the baselines: the C API with nothing of the program's
// engine between. Any failure aborts the benchmark run with the SQLite message, since a
// baseline that silently did nothing would flatter every ratio.
class RawSqlite {
public:
    // Opens path read-write (or read-only); attaches nothing. Files attached read-write are
    // created when missing.
    explicit RawSqlite(const QString& path, bool read_only = false);
    ~RawSqlite();
    RawSqlite(const RawSqlite&) = delete;
    RawSqlite& operator=(const RawSqlite&) = delete;

    sqlite3* handle() const { return m_db; }
    void exec(const QByteArray& sql);
    void attach(const QString& path, const char* schema);
    // A prepared statement owned by the caller (sqlite3_finalize).
    sqlite3_stmt* prepare(const QByteArray& sql);
    // Steps a statement and checks it ended without error.
    void run(sqlite3_stmt* statement);
    // The rollback journal with full syncing on both files of an attached pair, as the
    // program writes its registers.
    void use_program_write_settings(const char* main_schema, const char* large_schema);

    [[noreturn]] void die(const char* what) const;

private:
    sqlite3* m_db = nullptr;
};

// Finalizes a statement when it goes out of scope.
class RawStatement {
public:
    RawStatement(RawSqlite& db, const QByteArray& sql)
        : m_db(db)
        , m_statement(db.prepare(sql)) {}
    ~RawStatement() { sqlite3_finalize(m_statement); }
    RawStatement(const RawStatement&) = delete;
    RawStatement& operator=(const RawStatement&) = delete;

    sqlite3_stmt* get() const { return m_statement; }
    bool row();
    void run() { m_db.run(m_statement); }
    void reset() { sqlite3_reset(m_statement); }
    void bind(int index, qint64 value) { sqlite3_bind_int64(m_statement, index, value); }
    void bind_text(int index, const QByteArray& utf8);
    void bind_blob(int index, const QByteArray& bytes);

private:
    RawSqlite& m_db;
    sqlite3_stmt* m_statement;
};

} // namespace korvane::bench
