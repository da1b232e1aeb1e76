#include "core/engine/sqlite/RecordFile.h"

#include "core/engine/sqlite/SqlPair.h"
#include "core/engine/sqlite/SqlValues.h"

#include <vector>

namespace korvane {

struct RecordFile::Impl {
    SqlConnection connection;
    FieldList fields;
    QString zfq_name, edt_name;
    int count = 0;
    SqlStatement row;
    std::vector<SqlStatement> large_reads;

    // The last row read: a grid asks for one row's fields one after another.
    int cached_record = 0;
    qint64 cached_id = -1;
    QList<QVariant> cached_values; // short fields; large ones are read when asked

    bool load(int record_no);
    QVariant read_large(int field_no);
};

bool RecordFile::Impl::load(int record_no) {
    if (record_no == cached_record)
        return cached_id >= 0;
    cached_record = record_no;
    cached_id = -1;
    cached_values.clear();
    row.bind_int(1, record_no - 1);
    if (row.next_row()) {
        cached_id = row.column_int(0);
        int column = 1;
        for (const FieldDefinition& field : fields)
            cached_values.append(field.is_large() ? QVariant()
                                                  : column_value(row, column++, field.type));
    }
    // No read stays open between calls, so the files are never held locked.
    row.reset();
    return cached_id >= 0;
}

QVariant RecordFile::Impl::read_large(int field_no) {
    const int32_t type = fields[field_no - 1].type;
    SqlStatement& read = large_reads[size_t(field_no - 1)];
    if (!read.ok() && !read.prepare(connection.handle(),
                                    "SELECT v FROM edt." + large_table(field_no) + " WHERE id = ?"))
        return empty_value(type);
    read.bind_int(1, cached_id);
    QVariant value = read.next_row() ? column_value(read, 0, type) : empty_value(type);
    read.reset();
    return value;
}

Outcome RecordFile::check_pages() const {
    for (const char* schema : {"main", "edt"}) {
        SqlStatement check(d->connection.handle(),
                           QByteArray("PRAGMA ") + schema + ".quick_check(1)");
        const bool read = check.ok() && check.next_row();
        const QString verdict = read ? check.column_text(0) : d->connection.error();
        if (verdict != QLatin1String("ok"))
            return Outcome::failure(QStringLiteral("文件“%1”已损坏：%2")
                                        .arg(QString::fromLatin1(schema) == QLatin1String("main")
                                                 ? d->zfq_name
                                                 : d->edt_name,
                                             verdict));
    }
    return {};
}

RecordFile::Opened RecordFile::open(const QString& file) {
    auto impl = std::make_unique<Impl>();
    const PairPaths paths = pair_paths(file);
    Opened result;
    impl->zfq_name = paths.zfq_name();
    impl->edt_name = paths.edt_name();
    const Outcome paired = open_pair(paths, true, impl->connection, impl->fields);
    bool opened = paired.ok();
    QString message = paired.problem();
    if (opened) {
        QByteArray sql = "SELECT id";
        for (int no = 1; no <= impl->fields.size(); ++no) {
            if (!impl->fields[no - 1].is_large())
                sql += ", " + short_column(no);
        }
        // A purge leaves gaps in the stored positions: the records are counted, and a record
        // number is a rank in the positions' order, as the register itself numbers them.
        SqlStatement count(impl->connection.handle(), "SELECT count(*) FROM main.records");
        opened = impl->row.prepare(impl->connection.handle(),
                                   sql + " FROM main.records ORDER BY pos LIMIT 1 OFFSET ?") &&
                 count.next_row();
        impl->count = opened ? int(count.column_int(0)) : 0;
        if (!opened)
            message = QStringLiteral("读取文件“%1”失败：%2")
                          .arg(paths.zfq_name(), impl->connection.error());
    }
    if (!opened) {
        result.fail(message);
        return result;
    }
    impl->large_reads.resize(size_t(impl->fields.size()));
    result.file.reset(new RecordFile(std::move(impl)));
    return result;
}

RecordFile::RecordFile(std::unique_ptr<Impl> impl)
    : d(std::move(impl)) {}

RecordFile::~RecordFile() = default;

int RecordFile::record_count() const {
    return d->count;
}

FieldList RecordFile::fields() const {
    return d->fields;
}

QVariant RecordFile::value(int record_no, int field_no) const {
    if (field_no < 1 || field_no > d->fields.size())
        return {};
    const FieldDefinition& field = d->fields[field_no - 1];
    if (record_no < 1 || record_no > d->count || !d->load(record_no))
        return empty_value(field.type);
    if (field.is_large())
        return d->read_large(field_no);
    return d->cached_values[field_no - 1];
}

} // namespace korvane
