#pragma once

#include "core/engine/pg/PgConnection.h"
#include "support/PgServer.h"

#include <QtTest>

#include <memory>

namespace korvane::test {

// A throwaway server for a whole test class and fresh databases on it, one per test.
class ServerFixture {
public:
    Outcome start() {
        if (PgServer::binaries().isEmpty())
            return Outcome::failure(QStringLiteral("no PostgreSQL server: run scripts/setup.sh"));
        return server.start();
    }
    std::shared_ptr<PgConnection> connect(const QString& database = QStringLiteral("postgres")) {
        PgConnection::Opened opened = PgConnection::open(server.connection_string(database));
        if (!opened.ok())
            qWarning("%s", qPrintable(opened.problem()));
        return std::move(opened.connection);
    }
    // A new, empty database and a connection to it.
    std::shared_ptr<PgConnection> fresh_database(const QString& name) {
        std::shared_ptr<PgConnection> admin = connect();
        if (!admin || !admin->exec("CREATE DATABASE " + name.toLatin1()).ok())
            return nullptr;
        return connect(name);
    }

    PgServer server;
};

} // namespace korvane::test
