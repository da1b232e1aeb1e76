#include "RegisterModel.h"

#include "core/engine/RecordDatabase.h"
#include "core/engine/sqlite/SqlValues.h"
#include "core/stores/Stores.h"
#include "support/RegisterBuilder.h"

#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace korvane::test {

namespace {

QByteArray noise(QRandomGenerator& random, int size) {
    QByteArray bytes(size, 0);
    for (char& c : bytes)
        c = char(random.bounded(256));
    return bytes;
}

// Keeps a mismatch message to one short line: bytes appear as length and hash, which tells apart
// contents of equal length, and text is cut to 40 characters.
QString describe(const QVariant& value) {
    if (value.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = value.toByteArray();
        return QStringLiteral("%1 bytes %2").arg(bytes.size()).arg(qHash(bytes));
    }
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().toString(Qt::ISODate);
    return QLatin1Char('"') + value.toString().left(40) + QLatin1Char('"');
}

} // namespace

QString ModelRecord::token() const {
    return values.value(reg::NUMBER - 1).toString();
}

FieldList older_register_layout() {
    return register_layout().mid(0, OLDER_FIELD_COUNT);
}

// In layout order; the crash writer passes these names to copy_records_to when it takes a register
// back to the older layout.
QStringList older_field_names() {
    QStringList names;
    for (const FieldDefinition& field : older_register_layout())
        names.append(field.name);
    return names;
}

QList<QVariant> document_values(const QString& token, qint64 stamp) {
    // The seed depends on token and stamp alone, so the writer and the checker get the same bytes
    // without passing them on. The order of the draws below is part of this: body length, body
    // bytes, then length and bytes of each scan. Moving one changes everything drawn after it.
    QRandomGenerator random(quint32(stamp * 2654435761u) ^ quint32(qHash(token)));
    const QDateTime base(QDate(2001, 1, 1), QTime(8, 0));
    const QString s = QString::number(stamp);
    // One entry per field, in layout order. Stamp 1 gives 2001-01-01 09:00:07 for the first date,
    // as 3607 seconds are added to 08:00. The empty arrays hold the places of the body and the
    // scans, which are filled by index below.
    QList<QVariant> values = {
        QStringLiteral("关于第%1号事项的通知").arg(s),
        token,
        QStringLiteral("各区政府%1").arg(s),
        QStringLiteral("通知"),
        QStringLiteral("市政府办公室"),
        base.addSecs(stamp * 3607),
        QStringLiteral("档案室"),
        QStringLiteral("市委 %1").arg(s),
        QByteArray(),
        QByteArray(),
        QStringLiteral("备忘%1\r\n").arg(s),
        QStringLiteral("收%1").arg(s),
        base.addDays(stamp % 5000),
        QStringLiteral("归%1").arg(s),
        QStringLiteral("其他%1").arg(s),
        base.addDays(stamp % 700 + 3),
        QByteArray(),
        QByteArray(),
        QByteArray(),
        QByteArray(),
    };
    values[reg::BODY - 1] =
        QStringLiteral("正文%1：").arg(s).toUtf8() + noise(random, 500 + int(random.bounded(6000)));
    // Stamp 14 gives 2 scans and stamp 12 none; the slots after the last scan stay empty arrays.
    const int scans = int(stamp % 6);
    for (int slot = 1; slot <= scans; ++slot)
        values[reg::scan_field(slot) - 1] = noise(random, 1000 + int(random.bounded(12000)));
    return values;
}

// Works on its own copy of the list. It fills with the same empty_value() that read_register()
// uses for fields a database lacks, so an older register compares equal to a stripped model.
QList<QVariant> stripped(QList<QVariant> values) {
    const FieldList layout = register_layout();
    for (int no = OLDER_FIELD_COUNT + 1; no <= layout.size(); ++no)
        values[no - 1] = empty_value(layout[no - 1].type);
    return values;
}

void strip_all(RegisterModel& model) {
    for (ModelRecord& record : model)
        record.values = stripped(record.values);
}

// The day stays between 1 and 28, whatever positive k is: entry 30 is dated day 3.
QString memo_entry(const QString& token, int k) {
    return QStringLiteral("第%1条 %2   2024年01月%3日\r\n").arg(k).arg(token).arg(1 + k % 28);
}

// Walks from the first record to the end and leaves the database there. Records marked deleted are
// kept with their mark if the walk meets them, so the model shows marks as well as values.
RegisterModel read_register(RecordDatabase& db) {
    const FieldList layout = register_layout();
    const int present = db.field_count();
    RegisterModel model;
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        ModelRecord record;
        record.deleted = db.is_deleted();
        for (int no = 1; no <= layout.size(); ++no) {
            const int32_t type = layout[no - 1].type;
            // Tested before the type, so a field the database does not have is never read.
            if (no > present)
                record.values.append(empty_value(type));
            else if (type == FIELD_DATETIME)
                record.values.append(db.read_date(no));
            else if (type == FIELD_BYTES)
                record.values.append(db.read_bytes(no));
            else
                record.values.append(db.read_text(no));
        }
        model.append(record);
    }
    return model;
}

// Records are compared by position, so the same records in another order count as a difference.
// The sizes are checked first, which keeps the index into actual within range; that message lists
// the tokens on both sides, with a * after deleted ones.
QString model_difference(const RegisterModel& expected, const RegisterModel& actual) {
    auto tokens = [](const RegisterModel& model) {
        QStringList list;
        for (const ModelRecord& record : model)
            list.append(record.token() + (record.deleted ? QStringLiteral("*") : QString()));
        return list.join(QLatin1Char(' '));
    };
    if (expected.size() != actual.size())
        return QStringLiteral("%1 records instead of %2: [%3] instead of [%4]")
            .arg(actual.size())
            .arg(expected.size())
            .arg(tokens(actual), tokens(expected));
    for (int i = 0; i < expected.size(); ++i) {
        if (expected[i].deleted != actual[i].deleted)
            return QStringLiteral("record %1 (%2): deletion mark %3")
                .arg(i + 1)
                .arg(expected[i].token())
                .arg(actual[i].deleted);
        for (int f = 0; f < expected[i].values.size(); ++f) {
            const QVariant& want = expected[i].values[f];
            // value() gives an invalid QVariant past the end of a shorter list, where operator[]
            // would not be allowed.
            const QVariant& got = actual[i].values.value(f);
            if (want != got)
                return QStringLiteral("record %1 (%2) field %3: %4 instead of %5")
                    .arg(i + 1)
                    .arg(expected[i].token())
                    .arg(f + 1)
                    .arg(describe(got), describe(want));
        }
    }
    return {};
}

bool write_register(const QString& file, const FieldList& layout, const RegisterModel& model) {
    RegisterBuilder builder(layout);
    for (const ModelRecord& record : model)
        builder.add(record.values, record.deleted);
    return builder.write(file);
}

// The result starts as "cannot open" and is cleared once the file opens. The rows of the check are
// joined without a separator, and an error that stops the stepping is added after them, so a plain
// "ok" means that the check ran to its end and found nothing.
QString integrity_of(const QString& path) {
    sqlite3* db = nullptr;
    QString result = QStringLiteral("cannot open");
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        result.clear();
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
            result = QString::fromUtf8(sqlite3_errmsg(db));
        } else {
            int rc;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
                result +=
                    QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
            if (rc != SQLITE_DONE)
                result += QString::fromUtf8(sqlite3_errmsg(db));
        }
        sqlite3_finalize(stmt);
    }
    // Also runs after a failed open, which can leave a handle that has to be released.
    sqlite3_close(db);
    return result;
}

} // namespace korvane::test
