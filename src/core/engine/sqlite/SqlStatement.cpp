#include "core/engine/sqlite/SqlStatement.h"

#include "core/engine/sqlite/WriteLog.h"

#include <QFileInfo>
#include <QUrl>

#include <sqlite3.h>

namespace korvane {

bool SqlConnection::open(const QByteArray& uri, int flags) {
    close();
    // Every connection goes through the layer that notes which parts of the register a write
    // changed (for the day's snapshot).
    install_write_log();
    // A connection is only ever used by the thread that opened it, so it goes without the
    // lock SQLite otherwise takes around every call: a scan makes several calls per record.
    const int rc = sqlite3_open_v2(uri.constData(), &m_db,
                                   flags | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc != SQLITE_OK)
        return false;
    sqlite3_extended_result_codes(m_db, 1);
    return true;
}

void SqlConnection::close() {
    if (m_db)
        sqlite3_close_v2(m_db);
    m_db = nullptr;
}

QString SqlConnection::error() const {
    if (!m_db)
        return QStringLiteral("out of memory");
    return QString::fromUtf8(sqlite3_errmsg(m_db));
}

bool SqlConnection::exec(const char* sql) {
    return m_db && sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept {
    if (this != &other) {
        finalize();
        m_stmt = other.m_stmt;
        other.m_stmt = nullptr;
    }
    return *this;
}

bool SqlStatement::prepare(sqlite3* db, const QByteArray& sql) {
    finalize();
    if (sqlite3_prepare_v3(db, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &m_stmt,
                           nullptr) != SQLITE_OK) {
        sqlite3_finalize(m_stmt);
        m_stmt = nullptr;
        return false;
    }
    return true;
}

void SqlStatement::finalize() {
    if (m_stmt)
        sqlite3_finalize(m_stmt);
    m_stmt = nullptr;
}

void SqlStatement::bind_int(int index, qint64 value) {
    sqlite3_bind_int64(m_stmt, index, value);
}

void SqlStatement::bind_null(int index) {
    sqlite3_bind_null(m_stmt, index);
}

void SqlStatement::bind_text(int index, const QByteArray& utf8) {
    sqlite3_bind_text64(m_stmt, index, utf8.constData(), sqlite3_uint64(utf8.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqlStatement::bind_blob(int index, const QByteArray& bytes) {
    // A zero-length blob still needs a non-null pointer, or SQLite stores NULL.
    static const char empty = 0;
    sqlite3_bind_blob64(m_stmt, index, bytes.isEmpty() ? &empty : bytes.constData(),
                        sqlite3_uint64(bytes.size()), SQLITE_TRANSIENT);
}

int SqlStatement::step() {
    return m_stmt ? sqlite3_step(m_stmt) : SQLITE_MISUSE;
}

bool SqlStatement::next_row() {
    return step() == SQLITE_ROW;
}

bool SqlStatement::run() {
    const int rc = step();
    if (rc == SQLITE_DONE) {
        reset();
        return true;
    }
    // The failed statement keeps its error message on the connection until the next call.
    return false;
}

void SqlStatement::reset() {
    if (m_stmt)
        sqlite3_reset(m_stmt);
}

void SqlStatement::clear_bindings() {
    if (m_stmt)
        sqlite3_clear_bindings(m_stmt);
}

bool SqlStatement::is_null(int column) const {
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqlStatement::column_int(int column) const {
    return sqlite3_column_int64(m_stmt, column);
}

QString SqlStatement::column_text(int column) const {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
    return QString::fromUtf8(text, sqlite3_column_bytes(m_stmt, column));
}

QByteArray SqlStatement::column_bytes(int column) const {
    const auto* data = static_cast<const char*>(sqlite3_column_blob(m_stmt, column));
    return QByteArray(data, sqlite3_column_bytes(m_stmt, column));
}

bool single_int(SqlConnection& connection, const QByteArray& sql, qint64& value) {
    SqlStatement statement(connection.handle(), sql);
    if (!statement.ok() || !statement.next_row())
        return false;
    value = statement.column_int(0);
    return true;
}

QByteArray sqlite_uri(const QString& path, bool read_only) {
    QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded();
    if (read_only)
        uri += "?mode=ro";
    return uri;
}

} // namespace korvane
