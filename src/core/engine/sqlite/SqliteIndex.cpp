// A local pair's search by keyword in its body field, through the body index, and the
// building, tidying and checking of that index.

#include "core/engine/sqlite/SqliteBackend.h"

#include "core/platform/FoldedTerm.h"

#include <sqlite3.h>

namespace korvane {

std::optional<RecordBackend::Hits> SqliteBackend::ids_containing(int, const FoldedTerm& term) {
    if (term.empty())
        return Hits();
    release();
    return body_index.search(connection, term);
}

int SqliteBackend::body_index_percent() {
    return body_index.percent(connection);
}

Outcome SqliteBackend::build_body_index_step(int records) {
    const BodyIndex::State state = body_index.state();
    if (state == BodyIndex::State::None || state == BodyIndex::State::Ready)
        return {};
    if (!m_bodies_damaged.isEmpty())
        return Outcome::failure(m_bodies_damaged);
    release();
    if (!body_index.next_bodies_readable(connection, records)) {
        if (disk_or_lock_failure(sqlite3_errcode(db())))
            return Outcome::failure(write_error());
        // Not built for the rest of the session: searches read every body they can.
        m_bodies_damaged =
            QStringLiteral("资料库“%1”已损坏，有的正文读不出来（%2），全文索引不再建立")
                .arg(paths.edt_name(), connection.error());
        return Outcome::failure(m_bodies_damaged);
    }
    const Outcome done = write([&] { return body_index.build_step(connection, records); });
    body_index.build_step_done(done.ok());
    return done;
}

Outcome SqliteBackend::body_index_agrees() {
    release();
    if (body_index.agrees(connection))
        return {};
    return Outcome::failure(write_error());
}

Outcome SqliteBackend::verify_body_index(bool& damaged) {
    damaged = false;
    if (body_index.state() != BodyIndex::State::Ready)
        return {};
    release();
    if (body_index.agrees(connection))
        return {};
    if (disk_or_lock_failure(sqlite3_errcode(db())))
        return Outcome::failure(write_error());
    damaged = true;
    body_index.set_aside(connection);
    // Not trusted at the next opening either, should the program end before it is built
    // again: its count no longer matches the changes.
    write([&] { return connection.exec("UPDATE edt.body_index_state SET seen = -1"); });
    return {};
}

} // namespace korvane
