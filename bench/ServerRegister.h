#pragma once

#include "DelayProxy.h"
#include "RawPg.h"

#include "core/engine/RecordDatabase.h"
#include "core/platform/Outcome.h"

#include "support/PgServer.h"

#include <QString>

#include <memory>

namespace korvane::bench {

class Workspace;

// One computer's way to the register: the program's RecordDatabase over its own connection
// and the baseline's bare libpq connection, both by the same route to the same database.
class ServerView {
public:
    ServerView() = default;
    ~ServerView();
    ServerView(const ServerView&) = delete;
    ServerView& operator=(const ServerView&) = delete;

    // Connects both sides by connection_string and opens the register.
    Outcome open(const QString& connection_string);
    RecordDatabase& db() { return m_db; }
    RawPg& raw() { return *m_raw; }

private:
    RecordDatabase m_db;
    std::unique_ptr<RawPg> m_raw;
};

// The register on a throwaway PostgreSQL server of the run's own, started as the tests start
// theirs: the same documents as the local register, written there once by COPY. The program
// reaches it through RecordDatabase over its own connection; the baselines through a bare
// libpq connection of their own to the same database. Both sides reach it twice: straight
// through the server's socket, and through a proxy that delays every piece of data as an
// office network would (lan()).
class ServerRegister {
public:
    ServerRegister();
    ~ServerRegister();

    // Whether a PostgreSQL server is installed to start.
    static bool available();
    // Starts the server, fills its register from the local one of w and opens both sides.
    Outcome prepare(Workspace& w);

    // Clears up after the last writes: dead rows vacuumed, dirty pages written. Not timed;
    // every repetition of a write starts from the same server state.
    void settle();

    // Straight through the server's Unix socket.
    ServerView& direct() { return m_direct; }
    // Through the delaying proxy, 1 ms there and back; null when the proxy could not start,
    // lan_problem() then telling why.
    ServerView* lan() { return m_lan.get(); }
    QString lan_problem() const { return m_lan_problem; }
    // Each way through the proxy.
    static constexpr std::chrono::microseconds kLanDelay{500};
    // The tables of the register, as the program names them.
    static QByteArray records();
    static QByteArray large(int field_no);

private:
    void fill(Workspace& w, RawPg& raw);

    // The views end before the proxy, the proxy before the server.
    test::PgServer m_server;
    std::unique_ptr<DelayProxy> m_proxy;
    ServerView m_direct;
    std::unique_ptr<ServerView> m_lan;
    QString m_lan_problem;
};

} // namespace korvane::bench
