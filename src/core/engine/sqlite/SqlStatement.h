#pragma once

#include <QByteArray>
#include <QString>

// SQLite's own header stays inside the engine's sources: its users see the handles only.
struct sqlite3;
struct sqlite3_stmt;

namespace korvane {

// Owns one sqlite3 connection; closing is deferred by SQLite until its statements are gone.
class SqlConnection {
public:
    SqlConnection() = default;
    ~SqlConnection() { close(); }
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    // Opens a "file:" URI with the given flags (SQLITE_OPEN_URI is added).
    bool open(const QByteArray& uri, int flags);
    void close();
    sqlite3* handle() const { return m_db; }
    QString error() const;
    // Runs statements that give no rows.
    bool exec(const char* sql);
    bool exec(const QByteArray& sql) { return exec(sql.constData()); }

private:
    sqlite3* m_db = nullptr;
};

// One prepared statement with bind, step and column helpers. Binding indexes are 1-based,
// column indexes 0-based, as in SQLite.
class SqlStatement {
public:
    SqlStatement() = default;
    SqlStatement(sqlite3* db, const QByteArray& sql) { prepare(db, sql); }
    ~SqlStatement() { finalize(); }
    SqlStatement(SqlStatement&& other) noexcept
        : m_stmt(other.m_stmt) {
        other.m_stmt = nullptr;
    }
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;

    bool prepare(sqlite3* db, const QByteArray& sql);
    void finalize();
    bool ok() const { return m_stmt != nullptr; }
    sqlite3_stmt* handle() const { return m_stmt; }

    void bind_int(int index, qint64 value);
    void bind_null(int index);
    void bind_text(int index, const QByteArray& utf8);
    void bind_blob(int index, const QByteArray& bytes);

    // SQLITE_ROW, SQLITE_DONE or an error code.
    int step();
    bool next_row();
    // Steps once expecting no row and resets; true on success.
    bool run();
    // Ends the statement's read, keeping the prepared form and its bindings.
    void reset();
    // Lets go of the values bound, copies of which SQLite keeps until the next bind.
    void clear_bindings();

    bool is_null(int column) const;
    qint64 column_int(int column) const;
    QString column_text(int column) const;
    QByteArray column_bytes(int column) const;

private:
    sqlite3_stmt* m_stmt = nullptr;
};

// The first column of the first row of sql as an integer; false when it fails or gives no row.
bool single_int(SqlConnection& connection, const QByteArray& sql, qint64& value);

// Builds a "file:" URI for a local path, so that no character of a file name is read as
// part of the URI syntax.
QByteArray sqlite_uri(const QString& path, bool read_only = false);

} // namespace korvane
