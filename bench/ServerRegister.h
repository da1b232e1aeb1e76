#pragma once

#include "RawPg.h"

#include "core/engine/RecordDatabase.h"
#include "core/platform/Outcome.h"

#include "support/PgServer.h"

#include <QString>

#include <memory>

namespace korvane::bench {

class Workspace;

// The register on a throwaway PostgreSQL server of the run's own, started as the tests start
// theirs: the same documents as the local register, written there once by COPY. The program
// reaches it through RecordDatabase over its own connection; the baselines through a bare
// libpq connection of their own to the same database.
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

    RecordDatabase& db() { return m_db; }
    RawPg& raw() { return *m_raw; }
    // The tables of the register, as the program names them.
    static QByteArray records();
    static QByteArray large(int field_no);

private:
    void fill(Workspace& w);

    test::PgServer m_server;
    RecordDatabase m_db;
    std::unique_ptr<RawPg> m_raw;
};

} // namespace korvane::bench
