#pragma once

#include "EngineFixture.h"
#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgLayout.h"
#include "shared_register/ServerFixture.h"

namespace korvane::test {

// The engine's databases of either kind under the alias "t": a local pair "t.zfq" in the
// current folder, or a fresh database on one throwaway server started once per program.
class BackendFixture {
public:
    Outcome start() { return m_server.start(); }

    // Creates an empty database t of the given layout and opens it in db.
    bool create(RecordDatabase& db, bool server, const FieldList& layout) {
        m_on_server = server;
        if (!server)
            return db.create_database("t.zfq", layout) && db.open_database("t.zfq");
        m_database = QStringLiteral("engine_%1").arg(++m_made);
        const std::shared_ptr<PgConnection> connection = m_server.fresh_database(m_database);
        if (!connection || !prepare_server_database(*connection, "t", layout).ok())
            return false;
        return db.open_server_database(connection, "t");
    }
    // The small layout with records r1..rn, as make_records writes them.
    bool create_records(RecordDatabase& db, bool server, int count) {
        if (!create(db, server, small_layout()))
            return false;
        for (int i = 1; i <= count; ++i) {
            if (!db.add_record({QStringLiteral("r%1").arg(i), day(i),
                                QByteArray("body") + QByteArray::number(i),
                                QStringLiteral("memo%1").arg(i)}))
                return false;
        }
        db.go_first();
        return true;
    }
    // Opens database t in db as another start of the program finds it.
    bool open(RecordDatabase& db) {
        db.close_database("t");
        if (!m_on_server)
            return db.open_database("t.zfq");
        return db.open_server_database(connection(), "t");
    }
    // A connection of its own to the server's database t, as another computer has.
    std::shared_ptr<PgConnection> connection() { return m_server.connect(m_database); }
    // The server itself, to take it away and bring it back.
    PgServer& server() { return m_server.server; }

private:
    ServerFixture m_server;
    int m_made = 0;
    bool m_on_server = false;
    QString m_database;
};

// A _data() table's rows once for each kind of database: a "server" column is added.
inline void add_backend_column() {
    QTest::addColumn<bool>("server");
}

} // namespace korvane::test
