/*
 * Runs the server baselines' statements straight through libpq. Both exec forms pack their
 * parameters with RawParams and pass the result through checked(), which owns it and ends the
 * process on an error. Bulk loading instead goes copy_begin, copy_put, copy_end, and no other
 * statement may be sent on the connection in between.
 */
#include "RawPg.h"

#include <QtEndian>

#include <cstdio>
#include <cstdlib>

namespace korvane::bench {

qint64 PgResult::int8(int row, int column) const {
    // A binary bigint is eight bytes, most significant first. The column must really be bigint and
    // not NULL, or the read goes beyond the value.
    return qFromBigEndian<qint64>(PQgetvalue(m_result, row, column));
}

RawPg::RawPg(const QString& connection_string)
    : m_conn(PQconnectdb(connection_string.toUtf8().constData())) {
    // libpq normally hands back a connection object even on failure, and it carries the message
    // that die prints.
    if (PQstatus(m_conn) != CONNECTION_OK)
        die("cannot connect");
}

RawPg::~RawPg() {
    PQfinish(m_conn);
}

void RawPg::die(const char* what) const {
    std::fprintf(stderr, "raw libpq: %s: %s\n", what, PQerrorMessage(m_conn));
    std::exit(4);
}

namespace {

// Parameters as PQexecParams and PQexecPrepared take them.
struct RawParams {
    // Keeps pointers into the caller's byte arrays, so params must outlive this object. libpq
    // ignores the lengths of text and NULL values.
    explicit RawParams(const std::vector<PgParam>& params) {
        for (const PgParam& param : params) {
            values.push_back(param.null ? nullptr : param.value.constData());
            lengths.push_back(int(param.value.size()));
            formats.push_back(param.binary ? 1 : 0);
        }
    }
    int count() const { return int(values.size()); }

    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

} // namespace

PgResult RawPg::checked(PGresult* raw, const QByteArray& sql) const {
    PgResult result(raw);
    // A null result reads as a fatal error here, so it ends in die as well.
    const ExecStatusType status = result.status();
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        die(sql.constData());
    return result;
}

PgResult RawPg::exec(const QByteArray& sql, const std::vector<PgParam>& params) {
    const RawParams p(params);
    // The null type list lets the server infer the parameter types; the final 1 asks for binary
    // results.
    return checked(PQexecParams(m_conn, sql.constData(), p.count(), nullptr, p.values.data(),
                                p.lengths.data(), p.formats.data(), 1),
                   sql);
}

PgResult RawPg::exec_repeated(const QByteArray& sql, const std::vector<PgParam>& params) {
    auto prepared = m_prepared.constFind(sql);
    if (prepared == m_prepared.constEnd()) {
        // Names run raw_1, raw_2 and so on; they stay unique because no entry is removed. The
        // exact SQL text is the key.
        const QByteArray name = "raw_" + QByteArray::number(m_prepared.size() + 1);
        checked(PQprepare(m_conn, name.constData(), sql.constData(), int(params.size()), nullptr),
                sql);
        prepared = m_prepared.insert(sql, name);
    }
    const RawParams p(params);
    return checked(PQexecPrepared(m_conn, prepared->constData(), p.count(), p.values.data(),
                                  p.lengths.data(), p.formats.data(), 1),
                   sql);
}

void RawPg::copy_begin(const QByteArray& sql) {
    PGresult* started = PQexec(m_conn, sql.constData());
    const bool copying = PQresultStatus(started) == PGRES_COPY_IN;
    PQclear(started);
    if (!copying)
        die(sql.constData());
}

void RawPg::copy_put(const QByteArray& data) {
    if (PQputCopyData(m_conn, data.constData(), int(data.size())) != 1)
        die("COPY data");
}

void RawPg::copy_end() {
    if (PQputCopyEnd(m_conn, nullptr) != 1)
        die("COPY end");
    PGresult* ended = PQgetResult(m_conn);
    const bool ok = PQresultStatus(ended) == PGRES_COMMAND_OK;
    PQclear(ended);
    // libpq takes no new command until PQgetResult has returned null.
    while (PGresult* more = PQgetResult(m_conn))
        PQclear(more);
    if (!ok)
        die("COPY");
}

// Escaping the backslash keeps a value that is literally \N apart from NULL, since it is written
// as \\N.
QByteArray copy_text(const char* data, int size, bool null) {
    if (null)
        return QByteArrayLiteral("\\N");
    QByteArray out;
    out.reserve(size);
    for (int i = 0; i < size; ++i) {
        switch (data[i]) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        default:
            out += data[i];
        }
    }
    return out;
}

// The bytes 0A FF become \\x0aff, which COPY reads as \x0aff and bytea as two bytes.
QByteArray copy_bytea(const char* data, int size, bool null) {
    if (null)
        return QByteArrayLiteral("\\N");
    // bytea's "\x..." with its backslash escaped for COPY.
    return "\\\\x" + QByteArray(data, size).toHex();
}

} // namespace korvane::bench
