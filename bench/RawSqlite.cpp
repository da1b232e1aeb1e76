/*
 * Runs the SQLite baselines straight through the C API, with errors checked in one place per
 * operation. RawSqlite owns the connection, and RawStatement prepares through it and reports
 * errors to it, so a statement must not outlive its connection object. Values are bound first,
 * then the statement is stepped with run() or row().
 */
#include "RawSqlite.h"

#include <QFile>

#include <cstdio>
#include <cstdlib>

namespace korvane::bench {

RawSqlite::RawSqlite(const QString& path, bool read_only) {
    const int flags = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &m_db, flags, nullptr) != SQLITE_OK)
        die("open");
    // Waits up to five seconds for another connection's lock before giving up as busy.
    sqlite3_busy_timeout(m_db, 5000);
}

RawSqlite::~RawSqlite() {
    sqlite3_close_v2(m_db);
}

void RawSqlite::die(const char* what) const {
    std::fprintf(stderr, "baseline SQLite failure (%s): %s\n", what,
                 m_db ? sqlite3_errmsg(m_db) : "no connection");
    std::exit(2);
}

void RawSqlite::exec(const QByteArray& sql) {
    if (sqlite3_exec(m_db, sql.constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        die(sql.constData());
}

void RawSqlite::attach(const QString& path, const char* schema) {
    // The path is bound as a value, but schema goes into the SQL text as it stands and must be a
    // valid name.
    RawStatement statement(*this, QByteArray("ATTACH DATABASE ? AS ") + schema);
    statement.bind_text(1, QFile::encodeName(path));
    statement.run();
}

sqlite3_stmt* RawSqlite::prepare(const QByteArray& sql) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(m_db, sql.constData(), int(sql.size()), &statement, nullptr) !=
        SQLITE_OK)
        die(sql.constData());
    return statement;
}

void RawSqlite::run(sqlite3_stmt* statement) {
    // Meant for statements without rows: a returned row also counts as a failure. The reset allows
    // another run, and bound values survive it.
    if (sqlite3_step(statement) != SQLITE_DONE)
        die(sqlite3_sql(statement));
    sqlite3_reset(statement);
}

void RawSqlite::use_program_write_settings(const char* main_schema, const char* large_schema) {
    for (const char* schema : {main_schema, large_schema}) {
        RawStatement mode(*this, QByteArray("PRAGMA ") + schema + ".journal_mode=DELETE");
        while (mode.row()) {
        }
        exec(QByteArray("PRAGMA ") + schema + ".synchronous=EXTRA");
    }
}

bool RawStatement::row() {
    const int rc = sqlite3_step(m_statement);
    if (rc == SQLITE_ROW)
        return true;
    if (rc != SQLITE_DONE)
        m_db.die(sqlite3_sql(m_statement));
    return false;
}

void RawStatement::bind_text(int index, const QByteArray& utf8) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's array may go away before the
    // step. Indexes start at 1.
    sqlite3_bind_text64(m_statement, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

void RawStatement::bind_blob(int index, const QByteArray& bytes) {
    sqlite3_bind_blob64(m_statement, index, bytes.constData(), sqlite3_uint64(bytes.size()),
                        SQLITE_TRANSIENT);
}

} // namespace korvane::bench
