// libFuzzer target: a register pair made of the input is opened and read through, as at
// start-up and in the listing. An input is the ".zfq" length as 4 bytes little-endian, the
// ".zfq" and then the ".edt"; the seeds are a healthy pair and the damaged pairs of the
// damaged-files test. Nothing may crash, hang or read out of bounds, whatever the files hold.

#include "core/engine/RecordDatabase.h"
#include "core/engine/sqlite/RecordFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>

using namespace korvane;

namespace {

void write_file(const QString& path, const uint8_t* data, size_t size) {
    QFile file(path);
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(reinterpret_cast<const char*>(data), qint64(size));
}

// Reads every field of every record: the scan every listing and search makes.
void read_through(RecordDatabase& db) {
    const int fields = db.field_count();
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        db.is_deleted();
        for (int no = 1; no <= fields; ++no)
            db.read_field(no);
    }
    db.go_to_record(db.record_count());
    db.read_text(1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static QTemporaryDir folder;
    if (size < 4 || !folder.isValid())
        return 0;
    size_t zfq_size =
        size_t(data[0]) | size_t(data[1]) << 8 | size_t(data[2]) << 16 | size_t(data[3]) << 24;
    zfq_size = zfq_size > size - 4 ? size - 4 : zfq_size;
    const QDir dir(folder.path());
    const QString zfq = dir.filePath(QStringLiteral("xdgj.zfq"));
    const QString edt = dir.filePath(QStringLiteral("xdgj.edt"));
    // A journal left by an earlier input would be played back into this one.
    for (const QString& name : dir.entryList(QDir::Files))
        QFile::remove(dir.filePath(name));
    write_file(zfq, data + 4, zfq_size);
    write_file(edt, data + 4 + zfq_size, size - 4 - zfq_size);

    if (auto file = RecordFile::open(zfq).file) {
        for (int record = 0; record <= file->record_count() + 1; ++record) {
            for (int no = 0; no <= file->fields().size() + 1; ++no)
                file->value(record, no);
        }
    }
    RecordDatabase db;
    if (db.open_database(zfq))
        read_through(db);
    return 0;
}
