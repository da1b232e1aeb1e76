#pragma once

#include "core/engine/RecordDatabase.h"
#include "core/platform/FieldDefinition.h"
#include "core/platform/Register.h"
#include "support/Folder.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QVariant>

namespace korvane::test {

// One register record: the given values at their field numbers, every other field empty.
QList<QVariant> register_record(const QMap<int, QVariant>& fields);

// Writes a record file pair (".zfq" and ".edt") through the program's own engine: a register
// by default, or a file of any other layout. The records are added in order; a record added
// as deleted is added and then deleted, as the program deletes one.
class RegisterBuilder {
public:
    explicit RegisterBuilder(FieldList layout = register_layout());

    // Values in field order; missing trailing fields stay empty.
    RegisterBuilder& add(const QList<QVariant>& values, bool deleted = false);
    RegisterBuilder& add_records(const QList<QList<QVariant>>& records);
    int size() const { return int(m_records.size()); }

    // Writes the pair and closes it again, as a fresh start finds it.
    [[nodiscard]] bool write(const QString& file = QStringLiteral("xdgj.zfq")) const;
    // Writes the pair and leaves it open and current in db.
    [[nodiscard]] bool open_in(RecordDatabase& db,
                               const QString& file = QStringLiteral("xdgj.zfq")) const;

private:
    struct Record {
        QList<QVariant> values;
        bool deleted = false;
    };
    FieldList m_layout;
    QList<Record> m_records;
};

// A fresh program folder, made the current directory, with a record engine working in it:
// what a test of the core needs in place of the windows' program context.
class ProgramFolder {
public:
    ProgramFolder() = default;
    ~ProgramFolder() { db.close_all_databases(); }
    ProgramFolder(const ProgramFolder&) = delete;
    ProgramFolder& operator=(const ProgramFolder&) = delete;

    QString path(const QString& name) const { return folder.dir.filePath(name); }

    Folder folder;
    RecordDatabase db;
};

} // namespace korvane::test
