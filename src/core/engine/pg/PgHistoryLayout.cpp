// The server's recycle bin and history of changes (layout step 3): tables named after the
// alias like the others, filled by triggers made with them, so that every write records itself
// in its own transaction without one more statement from the program, and so that an older
// copy of the program, which knows nothing of them, has its writes recorded all the same.
//
// The triggers take who from the session: korvane.computer and korvane.user (set by
// PgConnection when the session starts) and session_user; the time from the session's clock,
// whose zone is the computer's. korvane.action, set for one transaction, tells them what the
// program is doing: "restore" (a document comes back from the bin: the program writes that
// entry itself), "replace" (an import or restore replaces the register: one entry for all of
// it) and "putback" (a modify that puts a past version back).

#include "core/engine/pg/PgHistoryLayout.h"

#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgLayout.h"
#include "core/platform/Register.h"

#include <tuple>

namespace korvane {

namespace {

QByteArray table(const QString& alias, const char* suffix) {
    return alias.toLatin1() + suffix;
}

QByteArray number_of(int no) {
    return QByteArray::number(no);
}

// The expression of short field no of row `row` (OLD, NEW), or NULL when it is no short field.
QByteArray short_of(const FieldList& fields, const char* row, int no) {
    return no <= fields.size() && !fields[no - 1].is_large()
               ? QByteArray(row) + "." + PgLayout::short_column(no)
               : QByteArray("NULL");
}

} // namespace

QByteArray PgHistory::history_table(const QString& alias) {
    return table(alias, "_history");
}

QByteArray PgHistory::bin_table(const QString& alias) {
    return table(alias, "_bin");
}

QByteArray PgHistory::bin_large_table(const QString& alias) {
    return table(alias, "_bin_large");
}

QByteArray PgHistory::now_sql() {
    return "to_char(localtimestamp, 'YYYY-MM-DD\"T\"HH24:MI:SS')";
}

QByteArray PgHistory::actor_sql() {
    return "coalesce(current_setting('korvane.computer', true), ''),"
           " coalesce(current_setting('korvane.user', true), ''), session_user";
}

Outcome PgHistory::create_tables(PgConnection& connection, const QString& alias) {
    const QByteArray history = history_table(alias);
    const QByteArray bin = bin_table(alias);
    const QByteArray statements[] = {
        "CREATE TABLE IF NOT EXISTS " + history +
            "(id bigserial PRIMARY KEY, at text NOT NULL, computer text, usr text, role text,"
            " kind integer NOT NULL, record_id bigint, number text, title text, bin_id bigint,"
            " note text, changes jsonb, tx bigint DEFAULT txid_current())",
        // A document's entries, and the one its transaction is writing.
        "CREATE INDEX IF NOT EXISTS " + history + "_record ON " + history + "(record_id, tx)",
        "CREATE TABLE IF NOT EXISTS " + bin +
            "(bin_id bigserial PRIMARY KEY, record_id bigint NOT NULL, pos bigint,"
            " deleted_at text NOT NULL, computer text, usr text, role text, number text,"
            " title text, row jsonb NOT NULL)",
        "CREATE TABLE IF NOT EXISTS " + bin_large_table(alias) +
            // No foreign key: its check would cost every delete a query per value; the
            // program removes an entry's values with the entry.
            "(bin_id bigint NOT NULL, no integer NOT NULL, v bytea,"
            " PRIMARY KEY (bin_id, no))",
        // A delete copies its document's values here: stored as they come, without another
        // round of compressing (scans do not shrink; the bin keeps them for days, not years).
        "ALTER TABLE " + bin_large_table(alias) + " ALTER COLUMN v SET STORAGE EXTERNAL"};
    for (const QByteArray& sql : statements)
        if (const auto made = connection.exec(sql); !made.ok())
            return made;
    return Outcome();
}

Outcome PgHistory::create_triggers(PgConnection& connection, const QString& alias,
                                   const FieldList& fields) {
    const QByteArray records = PgLayout::records_table(alias);
    const QByteArray history = history_table(alias);
    const QByteArray action = "coalesce(current_setting('korvane.action', true), '')";
    const QByteArray entry = "INSERT INTO " + history +
                             "(at, computer, usr, role, kind, record_id, number, title, bin_id,"
                             " changes) VALUES (" +
                             now_sql() + ", " + actor_sql() + ", ";
    QByteArray added, modified, row;
    for (int no = 1; no <= fields.size(); ++no) {
        if (fields[no - 1].is_large())
            continue;
        const QByteArray column = PgLayout::short_column(no);
        added += "  IF NEW." + column +
                 " IS NOT NULL THEN changes := changes ||"
                 " jsonb_build_object('f', " +
                 number_of(no) + ", 'n', NEW." + column + "); END IF;\n";
        modified += "  IF OLD." + column + " IS DISTINCT FROM NEW." + column +
                    " THEN changes := changes || jsonb_build_object('f', " + number_of(no) +
                    ", 'o', OLD." + column + ", 'n', NEW." + column + "); END IF;\n";
        row += (row.isEmpty() ? "'" : ", '") + column + "', OLD." + column;
    }
    const QByteArray number_new = short_of(fields, "NEW", reg::NUMBER);
    const QByteArray title_new = short_of(fields, "NEW", reg::TITLE);
    QByteArray large_into_bin;
    QList<QByteArray> statements; // the functions
    QList<QByteArray> triggers;   // then the triggers that call them
    statements.append("CREATE OR REPLACE FUNCTION " + records +
                      "_history() RETURNS trigger LANGUAGE plpgsql AS $$\n"
                      "DECLARE changes jsonb := '[]';\nBEGIN\n"
                      "  IF " +
                      action +
                      " IN ('restore', 'replace') THEN RETURN NULL; END IF;\n"
                      "  IF TG_OP = 'INSERT' THEN\n" +
                      added + "    " + entry + "1, NEW.id, " + number_new + ", " + title_new +
                      ", NULL, nullif(changes, '[]'));\n"
                      // Its large values follow in this transaction: they are no change.
                      "    PERFORM set_config('korvane.added', NEW.id::text, true);\n"
                      "    RETURN NULL;\n  END IF;\n" +
                      modified + "  IF changes <> '[]' THEN " + entry + "CASE WHEN " + action +
                      " = 'putback' THEN 7 ELSE 2 END, NEW.id, " + number_new + ", " + title_new +
                      ", NULL, changes); END IF;\n  RETURN NULL;\nEND $$");
    // Marking a record for the purge changes nothing the history lists: the purge records the
    // delete, and the mark's claim calls no function.
    triggers.append("CREATE OR REPLACE TRIGGER " + records + "_history AFTER INSERT ON " + records +
                    " FOR EACH ROW EXECUTE FUNCTION " + records + "_history()");
    triggers.append("CREATE OR REPLACE TRIGGER " + records + "_changed AFTER UPDATE ON " + records +
                    " FOR EACH ROW WHEN (NOT NEW.deleted) EXECUTE FUNCTION " + records +
                    "_history()");
    for (int no = 1; no <= fields.size(); ++no) {
        if (!fields[no - 1].is_large())
            continue;
        large_into_bin += QByteArray(large_into_bin.isEmpty() ? "" : " UNION ALL") + " SELECT b, " +
                          number_of(no) + ", v FROM " + PgLayout::large_table(alias, no) +
                          " WHERE id = OLD.id";
        const QByteArray large = PgLayout::large_table(alias, no);
        // The conditions spare the function where nothing is to be recorded: an add's values,
        // a value stored again unchanged, a purge's cascade.
        const QByteArray call = " FOR EACH ROW WHEN (%1) EXECUTE FUNCTION " + records +
                                "_large_history(" + number_of(no) + ")";
        for (const auto& [suffix, event, condition] :
             {std::tuple{"_history", "INSERT",
                         "current_setting('korvane.added', true) IS DISTINCT FROM"
                         " NEW.id::text"},
              std::tuple{"_changed", "UPDATE", "OLD.v IS DISTINCT FROM NEW.v"},
              std::tuple{"_removed", "DELETE",
                         "current_setting('korvane.binned', true) IS DISTINCT FROM"
                         " OLD.id::text"}})
            triggers.append("CREATE OR REPLACE TRIGGER " + large + suffix + " AFTER " + event +
                            " ON " + large + QByteArray(call).replace("%1", condition));
    }
    // Only marked records go into the bin: a purge removes those, a replacement of the whole
    // register removes every record (and says so).
    statements.prepend(
        "CREATE OR REPLACE FUNCTION " + records +
        "_bin() RETURNS trigger LANGUAGE plpgsql AS $$\n"
        "DECLARE b bigint; at text := " +
        now_sql() +
        ";\nBEGIN\n"
        "  IF " +
        action +
        " = 'replace' THEN RETURN OLD; END IF;\n"
        "  INSERT INTO " +
        bin_table(alias) +
        "(record_id, pos, deleted_at, computer, usr, role, number, title, row) VALUES (OLD.id,"
        " OLD.pos, at, " +
        actor_sql() + ", " + short_of(fields, "OLD", reg::NUMBER) + ", " +
        short_of(fields, "OLD", reg::TITLE) + ", jsonb_build_object(" + row +
        ")) RETURNING bin_id INTO b;\n" +
        (large_into_bin.isEmpty() ? QByteArray()
                                  : "  INSERT INTO " + bin_large_table(alias) + "(bin_id, no, v)" +
                                        large_into_bin + ";\n") +
        "  INSERT INTO " + history +
        "(at, computer, usr, role, kind, record_id, number, title, bin_id) VALUES (at, " +
        actor_sql() + ", 3, OLD.id, " + short_of(fields, "OLD", reg::NUMBER) + ", " +
        short_of(fields, "OLD", reg::TITLE) +
        ", b);\n"
        // Its large values go with it (the cascade): no change of their own.
        "  PERFORM set_config('korvane.binned', OLD.id::text, true);\n"
        "  RETURN OLD;\nEND $$");
    triggers.append("CREATE OR REPLACE TRIGGER " + records + "_bin BEFORE DELETE ON " + records +
                    " FOR EACH ROW WHEN (OLD.deleted) EXECUTE FUNCTION " + records + "_bin()");
    // A large value's change joins the entry its transaction wrote for the record (its add or
    // the change of its short fields), or makes one. A value removed with its record (the
    // cascade of a purge) is no change of its own.
    const QByteArray digest_old = "'os', coalesce(octet_length(OLD.v), 0), 'od',"
                                  " coalesce(encode(sha256(OLD.v), 'hex'), '')";
    const QByteArray digest_new = "'ns', coalesce(octet_length(NEW.v), 0), 'nd',"
                                  " coalesce(encode(sha256(NEW.v), 'hex'), '')";
    statements.prepend(
        "CREATE OR REPLACE FUNCTION " + records +
        "_large_history() RETURNS trigger LANGUAGE plpgsql AS $$\n"
        "DECLARE no integer := TG_ARGV[0]::integer; rid bigint; change jsonb;\nBEGIN\n"
        "  IF " +
        action +
        " IN ('restore', 'replace') THEN RETURN NULL; END IF;\n"
        "  IF TG_OP = 'DELETE' THEN\n"
        "    IF current_setting('korvane.binned', true) = OLD.id::text THEN RETURN NULL; END IF;\n"
        "    IF NOT EXISTS (SELECT 1 FROM " +
        records +
        " WHERE id = OLD.id) THEN RETURN NULL; END IF;\n"
        "    rid := OLD.id; change := jsonb_build_object('f', no, " +
        digest_old +
        ", 'ns', 0, 'nd', '');\n"
        "  ELSIF TG_OP = 'INSERT' AND current_setting('korvane.added', true) = NEW.id::text"
        " THEN\n"
        "    RETURN NULL;\n"
        "  ELSIF TG_OP = 'INSERT' THEN\n"
        "    rid := NEW.id; change := jsonb_build_object('f', no, 'os', 0, 'od', '', " +
        digest_new +
        ");\n"
        "  ELSE\n"
        "    IF OLD.v IS NOT DISTINCT FROM NEW.v THEN RETURN NULL; END IF;\n"
        "    rid := NEW.id; change := jsonb_build_object('f', no, " +
        digest_old + ", " + digest_new +
        ");\n"
        "  END IF;\n"
        "  UPDATE " +
        history +
        " SET changes = coalesce(changes, '[]') || change WHERE id = (SELECT"
        " max(id) FROM " +
        history +
        " WHERE record_id = rid AND tx = txid_current());\n"
        "  IF NOT FOUND THEN\n"
        "    INSERT INTO " +
        history +
        "(at, computer, usr, role, kind, record_id, number, title,"
        " changes) SELECT " +
        now_sql() + ", " + actor_sql() + ", CASE WHEN " + action +
        " = 'putback' THEN 7 ELSE 2 END, r.id, " + short_of(fields, "r", reg::NUMBER) + ", " +
        short_of(fields, "r", reg::TITLE) + ", jsonb_build_array(change) FROM " + records +
        " r WHERE r.id = rid;\n  END IF;\n  RETURN NULL;\nEND $$");
    for (const QByteArray& sql : statements + triggers)
        if (const auto made = connection.exec(sql); !made.ok())
            return made;
    return Outcome();
}

Outcome PgHistory::add(PgConnection& connection, const QString& alias, const FieldList& fields) {
    if (const Outcome made = create_tables(connection, alias); !made.ok())
        return made;
    return create_triggers(connection, alias, fields);
}

PgHistory::Present PgHistory::present(PgConnection& connection, const QString& alias) {
    Present present;
    const auto found = connection.exec("SELECT to_regclass($1) IS NOT NULL",
                                       {QString::fromLatin1(bin_large_table(alias))});
    if (!found.ok()) {
        present.fail(found.problem());
        return present;
    }
    present.yes = found.rows.count() == 1 && found.rows.boolean(0, 0);
    return present;
}

} // namespace korvane
