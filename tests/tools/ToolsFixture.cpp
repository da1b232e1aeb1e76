#include "ToolsFixture.h"

#include "core/engine/RecordDatabase.h"
#include "core/stores/Stores.h"
#include "gui/tools/ToolCommands.h"
#include "support/MainWindowParts.h"
#include "support/RegisterBuilder.h"

#include <QAction>
#include <QFile>
#include <QTest>

namespace korvane::test {

// Memo and second scan are derived from the document number, so with distinct numbers a value that
// lands in the wrong record shows in a comparison.
QList<QVariant> document_record(const Doc& doc) {
    return register_record({{reg::TITLE, doc.title},
                            {reg::NUMBER, doc.number},
                            {reg::ADDRESSEE, QStringLiteral("各科室")},
                            {reg::ISSUE_DATE, doc.issued},
                            {reg::BODY, doc.body},
                            {reg::MEMO, QStringLiteral("备忘 %1\r\n").arg(doc.number)},
                            {reg::SCAN2, QByteArray("scan-") + doc.number.toUtf8()}});
}

void add_document(RecordDatabase& db, const Doc& doc) {
    QVERIFY(db.add_record(document_record(doc)));
}

namespace {

RegisterBuilder register_of(const QList<Doc>& docs) {
    RegisterBuilder builder;
    for (const Doc& doc : docs)
        builder.add(document_record(doc));
    return builder;
}

} // namespace

void make_register(AppContext& ctx, const QList<Doc>& docs) {
    QVERIFY(register_of(docs).open_in(ctx.db));
}

void make_register_file(const QString& file, const QList<Doc>& docs) {
    QVERIFY(register_of(docs).write(file));
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
    // A file that cannot be opened and an empty one both give an empty array.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void write_file(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

std::unique_ptr<MainWindow> make_main_window(AppContext& ctx) {
    auto main = std::make_unique<MainWindow>(ctx);
    install_tool_commands(*main, ctx);
    main->show();
    main->resize(794, 581);
    return main;
}

void trigger(MainWindow& main, const char* item) {
    QAction* action = menu_item(main, QString::fromLatin1(item));
    QVERIFY2(action, item);
    action->trigger();
}

QList<Doc> office_docs(const QString& prefix, int count, int body_size) {
    QList<Doc> docs;
    for (int i = 1; i <= count; ++i) {
        QByteArray body = QStringLiteral("%1正文%2").arg(prefix).arg(i).toUtf8();
        // One copy more than the whole quotient is always long enough to cut: 府正文1 is 10 bytes in
        // UTF-8, so a size of 25 gives 3 copies, 30 bytes, cut to 25. The cut counts bytes and may
        // split a character.
        if (body_size > 0)
            body = body.repeated(body_size / body.size() + 1).left(body_size);
        // The day of the month is i itself, so dates are valid only for counts up to 31.
        docs.append({QStringLiteral("%1文件%2").arg(prefix).arg(i),
                     QStringLiteral("%1-%2").arg(prefix).arg(i), body,
                     QDateTime(QDate(2002, 1, i), QTime(0, 0))});
    }
    return docs;
}

QList<QList<QVariant>> all_values(RecordDatabase& db) {
    QList<QList<QVariant>> records;
    // Leaves the cursor at the end; a caller that needs a certain record must go to it afterwards.
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        QList<QVariant> values;
        for (int field = 1; field <= db.field_count(); ++field)
            values.append(db.read_field(field));
        records.append(values);
    }
    return records;
}

} // namespace korvane::test
