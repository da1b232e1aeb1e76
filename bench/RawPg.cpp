#include "RawPg.h"

#include <QtEndian>

#include <cstdio>
#include <cstdlib>

namespace korvane::bench {

qint64 PgResult::int8(int row, int column) const {
    return qFromBigEndian<qint64>(PQgetvalue(m_result, row, column));
}

RawPg::RawPg(const QString& connection_string)
    : m_conn(PQconnectdb(connection_string.toUtf8().constData())) {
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

PgResult RawPg::exec(const QByteArray& sql, const std::vector<PgParam>& params) {
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    for (const PgParam& param : params) {
        values.push_back(param.null ? nullptr : param.value.constData());
        lengths.push_back(int(param.value.size()));
        formats.push_back(param.binary ? 1 : 0);
    }
    PgResult result(PQexecParams(m_conn, sql.constData(), int(params.size()), nullptr,
                                 values.data(), lengths.data(), formats.data(), 1));
    const ExecStatusType status = result.status();
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        die(sql.constData());
    return result;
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
    while (PGresult* more = PQgetResult(m_conn))
        PQclear(more);
    if (!ok)
        die("COPY");
}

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

QByteArray copy_bytea(const char* data, int size, bool null) {
    if (null)
        return QByteArrayLiteral("\\N");
    // bytea's "\x..." with its backslash escaped for COPY.
    return "\\\\x" + QByteArray(data, size).toHex();
}

} // namespace korvane::bench
