#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

#include <libpq-fe.h>

#include <vector>

namespace korvane::bench {

// One parameter of a raw statement: text (or NULL), or bytes sent in binary.
struct PgParam {
    QByteArray value;
    bool null = false;
    bool binary = false;

    static PgParam text(const QByteArray& utf8) { return {utf8, false, false}; }
    static PgParam number(qint64 value) { return {QByteArray::number(value), false, false}; }
    static PgParam bytes(const QByteArray& data) { return {data, false, true}; }
    static PgParam none() { return {{}, true, false}; }
};

// The result of one raw statement, binary columns; owns the libpq result.
class PgResult {
public:
    explicit PgResult(PGresult* result)
        : m_result(result) {}
    ~PgResult() { PQclear(m_result); }
    PgResult(PgResult&& other) noexcept
        : m_result(other.m_result) {
        other.m_result = nullptr;
    }
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;

    ExecStatusType status() const { return PQresultStatus(m_result); }
    int rows() const { return PQntuples(m_result); }
    bool is_null(int row, int column) const { return PQgetisnull(m_result, row, column); }
    // bigint (int8) in binary form.
    qint64 int8(int row, int column) const;
    const char* data(int row, int column) const { return PQgetvalue(m_result, row, column); }
    int size(int row, int column) const { return PQgetlength(m_result, row, column); }

private:
    PGresult* m_result;
};

// A bare libpq connection for the server baselines: PQexecParams with binary results and
// nothing of the program's engine between. Any failure ends the run with the server's
// message, since a baseline that silently did nothing would flatter every ratio.
class RawPg {
public:
    explicit RawPg(const QString& connection_string);
    ~RawPg();
    RawPg(const RawPg&) = delete;
    RawPg& operator=(const RawPg&) = delete;

    PgResult exec(const QByteArray& sql, const std::vector<PgParam>& params = {});
    // The same, for a statement sent again and again: the server parses and plans it once
    // per connection, as the program has it do for its own repeated statements.
    PgResult exec_repeated(const QByteArray& sql, const std::vector<PgParam>& params = {});
    // COPY ... FROM STDIN: begun by copy_begin, rows in COPY's text form given in pieces to
    // copy_put, ended by copy_end.
    void copy_begin(const QByteArray& sql);
    void copy_put(const QByteArray& data);
    void copy_end();

    [[noreturn]] void die(const char* what) const;

private:
    PgResult checked(PGresult* result, const QByteArray& sql) const;

    PGconn* m_conn = nullptr;
    QHash<QByteArray, QByteArray> m_prepared; // statement text -> name
};

// A value in COPY's text form: \N for NULL, the delimiters and backslashes escaped; bytes as
// bytea's hex form.
QByteArray copy_text(const char* data, int size, bool null);
QByteArray copy_bytea(const char* data, int size, bool null);

} // namespace korvane::bench
