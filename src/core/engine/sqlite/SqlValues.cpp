#include "core/engine/sqlite/SqlValues.h"

#include "core/platform/Values.h"

#include <QHash>

#include <sqlite3.h>

namespace korvane {

namespace {

bool is_large_kind(int32_t type) {
    return type == FIELD_BYTES || type == FIELD_MEMO;
}

int digits(const char* text, int count) {
    int value = 0;
    for (int i = 0; i < count; ++i) {
        if (text[i] < '0' || text[i] > '9')
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

QString text_of(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::QDateTime:
    case QMetaType::QDate:
        return value_text(value);
    default:
        return value.toString();
    }
}

QDateTime date_of(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value.toDateTime();
    case QMetaType::QDate:
        return value.toDate().startOfDay();
    case QMetaType::QString:
    case QMetaType::QByteArray:
        return date_from_text(text_of(value));
    default:
        return {};
    }
}

void convert_function(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const int32_t from = sqlite3_value_int(argv[1]);
    const FieldDefinition target{QString(), sqlite3_value_int(argv[2]), sqlite3_value_int(argv[3])};
    const auto* data = static_cast<const char*>(sqlite3_value_blob(argv[0]));
    const QByteArray raw(data, sqlite3_value_bytes(argv[0]));
    QVariant value;
    if (from == FIELD_DATETIME)
        value = decode_date(raw.constData(), int(raw.size()));
    else if (from == FIELD_BYTES)
        value = raw;
    else
        value = QString::fromUtf8(raw);
    const StoredValue stored = stored_value(target, value);
    if (stored.null)
        sqlite3_result_null(context);
    else if (is_large_kind(target.type))
        sqlite3_result_blob64(context, stored.bytes.constData(),
                              sqlite3_uint64(stored.bytes.size()), SQLITE_TRANSIENT);
    else
        sqlite3_result_text64(context, stored.bytes.constData(),
                              sqlite3_uint64(stored.bytes.size()), SQLITE_TRANSIENT, SQLITE_UTF8);
}

} // namespace

QByteArray encode_date(const QDateTime& value) {
    if (!value.isValid())
        return {};
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1();
}

QDateTime decode_date(const char* text, int size) {
    // Parsed by hand, and remembered: scans read this for every record, and both parsing
    // with QDateTime::fromString and placing a wall-clock time in the local time zone are
    // slow, while a register holds the same dates many times over.
    if (size == 19 && text[4] == '-' && text[7] == '-' && text[10] == 'T' && text[13] == ':' &&
        text[16] == ':') {
        const QDate date(digits(text, 4), digits(text + 5, 2), digits(text + 8, 2));
        const QTime time(digits(text + 11, 2), digits(text + 14, 2), digits(text + 17, 2));
        if (date.isValid() && time.isValid()) {
            static thread_local QHash<qint64, QDateTime> known;
            const qint64 key = date.toJulianDay() * 86400 + time.msecsSinceStartOfDay() / 1000;
            if (auto found = known.constFind(key); found != known.constEnd())
                return *found;
            if (known.size() >= 4096)
                known.clear();
            return *known.insert(key, QDateTime(date, time));
        }
    }
    return date_from_text(QString::fromUtf8(text, size));
}

StoredValue stored_value(const FieldDefinition& field, const QVariant& value) {
    StoredValue stored;
    switch (field.type) {
    case FIELD_DATETIME:
        stored.bytes = encode_date(date_of(value));
        break;
    case FIELD_BYTES:
        stored.bytes =
            value.typeId() == QMetaType::QByteArray ? value.toByteArray() : text_of(value).toUtf8();
        break;
    case FIELD_MEMO:
        stored.bytes =
            value.typeId() == QMetaType::QByteArray ? value.toByteArray() : text_of(value).toUtf8();
        break;
    default:
        stored.bytes = codepage_truncate(text_of(value), field.max_length).toUtf8();
        break;
    }
    stored.null = stored.bytes.isEmpty();
    return stored;
}

void bind_stored(SqlStatement& statement, int index, const FieldDefinition& field,
                 const StoredValue& value) {
    if (value.null)
        statement.bind_null(index);
    else if (field.is_large())
        statement.bind_blob(index, value.bytes);
    else
        statement.bind_text(index, value.bytes);
}

QVariant empty_value(int32_t type) {
    switch (type) {
    case FIELD_DATETIME:
        return QDateTime();
    case FIELD_BYTES:
        return QByteArray();
    default:
        return QString();
    }
}

QVariant column_value(const SqlStatement& statement, int column, int32_t type) {
    sqlite3_stmt* stmt = statement.handle();
    if (!stmt)
        return empty_value(type);
    if (type == FIELD_BYTES) {
        if (sqlite3_column_type(stmt, column) == SQLITE_NULL)
            return empty_value(type);
        return statement.column_bytes(column);
    }
    // Texts and dates: SQLite gives no text for NULL, which saves asking for the type.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
    if (!text)
        return empty_value(type);
    const int size = sqlite3_column_bytes(stmt, column);
    if (type == FIELD_DATETIME)
        return decode_date(text, size);
    return QString::fromUtf8(text, size);
}

bool register_sql_functions(sqlite3* db) {
    return sqlite3_create_function_v2(
               db, "korvane_convert", 4, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
               nullptr, convert_function, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace korvane
