#pragma once

#include "core/platform/Outcome.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>

#include <cstdio>
#include <functional>
#include <memory>
#include <vector>

// libpq's own header stays inside the connection's source.
struct pg_conn;
struct pg_result;

namespace korvane {

// The rows a statement gave, in PostgreSQL's binary form, read by typed accessors (row and
// column 0-based). Owns the libpq result.
class PgRows {
public:
    PgRows() = default;
    explicit PgRows(pg_result* result);
    ~PgRows();
    PgRows(PgRows&& other) noexcept;
    PgRows& operator=(PgRows&& other) noexcept;
    PgRows(const PgRows&) = delete;
    PgRows& operator=(const PgRows&) = delete;

    int count() const;
    // The command tag the server answered with ("INSERT 0 1", "ROLLBACK", ...).
    QByteArray command() const;
    bool is_null(int row, int column) const;
    qint64 integer(int row, int column) const; // int2, int4, int8
    bool boolean(int row, int column) const;
    QString text(int row, int column) const;     // text, varchar
    QByteArray bytes(int row, int column) const; // bytea; text as its UTF-8
    // The same bytes without a copy, valid while the rows are.
    QByteArrayView view(int row, int column) const;
    QDateTime timestamp(int row, int column) const; // timestamp without time zone; invalid if null

private:
    pg_result* m_result = nullptr;
};

// One connection to the office's PostgreSQL server through libpq. Values always travel as
// bound parameters, never inside the SQL text. The database password is taken from the
// caller (asked at login, kept in memory only) or found by libpq in ~/.pgpass; a connection
// string that holds one is refused, because the settings file is no place for it.
class PgConnection {
public:
    struct Opened : Outcome {
        std::unique_ptr<PgConnection> connection;
        // The server asks for a password that neither the caller nor ~/.pgpass gave.
        bool needs_password = false;
        // The server refused the connection after a password was given (by the caller or by
        // ~/.pgpass): the password, the user or the database is wrong, the reason tells which.
        bool password_refused = false;
    };
    struct Query : Outcome {
        PgRows rows;
    };

    // Checks the connection string, then connects. An empty password leaves it to libpq
    // (~/.pgpass).
    static Opened open(const QString& connection_string, const QString& password = QString());
    // Empty when the string can be used: it parses, and it names no password.
    static Outcome check_connection_string(const QString& connection_string);
    // The password file libpq looks in for that string: its "passfile", else $PGPASSFILE,
    // else ~/.pgpass.
    static QString password_file(const QString& connection_string);

    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement with parameters $1, $2, ...: QString as text, QByteArray as bytea,
    // integers, bool, QDateTime as timestamp, an invalid QVariant as NULL.
    Query exec(const QByteArray& sql, const QList<QVariant>& parameters = {});
    // The same for a statement this connection sends over and over (the hot reads and
    // writes): the server parses and plans it once per session and then only runs it.
    Query exec_repeated(const QByteArray& sql, const QList<QVariant>& parameters = {});
    // One of several statements sent at once, with its parameters as exec takes them.
    struct Statement {
        QByteArray sql;
        QList<QVariant> parameters;
    };
    struct Answers : Outcome {
        std::vector<PgRows> rows; // one per statement, in order
    };
    // Sends the statements at once and waits once for all their answers (libpq's pipeline
    // mode), so that over a network a write costs one round trip, whatever it holds. With an
    // isolation level they run between BEGIN and COMMIT (for statements that need a block,
    // such as LOCK TABLE); without, they are one implicit transaction, committed together
    // when all succeed. A failure of any rolls all of them back and is told as exec tells
    // it. Each statement is prepared once per session, as exec_repeated's are, and its
    // preparing travels with it.
    Answers exec_together(const QList<Statement>& statements, const char* isolation = nullptr);
    // Runs body between BEGIN and COMMIT (at the given isolation) and rolls back when it or
    // the commit fails; a serialization failure is reported like any other.
    Outcome write(const std::function<Outcome()>& body, const char* isolation = "READ COMMITTED");
    // The connection broke (server gone or restarted); the next exec reconnects first.
    bool lost() const;
    // What the server is, for messages: "host:port/database".
    QString where() const;
    // A setting the server reports on every connection ("server_encoding", ...); empty when
    // it reports none of that name.
    QByteArray server_parameter(const char* name) const;
    // The value the connection runs with for a libpq keyword, as given or defaulted; never
    // the password.
    QByteArray option(const char* keyword) const;

    // Writes every protocol message of this connection to `to` (libpq's trace, without
    // times), so that a test can count what an action sends and how often it waits for the
    // server; nullptr ends it.
    void trace(FILE* to);

    // How long a connection waits for a server that does not answer, unless the settings'
    // string says otherwise.
    static constexpr const char* kConnectTimeoutSeconds = "10";
    // How long a statement waits for a lock that another session holds (an import, a
    // restore, a purge, or a client stuck in a transaction) before it gives up with
    // busy_message(): a window never waits on another computer without end.
    static constexpr int kLockTimeoutSeconds = 5;
    // What the user is told when a statement gave up waiting for another session's lock.
    QString busy_message() const;

private:
    explicit PgConnection(pg_conn* connection);
    // The session's own settings, made again on every new session.
    Outcome set_up_session();
    Outcome reconnect_if_lost();
    Outcome failure_of(pg_result* result) const;
    // The rows of a finished statement, or its failure (the result then freed).
    Query answer(pg_result* result) const;

    static constexpr int kMaxPrepared = 64;
    pg_conn* m_connection = nullptr;
    // The statements prepared in this session: their server-side names by text and
    // parameter types.
    QHash<QByteArray, QByteArray> m_prepared;
};

} // namespace korvane
