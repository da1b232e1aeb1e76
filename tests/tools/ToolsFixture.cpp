#include "ToolsFixture.h"

#include "core/platform/RecordDatabase.h"
#include "core/stores/Stores.h"
#include "gui/tools/ToolCommands.h"

#include <QAction>
#include <QFile>
#include <QTest>

namespace korvane::test {

void add_document(RecordDatabase& db, const Doc& doc) {
    QList<QVariant> values(reg::FIELD_COUNT);
    values[reg::TITLE - 1] = doc.title;
    values[reg::NUMBER - 1] = doc.number;
    values[reg::ADDRESSEE - 1] = QStringLiteral("各科室");
    values[reg::ISSUE_DATE - 1] = doc.issued;
    values[reg::BODY - 1] = doc.body;
    values[reg::MEMO - 1] = QStringLiteral("备忘 %1\r\n").arg(doc.number);
    values[reg::SCAN2 - 1] = QByteArray("scan-") + doc.number.toUtf8();
    QVERIFY(db.add_record(values));
}

void make_register(AppContext& ctx, const QList<Doc>& docs) {
    QVERIFY(ctx.db.create_database(QStringLiteral("xdgj.zfq"), register_layout()));
    QVERIFY(ctx.db.open_database(QStringLiteral("xdgj.zfq")));
    for (const Doc& doc : docs)
        add_document(ctx.db, doc);
}

void make_register_file(const QString& file, const QList<Doc>& docs) {
    RecordDatabase db;
    QVERIFY(db.create_database(file, register_layout()));
    QVERIFY(db.open_database(file));
    for (const Doc& doc : docs)
        add_document(db, doc);
    db.close_all_databases();
}

QByteArray file_bytes(const QString& path) {
    QFile file(path);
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
    QAction* action = main.menu_action(QString::fromLatin1(item));
    QVERIFY2(action, item);
    action->trigger();
}

QList<Doc> office_docs(const QString& prefix, int count, int body_size) {
    QList<Doc> docs;
    for (int i = 1; i <= count; ++i) {
        QByteArray body = QStringLiteral("%1正文%2").arg(prefix).arg(i).toUtf8();
        if (body_size > 0)
            body = body.repeated(body_size / body.size() + 1).left(body_size);
        docs.append({QStringLiteral("%1文件%2").arg(prefix).arg(i),
                     QStringLiteral("%1-%2").arg(prefix).arg(i), body,
                     QDateTime(QDate(2002, 1, i), QTime(0, 0))});
    }
    return docs;
}

QList<QList<QVariant>> all_values(RecordDatabase& db) {
    QList<QList<QVariant>> records;
    for (db.go_first(); !db.at_end(); db.skip_records()) {
        QList<QVariant> values;
        for (int field = 1; field <= db.field_count(); ++field)
            values.append(db.read_field(field));
        records.append(values);
    }
    return records;
}

} // namespace korvane::test
