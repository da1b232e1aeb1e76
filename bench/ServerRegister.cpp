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

ServerRegister::ServerRegister() = default;

ServerRegister::~ServerRegister() {
    // The program's connection and the raw one end before the server stops.
    m_db.close_all_databases();
    // Members are destroyed after this body, m_server last because it is declared first.
    m_raw.reset();
}

bool ServerRegister::available() {
    return !test::PgServer::binaries().isEmpty();
}

void ServerRegister::settle() {
    // VACUUM cannot run inside a transaction, so no BEGIN may be open on the raw connection here.
    // The checkpoint follows it to write out the pages it dirtied as well.
    m_raw->exec("VACUUM");
    m_raw->exec("CHECKPOINT");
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
    std::shared_ptr<PgConnection> connection = std::move(opened.connection);
    if (const Outcome laid_out = prepare_server_database(*connection, kAlias, register_layout());
        !laid_out.ok())
        return laid_out;
    m_raw = std::make_unique<RawPg>(m_server.connection_string(kDatabase));
    // The baselines are the raw statements of a register without a history: the triggers
    // that record the program's writes (and any other client's) stay out of this session, so
    // their cost counts against the program.
    m_raw->exec("SET session_replication_role = replica");
    fill(w);
    if (!m_db.open_server_database(connection, kAlias))
        return Outcome::failure(m_db.last_error());
    return Outcome();
}

// Copies the local register of the baselines (still as generated) table by table.
void ServerRegister::fill(Workspace& w) {
    const QDir local(w.raw_folder());
    RawSqlite sqlite(local.filePath(QStringLiteral("xdgj.zfq")), true);
    sqlite.attach(local.filePath(QStringLiteral("xdgj.edt")), "edt");
    const FieldList layout = register_layout();

    const auto copy_table = [&](const QByteArray& into, const QByteArray& from,
                                const QList<bool>& bytes) {
        m_raw->copy_begin("COPY " + into + " FROM STDIN");
        RawStatement select(sqlite, from);
        QByteArray piece;
        while (select.row()) {
            for (int column = 0; column < bytes.size(); ++column) {
                sqlite3_stmt* row = select.get();
                // The type is asked first, since reading the value may convert it. The null flag
                // is needed apart from the pointer: SQLite also returns a null pointer for an
                // empty blob.
                const bool null = sqlite3_column_type(row, column) == SQLITE_NULL;
                const char* data = static_cast<const char*>(sqlite3_column_blob(row, column));
                const int size = sqlite3_column_bytes(row, column);
                piece += column ? "\t" : "";
                piece += bytes[column] ? copy_bytea(data, size, null) : copy_text(data, size, null);
            }
            piece += '\n';
            // Checked only after a complete row, so a piece can exceed 4194304 bytes by up to one
            // row.
            if (piece.size() > COPY_PIECE) {
                m_raw->copy_put(piece);
                piece.clear();
            }
        }
        m_raw->copy_put(piece);
        m_raw->copy_end();
    };

    // COPY matches columns by position, so these two lists and the flags must grow in step.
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
    m_raw->exec("BEGIN");
    copy_table(records() + "(" + server_columns + ")",
               "SELECT " + local_columns + " FROM main.records ORDER BY pos", bytes);
    for (int no = 1; no <= layout.size(); ++no) {
        if (layout[no - 1].is_large())
            copy_table(large(no) + "(id, v)",
                       "SELECT id, v FROM edt.f" + QByteArray::number(no) + " ORDER BY id",
                       {false, true});
    }
    // New records go after the copied ones, as they would in the local register.
    m_raw->exec("SELECT setval(pg_get_serial_sequence('" + records() +
                "', 'id'), max(id)),"
                " setval('" +
                records() + "_pos', max(pos)) FROM " + records());
    m_raw->exec("COMMIT");
    // The planner has no statistics for freshly loaded tables until they are analyzed.
    m_raw->exec("ANALYZE");
}

} // namespace korvane::bench
