#pragma once

#include "gui/main_window/MainWindow.h"
#include "support/TestApp.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <memory>

namespace korvane::test {

// One document of a test register.
struct Doc {
    QString title;
    QString number;
    QByteArray body;
    QDateTime issued;
};

// Creates the register "xdgj.zfq" in the program folder with the given documents and leaves
// it open and current in ctx.db.
void make_register(AppContext& ctx, const QList<Doc>& docs);
// Writes a closed register pair under another base name (a register of another office).
void make_register_file(const QString& file, const QList<Doc>& docs);
// The register record of a document: its fields, a memo entry and a second scan.
QList<QVariant> document_record(const Doc& doc);
void add_document(RecordDatabase& db, const Doc& doc);
// count documents named after prefix, issued on successive days of January 2002; a body of
// body_size bytes when given, else a short one.
QList<Doc> office_docs(const QString& prefix, int count, int body_size = 0);
// Every value of every record of the current database, in record order.
QList<QList<QVariant>> all_values(RecordDatabase& db);

QByteArray file_bytes(const QString& path);
void write_file(const QString& path, const QByteArray& bytes);

// A shown main window at its design size with the tool commands installed.
std::unique_ptr<MainWindow> make_main_window(AppContext& ctx);
void trigger(MainWindow& main, const char* item);

} // namespace korvane::test
