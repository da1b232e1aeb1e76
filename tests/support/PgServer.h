#pragma once

#include "core/platform/Outcome.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

namespace korvane::test {

// A throwaway PostgreSQL server for one test run: a cluster made by initdb in a temporary
// folder, listening on a Unix socket in that folder only. The server refuses to run as root,
// so when the tests run as root the cluster belongs to the unprivileged user "nobody" and its
// commands run as that user. Connections are checked by password (scram-sha-256). Stopped and
// removed when the object goes.
class PgServer {
public:
    PgServer();
    ~PgServer();
    PgServer(const PgServer&) = delete;
    PgServer& operator=(const PgServer&) = delete;

    // Makes the cluster on the first call, then starts the server and waits until it takes
    // connections.
    Outcome start();
    // A clean shutdown; waits for it.
    Outcome stop();
    // Kills the server at once, as a power cut or a crash would: no checkpoint, clients cut.
    Outcome kill();
    bool running() const;

    // A libpq connection string for a database of this server, as its superuser.
    QString connection_string(const QString& database = QStringLiteral("postgres")) const;
    QString socket_folder() const { return m_folder.path(); }
    static constexpr int PORT = 5432;
    static constexpr const char* SUPERUSER = "korvane_test";
    // The superuser's password, a throwaway of the test cluster. start() writes it to a
    // password file of the test folder and points PGPASSFILE at it.
    static constexpr const char* SUPERUSER_PASSWORD = "throwaway-test-cluster";

    // The folder of initdb and pg_ctl: $KORVANE_PG_BIN, else the newest
    // /usr/lib/postgresql/<version>/bin; empty when no server is installed.
    static QString binaries();

private:
    Outcome run(const QString& program, const QStringList& arguments, int timeout_ms) const;
    QString data_folder() const;

    QTemporaryDir m_folder;
    bool m_made = false;
};

} // namespace korvane::test
