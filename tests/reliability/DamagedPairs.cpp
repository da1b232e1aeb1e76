#include "DamagedPairs.h"

#include "RegisterModel.h"

#include "core/engine/sqlite/SqlPair.h"
#include "core/stores/Stores.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <sqlite3.h>

namespace korvane::test {

namespace {

QByteArray read_all(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// An empty array counts as written, since 0 bytes equal its size; the "empty" damage thus leaves a
// file of length zero, not a missing one.
bool write_all(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

// SQLite keeps the page size big-endian in header bytes 16 and 17: 0x10 0x00 gives 4096. 65536
// does not fit into two bytes and is stored as 1. Content shorter than the 100-byte header, such
// as the empty result of a failed read_all, falls back to 4096.
int page_size_of(const QByteArray& bytes) {
    if (bytes.size() < 100)
        return 4096;
    const int raw = (quint8(bytes[16]) << 8) | quint8(bytes[17]);
    return raw == 1 ? 65536 : raw;
}

// The page number of the first page of a table, 0 when it cannot be read.
int root_page(const QString& path, const char* table) {
    sqlite3* db = nullptr;
    sqlite3_stmt* statement = nullptr;
    int page = 0;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?", -1, &statement,
                           nullptr) == SQLITE_OK) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying, so the name must outlive
        // the statement; a temporary in the caller's argument does, as it lives until the call
        // returns.
        sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
        if (sqlite3_step(statement) == SQLITE_ROW)
            page = sqlite3_column_int(statement, 0);
    }
    // Both calls accept null, and a failed open can still leave a handle to release, so they run
    // on every path.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return page;
}

bool set_user_version(const QString& path, int version) {
    sqlite3* db = nullptr;
    const QByteArray sql = "PRAGMA user_version = " + QByteArray::number(version);
    const bool done = sqlite3_open_v2(QFile::encodeName(path).constData(), &db,
                                      SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, sql.constData(), nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return done;
}

// The number serves as token suffix and as stamp: prefix "D" and count 3 give D1, D2 and D3 with
// stamps 1 to 3, none marked deleted.
RegisterModel documents(const QString& prefix, int count) {
    RegisterModel model;
    for (int i = 1; i <= count; ++i)
        model.append({document_values(prefix + QString::number(i), i), false});
    return model;
}

} // namespace

QStringList damage_names() {
    QStringList names;
    for (const char* file : {"zfq", "edt"}) {
        for (const char* damage : {"empty", "cut at 100 bytes", "cut at a page boundary",
                                   "cut at half", "random bytes", "newer format"})
            names.append(QStringLiteral("%1 %2").arg(QLatin1String(file), QLatin1String(damage)));
    }
    // A zeroed page in the middle of the main file, and zeroed pages that opening does not
    // read: the first page of the records and of the bodies.
    names.append(QStringLiteral("zfq zeroed page"));
    names.append(QStringLiteral("zfq zeroed records page"));
    names.append(QStringLiteral("edt zeroed body page"));
    names.append(QStringLiteral("edt of another register"));
    names.append(QStringLiteral("zfq alone"));
    return names;
}

bool write_damaged_register(const QString& folder, const QString& damage, int records) {
    const QDir dir(folder);
    if (!write_register(dir.filePath(QStringLiteral("xdgj.zfq")), register_layout(),
                        documents(QStringLiteral("D"), records)))
        return false;
    if (damage == QLatin1String("none"))
        return true;
    if (damage == QLatin1String("zfq alone"))
        return QFile::remove(dir.filePath(QStringLiteral("xdgj.edt")));
    if (damage == QLatin1String("edt of another register")) {
        const QString other = dir.filePath(QStringLiteral("other.zfq"));
        const bool made =
            write_register(other, register_layout(), documents(QStringLiteral("O"), records));
        const QString edt = dir.filePath(QStringLiteral("xdgj.edt"));
        // QFile::rename does not overwrite, so the pair's own edt has to go first.
        const bool replaced = made && QFile::remove(edt) &&
                              QFile::rename(dir.filePath(QStringLiteral("other.edt")), edt);
        QFile::remove(other);
        QFile::remove(dir.filePath(QStringLiteral("other.edt")));
        return replaced;
    }

    // The name splits at its first space: "zfq cut at half" gives the file xdgj.zfq and the damage
    // "cut at half".
    const QString path = dir.filePath(QStringLiteral("xdgj.") + damage.section(' ', 0, 0));
    const QString what = damage.section(' ', 1);
    QByteArray bytes = read_all(path);
    const int page = page_size_of(bytes);
    const int pages = int(bytes.size() / page);
    // Returns before the write at the end, which would put back the bytes read before the version
    // changed.
    if (what == QLatin1String("newer format"))
        return set_user_version(path, 2);
    int zeroed = 0;
    // Page 1 holds the file header, so 2 is the lowest choice. A file of 10 pages loses page 5,
    // which is bytes 16384 to 20479 at a page size of 4096.
    if (what == QLatin1String("zeroed page"))
        zeroed = qMax(2, pages / 2);
    else if (what == QLatin1String("zeroed records page"))
        zeroed = root_page(path, "records");
    else if (what == QLatin1String("zeroed body page"))
        zeroed = root_page(path, large_table(reg::BODY).constData());
    // The extra 123 bytes make the half cut fall inside a page: 40960 bytes become 20603. A root
    // page of 0, or one past the end of the file, matches no branch and ends in the final false.
    if (what == QLatin1String("empty"))
        bytes.clear();
    else if (what == QLatin1String("cut at 100 bytes"))
        bytes.truncate(100);
    else if (what == QLatin1String("cut at a page boundary"))
        bytes.truncate(qMax(1, pages / 2) * page);
    else if (what == QLatin1String("cut at half"))
        bytes.truncate(bytes.size() / 2 + 123);
    else if (zeroed > 1 && zeroed <= pages)
        bytes.replace((zeroed - 1) * page, page, QByteArray(page, 0));
    else if (what == QLatin1String("random bytes")) {
        // The fixed seed gives the same bytes on each run, and the file keeps its length.
        QRandomGenerator random(4711);
        for (char& c : bytes)
            c = char(random.bounded(256));
    } else {
        return false;
    }
    return write_all(path, bytes);
}

} // namespace korvane::test
