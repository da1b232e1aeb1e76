#include "core/engine/pg/PgConnection.h"

#include "core/platform/ChangeRecords.h"

#include <QTimeZone>

#include <QDir>
#include <QtEndian>

#include <libpq-fe.h>
#include <poll.h>

#include <utility>
#include <vector>

namespace korvane {

namespace {

// Type codes of PostgreSQL's catalogue (pg_type.oid) that the accessors read.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kTimestampOid = 1114;

// PostgreSQL counts timestamps in microseconds from 2000-01-01 00:00.
const QDateTime& timestamp_epoch() {
    static const QDateTime epoch(QDate(2000, 1, 1), QTime(0, 0), Qt::UTC);
    return epoch;
}

QString message_of(const char* text) {
    return QString::fromUtf8(text).trimmed();
}

} // namespace

// ---- PgRows ----

PgRows::PgRows(pg_result* result)
    : m_result(result) {}

PgRows::~PgRows() {
    PQclear(m_result);
}

PgRows::PgRows(PgRows&& other) noexcept
    : m_result(other.m_result) {
    other.m_result = nullptr;
}

PgRows& PgRows::operator=(PgRows&& other) noexcept {
    if (this != &other) {
        PQclear(m_result);
        m_result = other.m_result;
        other.m_result = nullptr;
    }
    return *this;
}

int PgRows::count() const {
    return m_result ? PQntuples(m_result) : 0;
}

QByteArray PgRows::command() const {
    return m_result ? QByteArray(PQcmdStatus(m_result)) : QByteArray();
}

bool PgRows::is_null(int row, int column) const {
    return !m_result || PQgetisnull(m_result, row, column);
}

qint64 PgRows::integer(int row, int column) const {
    if (is_null(row, column))
        return 0;
    const char* value = PQgetvalue(m_result, row, column);
    switch (PQftype(m_result, column)) {
    case kInt2Oid:
        return qFromBigEndian<qint16>(value);
    case kInt4Oid:
        return qFromBigEndian<qint32>(value);
    case kInt8Oid:
        return qFromBigEndian<qint64>(value);
    default:
        return 0;
    }
}

bool PgRows::boolean(int row, int column) const {
    return !is_null(row, column) && PQftype(m_result, column) == kBoolOid &&
           PQgetvalue(m_result, row, column)[0] != 0;
}

QString PgRows::text(int row, int column) const {
    if (is_null(row, column))
        return QString();
    return QString::fromUtf8(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QByteArray PgRows::bytes(int row, int column) const {
    if (is_null(row, column))
        return QByteArray();
    return QByteArray(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QByteArrayView PgRows::view(int row, int column) const {
    if (is_null(row, column))
        return {};
    return QByteArrayView(PQgetvalue(m_result, row, column), PQgetlength(m_result, row, column));
}

QDateTime PgRows::timestamp(int row, int column) const {
    if (is_null(row, column) || PQftype(m_result, column) != kTimestampOid)
        return QDateTime();
    const qint64 micros = qFromBigEndian<qint64>(PQgetvalue(m_result, row, column));
    // A wall-clock time, as the register keeps it: computed in UTC, shown as local.
    const QDateTime utc = timestamp_epoch().addMSecs(micros / 1000);
    return QDateTime(utc.date(), utc.time());
}

// ---- PgConnection ----

Outcome PgConnection::check_connection_string(const QString& connection_string) {
    char* error = nullptr;
    PQconninfoOption* options = PQconninfoParse(connection_string.toUtf8().constData(), &error);
    if (!options) {
        const QString problem = error ? message_of(error) : QStringLiteral("内存不足");
        PQfreemem(error);
        return Outcome::failure(QStringLiteral("登记簿服务器的连接设置有误：%1").arg(problem));
    }
    bool has_password = false;
    for (PQconninfoOption* option = options; option->keyword; ++option)
        if (qstrcmp(option->keyword, "password") == 0 && option->val && option->val[0])
            has_password = true;
    PQconninfoFree(options);
    if (has_password)
        return Outcome::failure(QStringLiteral(
            "登记簿服务器的连接设置中不能写密码：请把密码写在 ~/.pgpass 中，或在登录时输入。"));
    return Outcome();
}

QString PgConnection::password_file(const QString& connection_string) {
    QString file;
    if (PQconninfoOption* options =
            PQconninfoParse(connection_string.toUtf8().constData(), nullptr)) {
        for (PQconninfoOption* option = options; option->keyword; ++option)
            if (qstrcmp(option->keyword, "passfile") == 0 && option->val && option->val[0])
                file = QString::fromLocal8Bit(option->val);
        PQconninfoFree(options);
    }
    if (file.isEmpty())
        file = qEnvironmentVariable("PGPASSFILE");
    if (file.isEmpty())
        file = QDir::homePath() + QStringLiteral("/.pgpass");
    return file;
}

PgConnection::Opened PgConnection::open(const QString& connection_string, const QString& password) {
    Opened opened;
    const Outcome checked = check_connection_string(connection_string);
    if (!checked.ok()) {
        opened.fail(checked.problem());
        return opened;
    }
    const QByteArray conninfo = connection_string.toUtf8();
    const QByteArray secret = password.toUtf8();
    // libpq itself waits for an unanswering server as long as TCP does: minutes at start
    // behind a firewall that drops packets, a quarter of an hour or more for a server that
    // vanished mid-session, with the program frozen throughout. These limits come before the
    // settings' string, so that the string, expanded after them, can still set its own.
    // The password joins the settings' string only here, as a separate keyword, so it is
    // never part of any text that is shown or stored.
    const std::pair<const char*, const char*> given[] = {
        {"connect_timeout", kConnectTimeoutSeconds},
        // A wait for an answer probes the server after a minute of silence...
        {"keepalives_idle", "60"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "3"},
        // ...and gives up when what was sent stays unacknowledged for 30 s.
        {"tcp_user_timeout", "30000"},
        {"dbname", conninfo.constData()},
        {"password", secret.isEmpty() ? nullptr : secret.constData()},
        {"client_encoding", "UTF8"},
        {"application_name", "korvane"}};
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : given) {
        keywords.push_back(keyword);
        values.push_back(value);
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    pg_conn* connection = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (!connection) {
        opened.fail(QStringLiteral("无法连接登记簿服务器：内存不足"));
        return opened;
    }
    if (PQstatus(connection) != CONNECTION_OK) {
        const QString reason = message_of(PQerrorMessage(connection));
        if (PQconnectionNeedsPassword(connection)) {
            opened.needs_password = true;
            opened.fail(QStringLiteral("登记簿服务器要求输入数据库密码。"));
        } else if (PQconnectionUsedPassword(connection)) {
            opened.password_refused = true;
            opened.fail(QStringLiteral("登记簿服务器不接受这次连接（数据库、用户或密码不对）：%1")
                            .arg(reason));
        } else {
            opened.fail(QStringLiteral("无法连接登记簿服务器：%1").arg(reason));
        }
        PQfinish(connection);
        return opened;
    }
    opened.connection.reset(new PgConnection(connection));
    if (const Outcome set_up = opened.connection->set_up_session(); !set_up.ok()) {
        opened.connection.reset();
        opened.fail(set_up.problem());
    }
    return opened;
}

Outcome PgConnection::set_up_session() {
    // Set on the session, not in the connection's options, so that an "options" keyword of
    // the settings' string cannot drop it.
    const QByteArray lock_timeout =
        "SET lock_timeout = '" + QByteArray::number(kLockTimeoutSeconds) + "s'";
    pg_result* set = PQexec(m_connection, lock_timeout.constData());
    bool done = PQresultStatus(set) == PGRES_COMMAND_OK;
    PQclear(set);
    // Who the register's history names for this session's changes (its triggers read these),
    // and the computer's time zone, so that the times they write are this computer's.
    if (done) {
        const ChangeActor actor = ChangeActor::of_this_computer();
        const QByteArray computer = actor.computer.toUtf8();
        const QByteArray user = actor.user.toUtf8();
        const char* values[] = {computer.constData(), user.constData()};
        set = PQexecParams(m_connection,
                           "SELECT set_config('korvane.computer', $1, false),"
                           " set_config('korvane.user', $2, false)",
                           2, nullptr, values, nullptr, nullptr, 0);
        done = PQresultStatus(set) == PGRES_TUPLES_OK;
        PQclear(set);
    }
    if (done) {
        // A zone the server does not know leaves the server's own.
        const QByteArray zone = QTimeZone::systemTimeZoneId();
        const char* values[] = {zone.constData()};
        set = PQexecParams(m_connection, "SELECT set_config('TimeZone', $1, false)", 1, nullptr,
                           values, nullptr, nullptr, 0);
        PQclear(set);
    }
    if (!done)
        return Outcome::failure(QStringLiteral("无法连接登记簿服务器（%1）：%2")
                                    .arg(where(), message_of(PQerrorMessage(m_connection))));
    return Outcome();
}

QString PgConnection::busy_message() const {
    return QStringLiteral("另一台电脑正在使用登记簿服务器（%1）上的登记簿（例如正在导入、恢复或"
                          "清理登记簿），这台电脑等了%2秒仍未轮到，刚才的操作没有做。"
                          "请稍后再试。")
        .arg(where())
        .arg(kLockTimeoutSeconds);
}

PgConnection::PgConnection(pg_conn* connection)
    : m_connection(connection) {}

PgConnection::~PgConnection() {
    PQfinish(m_connection);
}

QByteArray PgConnection::option(const char* keyword) const {
    QByteArray value;
    if (qstrcmp(keyword, "password") == 0)
        return value;
    PQconninfoOption* options = PQconninfo(m_connection);
    for (PQconninfoOption* option = options; option && option->keyword; ++option)
        if (qstrcmp(option->keyword, keyword) == 0)
            value = option->val;
    PQconninfoFree(options);
    return value;
}

bool PgConnection::lost() const {
    return PQstatus(m_connection) != CONNECTION_OK;
}

QString PgConnection::where() const {
    const char* host = PQhost(m_connection);
    return QStringLiteral("%1:%2/%3")
        .arg(QString::fromUtf8(host ? host : ""), QString::fromUtf8(PQport(m_connection)),
             QString::fromUtf8(PQdb(m_connection)));
}

QByteArray PgConnection::server_parameter(const char* name) const {
    return QByteArray(PQparameterStatus(m_connection, name));
}

Outcome PgConnection::reconnect_if_lost() {
    // A server that was restarted or ended the session while the connection stood idle has
    // said so and closed it; libpq learns of it only when it next reads. Reading what is
    // waiting (which never blocks) finds that out before a statement is sent into the dead
    // session, so the first action after an outage works at once instead of failing once.
    // Inside a transaction a new session would lose the statements before, so not there.
    if (!lost() && PQtransactionStatus(m_connection) == PQTRANS_IDLE) {
        pollfd waiting{PQsocket(m_connection), POLLIN, 0};
        // What waits is the server's farewell: the first read takes it, the next the end of
        // the connection after it.
        for (int read = 0; read < 2 && !lost() && poll(&waiting, 1, 0) > 0; ++read)
            PQconsumeInput(m_connection);
    }
    if (!lost())
        return Outcome();
    PQreset(m_connection);
    // A new session knows none of the statements prepared in the last.
    m_prepared.clear();
    if (lost())
        return Outcome::failure(QStringLiteral("与登记簿服务器（%1）的连接已断开：%2")
                                    .arg(where(), message_of(PQerrorMessage(m_connection))));
    return set_up_session();
}

Outcome PgConnection::failure_of(pg_result* result) const {
    if (lost())
        return Outcome::failure(
            QStringLiteral("与登记簿服务器（%1）的连接已断开，刚才的操作没有保存。").arg(where()));
    // lock_not_available: the wait for another session's lock reached lock_timeout.
    if (result && qstrcmp(PQresultErrorField(result, PG_DIAG_SQLSTATE), "55P03") == 0)
        return Outcome::failure(busy_message());
    const char* reason = result ? PQresultErrorMessage(result) : PQerrorMessage(m_connection);
    return Outcome::failure(
        QStringLiteral("登记簿服务器（%1）报错：%2").arg(where(), message_of(reason)));
}

namespace {

// Parameters as libpq takes them: every one as text except bytes, sent as they are (binary
// bytea); each with the type its value says (0: the server infers it, as for NULL and text).
struct BoundParameters {
    explicit BoundParameters(const QList<QVariant>& parameters);
    // The types, as the part of a repeated statement's key that its text does not give.
    QByteArray signature() const {
        return QByteArray(reinterpret_cast<const char*>(types.data()),
                          qsizetype(types.size() * sizeof(Oid)));
    }
    int count() const { return int(values.size()); }

    std::vector<QByteArray> held;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
    std::vector<Oid> types;
};

BoundParameters::BoundParameters(const QList<QVariant>& parameters)
    : held(size_t(parameters.size()))
    , values(size_t(parameters.size()), nullptr)
    , lengths(size_t(parameters.size()), 0)
    , formats(size_t(parameters.size()), 0)
    , types(size_t(parameters.size()), 0) {
    for (size_t i = 0; i < held.size(); ++i) {
        const QVariant& value = parameters.at(qsizetype(i));
        if (!value.isValid() || value.isNull())
            continue;
        switch (value.typeId()) {
        case QMetaType::QByteArray:
            // Shared with the caller's value, not copied.
            held[i] = value.toByteArray();
            formats[i] = 1;
            types[i] = kByteaOid;
            break;
        case QMetaType::Bool:
            held[i] = value.toBool() ? "t" : "f";
            types[i] = kBoolOid;
            break;
        case QMetaType::QDateTime:
            held[i] =
                value.toDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toLatin1();
            types[i] = kTimestampOid;
            break;
        case QMetaType::Int:
        case QMetaType::LongLong:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            held[i] = QByteArray::number(value.toLongLong());
            types[i] = kInt8Oid;
            break;
        default:
            held[i] = value.toString().toUtf8();
            break;
        }
        values[i] = held[i].constData();
        lengths[i] = int(held[i].size());
    }
}

} // namespace

PgConnection::Query PgConnection::answer(pg_result* result) const {
    Query query;
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) {
        query.fail(failure_of(result).problem());
        PQclear(result);
        return query;
    }
    query.rows = PgRows(result);
    return query;
}

PgConnection::Query PgConnection::exec(const QByteArray& sql, const QList<QVariant>& parameters) {
    if (const Outcome connected = reconnect_if_lost(); !connected.ok()) {
        Query query;
        query.fail(connected.problem());
        return query;
    }
    const BoundParameters bound(parameters);
    return answer(PQexecParams(m_connection, sql.constData(), bound.count(), bound.types.data(),
                               bound.values.data(), bound.lengths.data(), bound.formats.data(), 1));
}

PgConnection::Query PgConnection::exec_repeated(const QByteArray& sql,
                                                const QList<QVariant>& parameters) {
    if (const Outcome connected = reconnect_if_lost(); !connected.ok()) {
        Query query;
        query.fail(connected.problem());
        return query;
    }
    const BoundParameters bound(parameters);
    // The same text with other kinds of parameters is another statement for the server.
    const QByteArray key = sql + '\0' + bound.signature();
    auto prepared = m_prepared.constFind(key);
    if (prepared == m_prepared.constEnd()) {
        // Past a few dozen, statements are no longer kept: they are not the repeated ones.
        if (m_prepared.size() >= kMaxPrepared)
            return exec(sql, parameters);
        const QByteArray name = "korvane_" + QByteArray::number(m_prepared.size() + 1);
        Query made = answer(PQprepare(m_connection, name.constData(), sql.constData(),
                                      bound.count(), bound.types.data()));
        if (!made.ok())
            return made;
        prepared = m_prepared.insert(key, name);
    }
    return answer(PQexecPrepared(m_connection, prepared->constData(), bound.count(),
                                 bound.values.data(), bound.lengths.data(), bound.formats.data(),
                                 1));
}

Outcome PgConnection::write(const std::function<Outcome()>& body, const char* isolation) {
    const Query begun = exec(QByteArray("BEGIN ISOLATION LEVEL ") + isolation);
    if (!begun.ok())
        return begun;
    Outcome outcome = body();
    if (outcome.ok()) {
        const Query committed = exec("COMMIT");
        // A transaction the server had already aborted answers COMMIT with ROLLBACK.
        if (committed.ok() && committed.rows.command() == "COMMIT")
            return Outcome();
        outcome =
            committed.ok()
                ? Outcome::failure(
                      QStringLiteral("登记簿服务器（%1）撤销了这次写入，没有保存。").arg(where()))
                : Outcome(committed);
    }
    // A broken connection has rolled back on the server's side already.
    if (!lost())
        exec("ROLLBACK");
    return outcome;
}

} // namespace korvane
