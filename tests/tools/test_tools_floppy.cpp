#include "ToolsFixture.h"

#include "core/engine/RecordHistory.h"
#include "core/platform/IniFile.h"
#include "core/stores/Stores.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTest>

#include <algorithm>
#include <numeric>

#include <unistd.h>

using namespace korvane;
using namespace korvane::test;

namespace {

// The one text expected for all rows of the damaged import test, whatever the damage was.
const QString kImportFailed = QStringLiteral("导入失败请重试或者打开软件复制到软件所在目录");

// A value for the field of that kind, telling the field and the record apart.
QVariant value_for(const FieldDefinition& field, int record) {
    // Joins field name and record number, for example 文号·2 for the field 文号 in record 2, so text
    // taken from another field or record does not compare equal.
    const QString tag = QStringLiteral("%1·%2").arg(field.name).arg(record);
    switch (field.type) {
    case FIELD_DATETIME:
        // The record number serves as the month and must therefore stay within 1 to 12. The day is
        // the sum of the name's character codes modulo 28, plus 1: a sum of 57 gives day 2. That
        // keeps it within 1 to 28, which exists in every month, though two names may share a day.
        return QDateTime(QDate(2002, record,
                               std::accumulate(field.name.cbegin(), field.name.cend(), 0,
                                               [](int sum, QChar c) { return sum + c.unicode(); }) %
                                       28 +
                                   1),
                         QTime(0, 0));
    case FIELD_BYTES:
        return tag.toUtf8();
    case FIELD_MEMO:
        return tag + QStringLiteral("\r\n");
    default:
        return tag;
    }
}

QStringList entries(const QString& folder) {
    // Hidden files are listed so that leftovers show up, and the result is sorted by name so it
    // can be compared with a literal list. Folders are left out, and a folder that does not exist
    // gives an empty list.
    return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

} // namespace

// 导入软盘 and 软盘导入, with a folder standing for the floppy disk.
class TestFloppy : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    // QtTest calls this after every test function and data row, failed ones included, so a TestApp
    // never carries over into the next row.
    void cleanup() { app.reset(); }

    void export_then_import_gives_the_same_register();
    void export_replaces_the_pair_on_the_floppy();
    void import_brings_the_bin_and_the_history();
    void export_answered_no_writes_nothing();
    void failed_export_is_reported_data();
    void failed_export_is_reported();
    void import_of_an_older_layout_is_upgraded();
    void import_matches_fields_by_name_data();
    void import_matches_fields_by_name();
    void import_answered_no_changes_nothing();
    void damaged_import_leaves_the_register_data();
    void damaged_import_leaves_the_register();

private:
    // Without a name this is the folder itself. It reads app, so it works only between init and
    // cleanup.
    QString floppy(const QString& name = QString()) const {
        return name.isEmpty() ? app->path(QStringLiteral("floppy"))
                              : app->path(QStringLiteral("floppy/") + name);
    }
    // Writes the register of another office onto the floppy.
    void other_register_on_floppy(const QString& prefix, int count);

    // The main windows in the tests are built on its ctx and, being local to the test function,
    // are gone before cleanup drops it.
    std::unique_ptr<TestApp> app;
};

void TestFloppy::init() {
    app = std::make_unique<TestApp>();
    QVERIFY(QDir(app->ctx.folder()).mkdir(QStringLiteral("floppy")));
    // The commands find the floppy through this setting; rows that need a wrong drive overwrite it
    // later.
    QVERIFY(
        app->ctx.settings().write(QStringLiteral("软盘"), QStringLiteral("软盘.路径"), floppy()));
}

void TestFloppy::other_register_on_floppy(const QString& prefix, int count) {
    // Built under another base name, so an xdgj pair in the program folder is not touched.
    make_register_file(QStringLiteral("other.zfq"), office_docs(prefix, count));
    // QFile::rename does not overwrite, so the floppy must not hold an xdgj pair yet when this
    // runs.
    QVERIFY(QFile::rename(QStringLiteral("other.zfq"), floppy(QStringLiteral("xdgj.zfq"))));
    QVERIFY(QFile::rename(QStringLiteral("other.edt"), floppy(QStringLiteral("xdgj.edt"))));
}

// Takes the values, exports, adds a document, imports and expects the first values back. The added
// document matters: without it the register would hold the same values even if the import had
// replaced nothing.
void TestFloppy::export_then_import_gives_the_same_register() {
    make_register(app->ctx, office_docs(QStringLiteral("府"), 4));
    const auto before = all_values(app->ctx.db);
    // Reading all values has left the cursor at the end. Record 3 of 4 is neither the first nor
    // the last, so finding it again after the export shows that the position was kept.
    app->ctx.db.go_to_record(3);
    auto main = make_main_window(app->ctx);

    // Queued before the trigger, because the question comes up while the command runs.
    app->message_box.answers = {ANSWER_YES};
    trigger(*main, "ExportFloppyItem");
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown[0].text, QStringLiteral("软盘中若有资料将被覆盖,继续吗?"));
    QCOMPARE(app->message_box.shown[0].style, MB_YESNO);
    // Stricter than a check for emptiness: an empty title that is not null would fail.
    QVERIFY(app->message_box.shown[0].title.isNull());
    QCOMPARE(entries(floppy()), (QStringList{"xdgj.edt", "xdgj.zfq"}));
    QVERIFY(!QFile::exists(QStringLiteral("bf.zfq")) && !QFile::exists(QStringLiteral("bf.edt")));
    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(app->ctx.db.record_number(), 3);

    add_document(app->ctx.db, {QStringLiteral("导出后才加的"), QStringLiteral("新"), {}, {}});
    app->message_box.answers = {ANSWER_YES};
    trigger(*main, "ImportFloppyItem");
    // The list still holds the export's question, so the import has added two entries, its own
    // question and its result.
    QCOMPARE(app->message_box.shown.size(), 3);
    QCOMPARE(app->message_box.shown[1].text, QStringLiteral("当前资料将被覆盖,继续吗?"));
    QCOMPARE(app->message_box.shown[1].style, MB_YESNO);
    QCOMPARE(app->message_box.shown[2].text, QStringLiteral("导入成功"));
    QCOMPARE(app->message_box.shown[2].style, MB_OK_STYLE);
    QVERIFY(app->message_box.shown[2].title.isNull());

    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(all_values(app->ctx.db), before);
    // The pattern also matches names such as xdgj2.zfq, so a working file left behind by the
    // import fails the comparison.
    const QStringList left = QDir::current().entryList({QStringLiteral("xdgj*")}, QDir::Files);
    QCOMPARE(left, (QStringList{"xdgj.edt", "xdgj.zfq"}));
}

// The floppy carries the register's bin and history; the import brings them back with one
// entry more, the import itself.
void TestFloppy::import_brings_the_bin_and_the_history() {
    make_register(app->ctx, office_docs(QStringLiteral("府"), 3));
    RecordDatabase& db = app->ctx.db;
    RecordHistory history(db);
    QVERIFY(history.prepare().ok());
    db.go_to_record(2);
    QVERIFY(db.delete_and_purge(db.record_key()));
    const size_t entries = history.recent_history().entries.size();
    QCOMPARE(entries, size_t(1));
    auto main = make_main_window(app->ctx);
    app->message_box.answers = {ANSWER_YES};
    trigger(*main, "ExportFloppyItem");
    db.go_first();
    QVERIFY(db.delete_and_purge(db.record_key())); // after the export: not on the floppy
    app->message_box.answers = {ANSWER_YES};
    trigger(*main, "ImportFloppyItem");
    QCOMPARE(app->message_box.shown.back().text, QStringLiteral("导入成功"));
    RecordHistory imported(db);
    const HistoryListing listed = imported.recent_history();
    QCOMPARE(listed.entries.size(), entries + 1);
    QCOMPARE(listed.entries.front().kind, ChangeKind::Replaced);
    QCOMPARE(listed.entries.front().note, QStringLiteral("软盘导入"));
    QCOMPARE(listed.entries.back().kind, ChangeKind::Deleted);
    const BinListing bin = imported.bin_entries();
    QCOMPARE(bin.entries.size(), size_t(1));
    QVERIFY(imported.restore(bin.entries[0].bin_id).ok());
    QCOMPARE(db.record_count(), 3);
}

// The floppy starts with 2 documents of another office and must end with the 3 of the open
// register. A pair left alone would still count 2, and one appended to would count 5.
void TestFloppy::export_replaces_the_pair_on_the_floppy() {
    other_register_on_floppy(QStringLiteral("旧"), 2);
    make_register(app->ctx, office_docs(QStringLiteral("府"), 3));
    auto main = make_main_window(app->ctx);
    app->message_box.answers = {ANSWER_YES};
    trigger(*main, "ExportFloppyItem");
    QCOMPARE(app->message_box.shown.size(), 1);

    // A separate database object reads the floppy's pair, so ctx.db keeps its own register open.
    RecordDatabase on_floppy;
    QVERIFY(on_floppy.open_database(floppy(QStringLiteral("xdgj.zfq"))));
    QCOMPARE(on_floppy.record_count(), 3);
    on_floppy.go_to_record(2);
    QCOMPARE(on_floppy.read_text(reg::NUMBER), QStringLiteral("府-2"));
    QCOMPARE(on_floppy.read_bytes(reg::BODY), QStringLiteral("府正文2").toUtf8());
}

void TestFloppy::export_answered_no_writes_nothing() {
    make_register(app->ctx, office_docs(QStringLiteral("府"), 2));
    auto main = make_main_window(app->ctx);
    app->message_box.answers = {ANSWER_NO};
    trigger(*main, "ExportFloppyItem");
    QVERIFY(entries(floppy()).isEmpty());
    QVERIFY(!QFile::exists(QStringLiteral("bf.zfq")));
}

void TestFloppy::failed_export_is_reported_data() {
    QTest::addColumn<QString>("fault");
    QTest::newRow("no floppy folder") << QStringLiteral("missing");
    QTest::newRow("write-protected floppy") << QStringLiteral("read-only");
    QTest::newRow("second file cannot be written") << QStringLiteral("second file");
    QTest::newRow("floppy set to the program folder") << QStringLiteral("program folder");
}

// The rows break the export in different ways and share one outcome: a second box with the error,
// the earlier pair on the floppy unchanged byte for byte, and the register still open with its 3
// records. In the rows that point the setting elsewhere, the floppy folder must simply stay
// untouched.
void TestFloppy::failed_export_is_reported() {
    QFETCH(QString, fault);
    other_register_on_floppy(QStringLiteral("旧"), 2);
    // Kept as raw bytes, so even a rewrite with the same records would be noticed if it changed
    // the file.
    const QByteArray old_zfq = file_bytes(floppy(QStringLiteral("xdgj.zfq")));
    const QByteArray old_edt = file_bytes(floppy(QStringLiteral("xdgj.edt")));
    QStringList expected_entries = {"xdgj.edt", "xdgj.zfq"};
    if (fault == QLatin1String("missing")) {
        QVERIFY(app->ctx.settings().write(QStringLiteral("软盘"), QStringLiteral("软盘.路径"),
                                          app->path(QStringLiteral("no-disk"))));
    } else if (fault == QLatin1String("read-only")) {
        if (::geteuid() == 0)
            QSKIP("the superuser writes into read-only folders");
        // Without write permission no file can be created or renamed in the folder, while read and
        // execute still let it be listed.
        QVERIFY(QFile::setPermissions(floppy(), QFile::ReadOwner | QFile::ExeOwner));
    } else if (fault == QLatin1String("program folder")) {
        // The target is then the folder that holds the open register, so a copy under the same
        // name would land on its own source.
        QVERIFY(app->ctx.settings().write(QStringLiteral("软盘"), QStringLiteral("软盘.路径"),
                                          app->ctx.folder()));
    } else {
        // A folder where the companion file's copy would go stops the second copy.
        QVERIFY(QDir(floppy()).mkdir(QStringLiteral("xdgj.edt.tmp")));
    }

    make_register(app->ctx, office_docs(QStringLiteral("府"), 3));
    auto main = make_main_window(app->ctx);
    app->message_box.answers = {ANSWER_YES};
    trigger(*main, "ExportFloppyItem");
    // Comes before the first check, because a failing check returns at once and would leave a
    // folder whose files cannot be removed. In the other rows it does no more than set the owner's
    // usual rights.
    QFile::setPermissions(floppy(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QCOMPARE(app->message_box.shown.size(), 2);
    QCOMPARE(app->message_box.shown[1].style, MB_ICONERROR);
    QCOMPARE(app->message_box.shown[1].title, QStringLiteral("错误："));
    QVERIFY(!app->message_box.shown[1].text.isEmpty());
    // Folders are not listed, so the xdgj.edt.tmp folder made for the second-file row does not
    // count here.
    QCOMPARE(entries(floppy()), expected_entries);
    QCOMPARE(file_bytes(floppy(QStringLiteral("xdgj.zfq"))), old_zfq);
    QCOMPARE(file_bytes(floppy(QStringLiteral("xdgj.edt"))), old_edt);
    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(app->ctx.db.record_count(), 3);
    QVERIFY(QDir::current().entryList({QStringLiteral("*.tmp")}, QDir::Files).isEmpty());
}

void TestFloppy::import_of_an_older_layout_is_upgraded() {
    // The first 14 fields of the current layout stand for the older one. The import has to add the
    // rest, since the fields are compared with the full layout at the end.
    const FieldList older = register_layout().mid(0, 14);
    {
        RecordDatabase db;
        QVERIFY(db.create_database(QStringLiteral("old.zfq"), older));
        QVERIFY(db.open_database(QStringLiteral("old.zfq")));
        // Nine values for 14 fields: title, number, six nulls and the body as the ninth. The
        // second record gives only two, so short records go through the upgrade as well.
        QVERIFY(db.add_record({QStringLiteral("旧文件"),
                               QStringLiteral("旧-1"),
                               {},
                               {},
                               {},
                               {},
                               {},
                               {},
                               QByteArray("旧正文")}));
        QVERIFY(db.add_record({QStringLiteral("旧文件2"), QStringLiteral("旧-2")}));
        // Closed before the renames, so no open database refers to file names that are about to
        // vanish.
        db.close_all_databases();
    }
    QVERIFY(QFile::rename(QStringLiteral("old.zfq"), floppy(QStringLiteral("xdgj.zfq"))));
    QVERIFY(QFile::rename(QStringLiteral("old.edt"), floppy(QStringLiteral("xdgj.edt"))));
    make_register(app->ctx, office_docs(QStringLiteral("府"), 3));
    auto main = make_main_window(app->ctx);

    app->message_box.answers = {ANSWER_YES};
    trigger(*main, "ImportFloppyItem");
    QCOMPARE(app->message_box.shown.last().text, QStringLiteral("导入成功"));
    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(app->ctx.db.fields(), register_layout());
    QCOMPARE(app->ctx.db.record_count(), 2);
    app->ctx.db.go_first();
    QCOMPARE(app->ctx.db.read_text(reg::NUMBER), QStringLiteral("旧-1"));
    QCOMPARE(app->ctx.db.read_bytes(reg::BODY), QStringLiteral("旧正文").toUtf8());
    QVERIFY(!QFile::exists(QStringLiteral("xdgj2.zfq")));
}

void TestFloppy::import_matches_fields_by_name_data() {
    QTest::addColumn<FieldList>("layout");
    const FieldList present = register_layout();
    const FieldDefinition extra{QStringLiteral("密级"), FIELD_TEXT, 10};
    FieldList reversed = present;
    std::reverse(reversed.begin(), reversed.end());
    // Fields 10 to 20 come first, then 1 to 9, and the extra one goes in at index 4. Field 10
    // becomes 1, field 14 becomes 6 and field 1 becomes 13, so no known field keeps its number and
    // a copy by position would be caught.
    FieldList mixed = present.mid(9) + present.mid(0, 9);
    mixed.insert(4, extra);
    QTest::newRow("21 fields") << present + FieldList{extra};
    QTest::newRow("20 fields in another order") << reversed;
    QTest::newRow("21 fields in another order") << mixed;
}

// A register that the program opens (20 fields or more, in any order) is imported with
// every value in the field of its name; a field the program does not know is kept.
void TestFloppy::import_matches_fields_by_name() {
    QFETCH(FieldList, layout);
    {
        RecordDatabase db;
        QVERIFY(db.create_database(QStringLiteral("other.zfq"), layout));
        QVERIFY(db.open_database(QStringLiteral("other.zfq")));
        for (int record = 1; record <= 2; ++record) {
            QList<QVariant> values;
            // The values follow the order of this layout, so each field holds a value made from
            // its own name.
            for (const FieldDefinition& field : layout)
                values.append(value_for(field, record));
            QVERIFY(db.add_record(values));
        }
        db.close_all_databases();
    }
    QVERIFY(QFile::rename(QStringLiteral("other.zfq"), floppy(QStringLiteral("xdgj.zfq"))));
    QVERIFY(QFile::rename(QStringLiteral("other.edt"), floppy(QStringLiteral("xdgj.edt"))));
    make_register(app->ctx, office_docs(QStringLiteral("府"), 3));
    auto main = make_main_window(app->ctx);

    app->message_box.answers = {ANSWER_YES};
    trigger(*main, "ImportFloppyItem");
    QCOMPARE(app->message_box.shown.last().text, QStringLiteral("导入成功"));
    RecordDatabase& db = app->ctx.db;
    QCOMPARE(db.current_alias(), QStringLiteral("xdgj"));
    // Whatever order the floppy had, the known fields must come out first and in the program's
    // order. The field count checked next then leaves room for nothing but the extra field behind
    // them.
    QCOMPARE(db.fields().mid(0, reg::FIELD_COUNT), register_layout());
    QCOMPARE(db.field_count(), layout.size());
    QCOMPARE(db.record_count(), 2);
    for (int record = 1; record <= 2; ++record) {
        db.go_to_record(record);
        for (const FieldDefinition& field : layout) {
            // Looked up by name, as the number a field had on the floppy need not apply after the
            // import.
            const int field_no = db.field_number(field.name);
            QVERIFY2(field_no > 0, qPrintable(field.name));
            QCOMPARE(db.read_field(field_no), value_for(field, record));
        }
    }
    db.go_to_record(2);
    // Reads by the fixed field numbers, which the rest of the program relies on, and not by name
    // as above.
    QCOMPARE(db.read_text(reg::NUMBER), QStringLiteral("文号·2"));
    QCOMPARE(db.read_bytes(reg::SCAN2), QStringLiteral("影印2·2").toUtf8());
}

void TestFloppy::import_answered_no_changes_nothing() {
    other_register_on_floppy(QStringLiteral("外"), 2);
    make_register(app->ctx, office_docs(QStringLiteral("府"), 3));
    auto main = make_main_window(app->ctx);
    app->message_box.answers = {ANSWER_NO};
    trigger(*main, "ImportFloppyItem");
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    // The floppy holds 2 documents and the register 3, so the count tells which of them is open.
    QCOMPARE(app->ctx.db.record_count(), 3);
}

void TestFloppy::damaged_import_leaves_the_register_data() {
    QTest::addColumn<QString>("damage");
    // The row name is also the damage value that the test compares with literals, so both places
    // must change together. A name that matches no branch there ends up in the last one, which
    // builds a password store; the row "not a register" relies on that.
    for (const char* damage :
         {"no floppy folder", "random bytes", "main file missing", "companion file missing",
          "files of two registers", "main file truncated", "companion file truncated",
          "not a register", "register field of another kind", "register field missing"})
        QTest::newRow(damage) << QString::fromLatin1(damage);
}

// Damages the floppy first, then opens a register and records its values and bytes, so the damage
// cannot affect what the result is compared with.
void TestFloppy::damaged_import_leaves_the_register() {
    QFETCH(QString, damage);
    other_register_on_floppy(QStringLiteral("外"), 12);
    const QString zfq = floppy(QStringLiteral("xdgj.zfq"));
    const QString edt = floppy(QStringLiteral("xdgj.edt"));
    if (damage == QLatin1String("no floppy folder")) {
        QVERIFY(QDir(floppy()).removeRecursively());
    } else if (damage == QLatin1String("random bytes")) {
        QByteArray noise(8192, '\0');
        // The fixed seed gives the same noise on every run, so a failure can be repeated.
        QRandomGenerator generator(7);
        for (char& c : noise)
            c = char(generator.bounded(256));
        write_file(zfq, noise);
        write_file(edt, noise);
    } else if (damage == QLatin1String("main file missing")) {
        QVERIFY(QFile::remove(zfq));
    } else if (damage == QLatin1String("companion file missing")) {
        QVERIFY(QFile::remove(edt));
    } else if (damage == QLatin1String("files of two registers")) {
        // Has 12 documents like the pair it is mixed with, so a differing number of records does
        // not give the mixture away.
        make_register_file(QStringLiteral("third.zfq"), office_docs(QStringLiteral("三"), 12));
        QVERIFY(QFile::remove(edt));
        QVERIFY(QFile::rename(QStringLiteral("third.edt"), edt));
        QFile::remove(QStringLiteral("third.zfq"));
    } else if (damage.endsWith(QLatin1String("truncated"))) {
        const QString file = damage.startsWith(QLatin1String("main")) ? zfq : edt;
        const QByteArray bytes = file_bytes(file);
        // Keeps the first half, rounded down: 4097 bytes become 2048.
        write_file(file, bytes.left(bytes.size() / 2));
    } else {
        // Pairs of this program that are no register: 21 fields with the document number
        // held as a memo, 20 fields without the custody, and the password store.
        FieldList fields = password_layout();
        if (damage == QLatin1String("register field of another kind")) {
            fields = register_layout() + FieldList{{QStringLiteral("密级"), FIELD_TEXT, 10}};
            // Field numbers count from 1 and the list from 0, hence the minus one. The names all
            // fit here; only the kind of this field is wrong.
            fields[reg::NUMBER - 1].type = FIELD_MEMO;
        } else if (damage == QLatin1String("register field missing")) {
            fields = register_layout();
            // Still 20 fields, so counting them is not enough to refuse the pair; a name the
            // register needs is gone.
            fields[reg::CUSTODY - 1].name = QStringLiteral("保存");
        }
        RecordDatabase db;
        // No record is added, so the refusal has to come from the fields alone.
        QVERIFY(db.create_database(QStringLiteral("pw.zfq"), fields));
        db.close_all_databases();
        QVERIFY(QFile::remove(zfq) && QFile::remove(edt));
        QVERIFY(QFile::rename(QStringLiteral("pw.zfq"), zfq));
        QVERIFY(QFile::rename(QStringLiteral("pw.edt"), edt));
    }

    make_register(app->ctx, office_docs(QStringLiteral("府"), 3));
    const auto before = all_values(app->ctx.db);
    // The bytes are read with the register closed, here and again after the import, so both
    // readings are of a pair in the same state. It is then opened again because the command works
    // on the open register.
    app->ctx.db.close_all_databases();
    const QByteArray register_zfq = file_bytes(QStringLiteral("xdgj.zfq"));
    const QByteArray register_edt = file_bytes(QStringLiteral("xdgj.edt"));
    QVERIFY(app->ctx.db.open_database(QStringLiteral("xdgj.zfq")));
    app->ctx.db.go_to_record(2);
    auto main = make_main_window(app->ctx);

    app->message_box.answers = {ANSWER_YES};
    trigger(*main, "ImportFloppyItem");
    QCOMPARE(app->message_box.shown.size(), 2);
    QCOMPARE(app->message_box.shown[1].text, kImportFailed);
    QCOMPARE(app->message_box.shown[1].style, MB_OK_STYLE);
    QVERIFY(app->message_box.shown[1].title.isNull());

    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(all_values(app->ctx.db), before);
    const QStringList left = QDir::current().entryList({QStringLiteral("xdgj*")}, QDir::Files);
    QCOMPARE(left, (QStringList{"xdgj.edt", "xdgj.zfq"}));
    app->ctx.db.close_all_databases();
    QCOMPARE(file_bytes(QStringLiteral("xdgj.zfq")), register_zfq);
    QCOMPARE(file_bytes(QStringLiteral("xdgj.edt")), register_edt);
}

int run_floppy_tests(int argc, char** argv) {
    TestFloppy test;
    // Gives 0 when no test failed; main adds the result to those of the other groups.
    return QTest::qExec(&test, argc, argv);
}

#include "test_tools_floppy.moc"
