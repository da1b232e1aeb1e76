#include "ServerRegister.h"

#include "RawSqlite.h"
#include "Workspace.h"

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgLayout.h"
#include "core/stores/Stores.h"

#include <QDir>

namespace korvane::bench {

namespace {

const QString kAlias = QStringLiteral("xdgj");
const QString kDatabase = QStringLiteral("korvane_bench");
// COPY data is handed over in pieces of about this size.
constexpr qsizetype COPY_PIECE = 4 << 20;

} // namespace

ServerView::~ServerView() {
    m_db.close_all_databases();
}

Outcome ServerView::open(const QString& connection_string) {
    PgConnection::Opened opened = PgConnection::open(connection_string);
    if (!opened.ok())
        return opened;
    m_raw = std::make_unique<RawPg>(connection_string);
    // The baselines are the raw statements of a register without a history: the triggers
    // that record the program's writes (and any other client's) stay out of this session, so
    // their cost counts against the program.
    m_raw->exec("SET session_replication_role = replica");
    if (!m_db.open_server_database(std::move(opened.connection), kAlias))
        return Outcome::failure(m_db.last_error());
    return Outcome();
}

ServerRegister::ServerRegister() = default;

ServerRegister::~ServerRegister() {
    // The program's connections and the raw ones end before the proxy and the server stop.
    m_lan.reset();
}

bool ServerRegister::available() {
    return !test::PgServer::binaries().isEmpty();
}

void ServerRegister::settle() {
    m_direct.raw().exec("VACUUM");
    m_direct.raw().exec("CHECKPOINT");
}

QByteArray ServerRegister::records() {
    return PgLayout::records_table(kAlias);
}

QByteArray ServerRegister::large(int field_no) {
    return PgLayout::large_table(kAlias, field_no);
}

Outcome ServerRegister::prepare(Workspace& w) {
    if (const Outcome started = m_server.start(); !started.ok())
        return started;
    RawPg(m_server.connection_string()).exec("CREATE DATABASE " + kDatabase.toLatin1());
    PgConnection::Opened opened = PgConnection::open(m_server.connection_string(kDatabase));
    if (!opened.ok())
        return opened;
    if (const Outcome laid_out =
            prepare_server_database(*opened.connection, kAlias, register_layout());
        !laid_out.ok())
        return laid_out;
    {
        RawPg raw(m_server.connection_string(kDatabase));
        // Filled as the raw statements write: no history of the generated documents.
        raw.exec("SET session_replication_role = replica");
        fill(w, raw);
    }
    if (const Outcome opened = m_direct.open(m_server.connection_string(kDatabase)); !opened.ok())
        return opened;
    // The same register over a network's delay; the lines measured there are skipped, with
    // the reason, when the proxy cannot start.
    m_proxy = std::make_unique<DelayProxy>(
        QDir(m_server.socket_folder())
            .filePath(QStringLiteral(".s.PGSQL.%1").arg(test::PgServer::PORT)),
        kLanDelay);
    if (const Outcome started = m_proxy->start(); !started.ok()) {
        m_lan_problem = started.problem();
        m_proxy.reset();
        return Outcome();
    }
    m_lan = std::make_unique<ServerView>();
    const QString over_lan = QStringLiteral("host=127.0.0.1 port=%1 dbname=%2 user=%3"
                                            " sslmode=disable gssencmode=disable")
                                 .arg(m_proxy->port())
                                 .arg(kDatabase, QString::fromLatin1(test::PgServer::SUPERUSER));
    if (const Outcome opened = m_lan->open(over_lan); !opened.ok()) {
        m_lan_problem = opened.problem();
        m_lan.reset();
    }
    return Outcome();
}

// Copies the local register of the baselines (still as generated) table by table.
void ServerRegister::fill(Workspace& w, RawPg& raw) {
    const QDir local(w.raw_folder());
    RawSqlite sqlite(local.filePath(QStringLiteral("xdgj.zfq")), true);
    sqlite.attach(local.filePath(QStringLiteral("xdgj.edt")), "edt");
    const FieldList layout = register_layout();

    const auto copy_table = [&](const QByteArray& into, const QByteArray& from,
                                const QList<bool>& bytes) {
        raw.copy_begin("COPY " + into + " FROM STDIN");
        RawStatement select(sqlite, from);
        QByteArray piece;
        while (select.row()) {
            for (int column = 0; column < bytes.size(); ++column) {
                sqlite3_stmt* row = select.get();
                const bool null = sqlite3_column_type(row, column) == SQLITE_NULL;
                const char* data = static_cast<const char*>(sqlite3_column_blob(row, column));
                const int size = sqlite3_column_bytes(row, column);
                piece += column ? "\t" : "";
                piece += bytes[column] ? copy_bytea(data, size, null) : copy_text(data, size, null);
            }
            piece += '\n';
            if (piece.size() > COPY_PIECE) {
                raw.copy_put(piece);
                piece.clear();
            }
        }
        raw.copy_put(piece);
        raw.copy_end();
    };

    QByteArray server_columns = "id, pos, deleted";
    QByteArray local_columns = "id, pos, CASE WHEN deleted THEN 't' ELSE 'f' END";
    QList<bool> bytes = {false, false, false};
    for (int no = 1; no <= layout.size(); ++no) {
        if (layout[no - 1].is_large())
            continue;
        server_columns += ", " + PgLayout::short_column(no);
        local_columns += ", f" + QByteArray::number(no);
        bytes.append(false);
    }
    raw.exec("BEGIN");
    copy_table(records() + "(" + server_columns + ")",
               "SELECT " + local_columns + " FROM main.records ORDER BY pos", bytes);
    for (int no = 1; no <= layout.size(); ++no) {
        if (layout[no - 1].is_large())
            copy_table(large(no) + "(id, v)",
                       "SELECT id, v FROM edt.f" + QByteArray::number(no) + " ORDER BY id",
                       {false, true});
    }
    // New records go after the copied ones, as they would in the local register.
    raw.exec("SELECT setval(pg_get_serial_sequence('" + records() +
             "', 'id'), max(id)),"
             " setval('" +
             records() + "_pos', max(pos)) FROM " + records());
    raw.exec("COMMIT");
    raw.exec("ANALYZE");
}

} // namespace korvane::bench
