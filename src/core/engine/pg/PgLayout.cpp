#include "core/engine/pg/PgLayout.h"

#include "core/engine/RecordBackend.h"
#include "core/engine/pg/PgConnection.h"
#include "core/engine/pg/PgHistoryLayout.h"
#include "core/platform/Register.h"

#include <QSet>

namespace korvane {

namespace {

// The key of the advisory lock under which one computer at a time lays out the tables.
constexpr qint64 kLayoutLock = 0x4b6f7276616e65; // "Korvane"

// Aliases are file base names chosen by the program ("xdgj", "daik"); only these characters
// ever reach a table name, so the name never needs quoting and can carry nothing else.
bool plain_alias(const QString& alias) {
    if (alias.isEmpty() || alias.size() > 40)
        return false;
    for (const QChar c : alias)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
              (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('_')))
            return false;
    return true;
}

QByteArray name_of(const QString& alias, const char* suffix) {
    return alias.toLatin1() + suffix;
}

// Tables of the connection's schemas that are not the system's.
PgConnection::Query user_tables(PgConnection& connection) {
    return connection.exec("SELECT table_name FROM information_schema.tables"
                           " WHERE table_schema NOT IN ('pg_catalog', 'information_schema')"
                           " AND table_schema = current_schema()");
}

Outcome add_scan_text(PgConnection& connection, const QString& alias);
// The server's function that cuts a body into its grams. Characters come from the text as the
// server decodes it; the pairs from two passes that cut the text into pieces of two
// characters, one pass a character later than the other, split at the \x01 put after each
// piece. A piece that holds a \x01 of its own falls apart into single characters and empty
// keys, neither of which is a pair asked for (a gram never holds a control character).
// lower() under the "C" collation folds A-Z and nothing else, byte by byte. Declared immutable:
// its answer depends on the body alone (the database's encoding is UTF-8 for good). Its cost
// says it is dear, so that the planner answers a question from the index rather than by
// cutting the bodies up.
constexpr const char* kBodyGramsFunction = R"sql(
CREATE FUNCTION korvane_body_grams(body bytea) RETURNS text[]
LANGUAGE plpgsql IMMUTABLE STRICT COST 10000 AS $grams$
DECLARE
    t text;
BEGIN
    BEGIN
        t := lower(convert_from(body, 'UTF8') COLLATE "C");
    EXCEPTION WHEN character_not_in_repertoire OR untranslatable_character THEN
        RETURN ARRAY[E'\x01\x01\x01'];
    END;
    RETURN string_to_array(t, NULL)
        || string_to_array(regexp_replace(t, '..', E'\\&\x01', 'g'), E'\x01')
        || string_to_array(regexp_replace(substr(t, 2), '..', E'\\&\x01', 'g'), E'\x01');
END
$grams$)sql";

bool indexed_field(const FieldDefinition& field) {
    return field.is_large() && field.name == QString::fromUtf8(kIndexedFieldName);
}

// The gram index of large field field_no, and the function it needs when the database has
// none yet (other registers of the database share it). Building it reads every body once.
Outcome index_bodies(PgConnection& connection, const QString& alias, int field_no) {
    const QByteArray table = PgLayout::large_table(alias, field_no);
    // What is there already stays as it is (the server would say so on every start).
    PgConnection::Query present =
        connection.exec("SELECT to_regprocedure('korvane_body_grams(bytea)') IS NOT NULL,"
                        " to_regclass($1) IS NOT NULL",
                        {QString::fromLatin1(table + "_grams")});
    if (!present.ok())
        return present;
    if (!present.rows.boolean(0, 0))
        if (const auto made = connection.exec(kBodyGramsFunction); !made.ok())
            return made;
    if (present.rows.boolean(0, 1))
        return Outcome();
    return connection.exec("CREATE INDEX " + table + "_grams ON " + table + " USING gin (" +
                           PgLayout::body_grams() + ")");
}

Outcome add_fields(PgConnection& connection, const QString& alias, const FieldList& layout,
                   int from) {
    if (from >= layout.size())
        return Outcome();
    for (int no = from + 1; no <= layout.size(); ++no) {
        const FieldDefinition& field = layout.at(no - 1);
        const QByteArray sql = field.is_large()
                                   ? "CREATE TABLE " + PgLayout::large_table(alias, no) +
                                         "(id bigint PRIMARY KEY REFERENCES " +
                                         PgLayout::records_table(alias) +
                                         "(id) ON DELETE CASCADE, v bytea)"
                                   : "ALTER TABLE " + PgLayout::records_table(alias) +
                                         " ADD COLUMN " + PgLayout::short_column(no) + " text";
        if (const auto made = connection.exec(sql); !made.ok())
            return made;
        if (indexed_field(field))
            if (const Outcome indexed = index_bodies(connection, alias, no); !indexed.ok())
                return indexed;
        const auto listed =
            connection.exec("INSERT INTO " + PgLayout::fields_table(alias) +
                                "(no, name, type, max_length) VALUES ($1, $2, $3, $4)",
                            {no, field.name, int(field.type), int(field.max_length)});
        if (!listed.ok())
            return listed;
    }
    // A scan field added now is watched as the others are.
    return add_scan_text(connection, alias);
}

// The change counter of a database, starting from 0 (layout 2 on).
Outcome add_change_counter(PgConnection& connection, const QString& alias) {
    const QByteArray table = PgLayout::changes_table(alias);
    for (const QByteArray& sql : {"CREATE TABLE " + table + "(n bigint NOT NULL)",
                                  "INSERT INTO " + table + "(n) VALUES (0)"})
        if (const auto made = connection.exec(sql); !made.ok())
            return made;
    return Outcome();
}

// The table of the text recognised in the scans, for a database with the register's scan
// fields, and the triggers that keep it true to the scans (layout 5 on). Made again as it is
// when a scan field is added, so every scan table is watched.
Outcome add_scan_text(PgConnection& connection, const QString& alias) {
    const ServerFields present = server_fields(connection, alias);
    if (!present.ok())
        return present;
    QList<int> slots;
    for (int slot = 1; slot <= 5; ++slot) {
        const int no = reg::scan_field(slot);
        if (no <= present.fields.size() && present.fields[no - 1].is_large())
            slots.append(slot);
    }
    if (slots.isEmpty())
        return Outcome();
    const QByteArray table = PgLayout::scan_text_table(alias);
    const QByteArray forget = table + "_forget";
    // What is there already stays as it is (the server would say so on every start).
    PgConnection::Query made =
        connection.exec("SELECT tgname FROM pg_trigger WHERE tgname LIKE $1 UNION ALL"
                        " SELECT $2::text WHERE to_regclass($2) IS NOT NULL",
                        {QString::fromLatin1(alias.toLatin1() + "\\_f%\\_scan\\_text%"),
                         QString::fromLatin1(table)});
    if (!made.ok())
        return made;
    QSet<QByteArray> present_names;
    for (int row = 0; row < made.rows.count(); ++row)
        present_names.insert(made.rows.bytes(row, 0));
    QList<QByteArray> statements;
    // The size and MD5 of the bytes that were read: the recognition stores its text only
    // while the scan still holds them, and the copies check them again.
    if (!present_names.contains(table))
        statements.append("CREATE TABLE " + table + "(id bigint NOT NULL REFERENCES " +
                          PgLayout::records_table(alias) +
                          "(id) ON DELETE CASCADE, slot integer NOT NULL, status integer NOT NULL,"
                          " text text NOT NULL DEFAULT '', note text NOT NULL DEFAULT '',"
                          " scan_size bigint NOT NULL, scan_md5 text NOT NULL DEFAULT '',"
                          // What the search reads: the text with A-Z folded, as a keyword is.
                          // Folding every text at every search costs far more than the search.
                          " folded text GENERATED ALWAYS AS (translate(text,"
                          " 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')) STORED,"
                          " PRIMARY KEY (id, slot))");
    statements.append(
        // The slot comes as the trigger's argument; a changed scan forgets the text of the
        // old record's slot and of the new one's.
        "CREATE OR REPLACE FUNCTION " + forget +
        "() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN"
        " IF TG_OP <> 'INSERT' THEN DELETE FROM " +
        table +
        " WHERE id = OLD.id AND slot = TG_ARGV[0]::integer; END IF;"
        " IF TG_OP <> 'DELETE' THEN DELETE FROM " +
        table +
        " WHERE id = NEW.id AND slot = TG_ARGV[0]::integer; END IF;"
        " RETURN NULL; END $$");
    for (const int slot : slots) {
        const QByteArray scans = PgLayout::large_table(alias, reg::scan_field(slot));
        const QByteArray trigger = scans + "_scan_text";
        const QByteArray argument = "('" + QByteArray::number(slot) + "')";
        if (!present_names.contains(trigger))
            statements.append("CREATE TRIGGER " + trigger + " AFTER INSERT OR DELETE ON " + scans +
                              " FOR EACH ROW EXECUTE FUNCTION " + forget + argument);
        // A change that stores the same bytes again (a modify of other fields) keeps the text.
        if (!present_names.contains(trigger + "_changed"))
            statements.append(
                "CREATE TRIGGER " + trigger + "_changed AFTER UPDATE ON " + scans +
                " FOR EACH ROW WHEN (OLD.v IS DISTINCT FROM NEW.v OR OLD.id <> NEW.id)"
                " EXECUTE FUNCTION " +
                forget + argument);
    }
    for (const QByteArray& sql : statements)
        if (const auto made = connection.exec(sql); !made.ok())
            return made;
    return Outcome();
}

// The gram index of the bodies a database already holds (layout 4 on). Other computers'
// writes wait for it, and their starts too, up to the lock timeout.
Outcome add_body_index(PgConnection& connection, const QString& alias) {
    const ServerFields present = server_fields(connection, alias);
    if (!present.ok())
        return present;
    for (int no = 1; no <= present.fields.size(); ++no)
        if (indexed_field(present.fields.at(no - 1)))
            if (const Outcome indexed = index_bodies(connection, alias, no); !indexed.ok())
                return indexed;
    return Outcome();
}

// Brings a database laid out by an older copy of the program up to this format.
Outcome upgrade_database(PgConnection& connection, const QString& alias, int format_version) {
    if (format_version < 2)
        if (const Outcome counted = add_change_counter(connection, alias); !counted.ok())
            return counted;
    return connection.exec("UPDATE korvane_databases SET format_version = $1 WHERE alias = $2",
                           {PgLayout::kFormatVersion, alias});
}

// The steps taken since format 2, by number, in korvane_databases.layout_step (NULL: none,
// the format version's own). They add tables that an older copy of the program may ignore, so
// format_version, which an older copy checks and refuses when it is greater than its own,
// stays as it was; only a change that an older copy could not live with raises it.
Outcome add_layout_steps_column(PgConnection& connection) {
    const auto there = connection.exec(
        "SELECT 1 FROM information_schema.columns WHERE table_name = 'korvane_databases'"
        " AND column_name = 'layout_step' AND table_schema = current_schema()");
    if (!there.ok() || there.rows.count() > 0)
        return there;
    return connection.exec("ALTER TABLE korvane_databases ADD COLUMN layout_step integer");
}

Outcome took_layout_step(PgConnection& connection, const QString& alias, int step) {
    return connection.exec("UPDATE korvane_databases SET layout_step = $1 WHERE alias = $2",
                           {step, alias});
}

// The steps after `from`, each of which an older copy of the program lives with: 3, the
// register's recycle bin and history of changes with the triggers that fill them (only the
// register keeps them); 4, the gram index of the bodies; 5, the text recognised in the scans.
// Each step's own work is made so that taking it again changes nothing (a new database has
// the index and the scan text from its fields already).
Outcome take_layout_steps(PgConnection& connection, const QString& alias, const FieldList& fields,
                          int from) {
    if (from < 3 && alias == reg::kAlias)
        if (const Outcome added = PgHistory::add(connection, alias, fields); !added.ok())
            return added;
    if (from < 4)
        if (const Outcome indexed = add_body_index(connection, alias); !indexed.ok())
            return indexed;
    if (from < 5)
        if (const Outcome read = add_scan_text(connection, alias); !read.ok())
            return read;
    return took_layout_step(connection, alias, PgLayout::kLayoutStep);
}

Outcome create_database(PgConnection& connection, const QString& alias, const FieldList& layout) {
    const QByteArray records = PgLayout::records_table(alias);
    // One statement per call: the server takes a single command with bound parameters.
    const QByteArray statements[] = {
        "CREATE TABLE " + PgLayout::fields_table(alias) +
            "(no integer PRIMARY KEY, name text NOT NULL, type integer NOT NULL,"
            " max_length integer NOT NULL)",
        // Positions come from a sequence, so computers adding at once never take the same
        // one; like a local register's, they may have gaps and only their order counts.
        "CREATE SEQUENCE " + records + "_pos",
        "CREATE TABLE " + records +
            "(id bigserial PRIMARY KEY,"
            " pos bigint NOT NULL UNIQUE DEFAULT nextval('" +
            records +
            "_pos'),"
            " deleted boolean NOT NULL DEFAULT false, version bigint NOT NULL DEFAULT 1)",
        "CREATE INDEX " + records + "_deleted ON " + records + "(pos) WHERE deleted"};
    for (const QByteArray& sql : statements)
        if (const auto made = connection.exec(sql); !made.ok())
            return made;
    if (const Outcome counted = add_change_counter(connection, alias); !counted.ok())
        return counted;
    if (const auto named =
            connection.exec("INSERT INTO korvane_databases(alias, format_version) VALUES ($1, $2)",
                            {alias, PgLayout::kFormatVersion});
        !named.ok())
        return named;
    return add_fields(connection, alias, layout, 0);
}

} // namespace

QByteArray PgLayout::fields_table(const QString& alias) {
    return name_of(alias, "_fields");
}

QByteArray PgLayout::records_table(const QString& alias) {
    return name_of(alias, "_records");
}

QByteArray PgLayout::changes_table(const QString& alias) {
    return name_of(alias, "_changes");
}

QByteArray PgLayout::large_table(const QString& alias, int field_no) {
    return name_of(alias, "_f") + QByteArray::number(field_no);
}

QByteArray PgLayout::scan_text_table(const QString& alias) {
    return name_of(alias, "_scan_text");
}

QByteArray PgLayout::short_column(int field_no) {
    return "f" + QByteArray::number(field_no);
}

QByteArray PgLayout::unsure_grams() {
    // Three characters: no gram of a text is that long.
    return "ARRAY[E'\\x01\\x01\\x01']";
}

QByteArray PgLayout::body_grams() {
    return "(korvane_body_grams(v) COLLATE \"C\")";
}

ServerFields server_fields(PgConnection& connection, const QString& alias) {
    ServerFields result;
    if (!plain_alias(alias)) {
        result.fail(QStringLiteral("登记簿服务器上不能用这个名称：%1").arg(alias));
        return result;
    }
    PgConnection::Query exists =
        connection.exec("SELECT 1 FROM information_schema.tables WHERE table_name = $1"
                        " AND table_schema = current_schema()",
                        {QString::fromLatin1(PgLayout::fields_table(alias))});
    if (!exists.ok() || exists.rows.count() == 0) {
        static_cast<Outcome&>(result) = exists;
        return result;
    }
    PgConnection::Query listed = connection.exec("SELECT name, type, max_length FROM " +
                                                 PgLayout::fields_table(alias) + " ORDER BY no");
    if (!listed.ok()) {
        static_cast<Outcome&>(result) = listed;
        return result;
    }
    for (int row = 0; row < listed.rows.count(); ++row)
        result.fields.append({listed.rows.text(row, 0), int32_t(listed.rows.integer(row, 1)),
                              int32_t(listed.rows.integer(row, 2))});
    return result;
}

Outcome prepare_server_database(PgConnection& connection, const QString& alias,
                                const FieldList& layout) {
    if (!plain_alias(alias))
        return Outcome::failure(QStringLiteral("登记簿服务器上不能用这个名称：%1").arg(alias));
    return connection.write([&]() -> Outcome {
        // Two computers starting against a new server lay the tables out one after the other.
        if (const auto locked = connection.exec("SELECT pg_advisory_xact_lock($1)", {kLayoutLock});
            !locked.ok())
            return locked;
        PgConnection::Query tables = user_tables(connection);
        if (!tables.ok())
            return tables;
        bool ours = false;
        for (int row = 0; row < tables.rows.count(); ++row)
            ours = ours || tables.rows.text(row, 0) == QLatin1String("korvane_databases");
        if (!ours && tables.rows.count() > 0)
            return Outcome::failure(
                QStringLiteral("登记簿服务器上的数据库（%1）中已有别的数据表，不是本程序的登记簿。"
                               "请为登记簿另建一个空数据库。")
                    .arg(connection.where()));
        if (!ours) {
            if (const auto made =
                    connection.exec("CREATE TABLE korvane_databases(alias text PRIMARY KEY,"
                                    " format_version integer NOT NULL)");
                !made.ok())
                return made;
        }
        if (const Outcome column = add_layout_steps_column(connection); !column.ok())
            return column;
        PgConnection::Query known = connection.exec(
            "SELECT format_version, coalesce(layout_step, format_version) FROM korvane_databases"
            " WHERE alias = $1",
            {alias});
        if (!known.ok())
            return known;
        if (known.rows.count() == 0) {
            if (const Outcome made = create_database(connection, alias, layout); !made.ok())
                return made;
            return take_layout_steps(connection, alias, layout, 2);
        }
        const int format_version = int(known.rows.integer(0, 0));
        const int layout_step = int(known.rows.integer(0, 1));
        if (format_version > PgLayout::kFormatVersion)
            return Outcome::failure(
                QStringLiteral("登记簿服务器上的登记簿是本程序的较新版本建立的，请先升级本程序。"));
        if (format_version < PgLayout::kFormatVersion)
            if (const Outcome upgraded = upgrade_database(connection, alias, format_version);
                !upgraded.ok())
                return upgraded;
        const ServerFields present = server_fields(connection, alias);
        if (!present.ok())
            return present;
        if (const Outcome widened =
                add_fields(connection, alias, layout, int(present.fields.size()));
            !widened.ok())
            return widened;
        const FieldList fields = present.fields.size() < layout.size() ? layout : present.fields;
        if (layout_step < PgLayout::kLayoutStep)
            return take_layout_steps(connection, alias, fields, layout_step);
        // Triggers that list the fields follow a widened list.
        if (present.fields.size() < layout.size()) {
            const PgHistory::Present kept = PgHistory::present(connection, alias);
            if (!kept.ok())
                return kept;
            if (kept.yes)
                return PgHistory::create_triggers(connection, alias, fields);
        }
        return Outcome();
    });
}

} // namespace korvane
