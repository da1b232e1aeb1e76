/*
 * Checks the editor's box table against the register layout, and the outcome add_from_editor gives
 * for good input, missing input, unreadable dates and a failed write. The add cases start from
 * make_register, which leaves a one-document register open in db. They then build an EditorForm
 * with form_of and compare the returned AddOutcome member by member. The row that succeeds is also
 * read back from the register. Inputs and expected outcomes sit together in add_data, so the table
 * and the QFETCH list in add must change together.
 */
#include "core/editor/EditorBoxes.h"
#include "core/editor/EditorRecord.h"
#include "core/platform/RecordDatabase.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "support/Folder.h"
#include "support/RegisterBuilder.h"

#include <QSet>
#include <QTest>

using namespace korvane;

// The editor's rules without the editor: its table of boxes and what 确认添加 comes to.
class TestEditorRules : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void boxes_follow_the_register_layout();
    void add_data();
    void add();
    void failed_write_keeps_every_box();

private:
    // A register with one document in it, current in db.
    static void make_register(RecordDatabase& db);
};

void TestEditorRules::make_register(RecordDatabase& db) {
    QVERIFY(test::RegisterBuilder()
                .add(test::register_record({{reg::NUMBER, QStringLiteral("先-1")}}))
                .open_in(db));
}

namespace {

// Fills each box with its own name less the last three letters, so CustodyBox holds "Custody" and
// a stored value can be traced to its box. The captions are filled as well because the date
// warnings quote them. The four fields that the tests vary are overwritten last.
EditorForm form_of(const QString& number, const QString& title, const QString& issued,
                   const QString& received) {
    EditorForm form;
    for (const EditorBox& box : editor_boxes()) {
        form.texts.insert(box.field, QString::fromLatin1(box.box).chopped(3));
        form.captions.insert(box.field, QString::fromLatin1(box.caption));
    }
    form.texts[reg::NUMBER] = number;
    form.texts[reg::TITLE] = title;
    form.texts[reg::ISSUE_DATE] = issued;
    form.texts[reg::RECEIPT_DATE] = received;
    return form;
}

} // namespace

// Every short field the editor writes has one box, a text box takes what its field holds,
// and a date box stands for a date field.
void TestEditorRules::boxes_follow_the_register_layout() {
    const FieldList layout = register_layout();
    QSet<int> fields;
    QSet<QString> names;
    for (const EditorBox& box : editor_boxes()) {
        fields.insert(box.field);
        names.insert(QString::fromLatin1(box.box));
        // box.field counts from 1, while the layout list is indexed from 0.
        const FieldDefinition& field = layout[box.field - 1];
        QCOMPARE(field.type, box.kind == EditorBox::Date ? FIELD_DATETIME : FIELD_TEXT);
        if (box.kind == EditorBox::Text)
            QCOMPARE(box_byte_limit(box), field.max_length);
    }
    // Two boxes sharing a field or a name would collapse into one set entry, so with twelve boxes
    // a duplicate brings the count below 12.
    QCOMPARE(fields.size(), 12);
    QCOMPARE(names.size(), 12);
    QVERIFY(!fields.contains(reg::REMINDER)); // the memo window sets it
    QCOMPARE(box_byte_limit(editor_boxes()[0]), 40);
    QCOMPARE(box_byte_limit(editor_boxes()[1]), 70);
    QCOMPARE(box_byte_limit(editor_boxes()[5]), 80);

    // Both lists hold ten names but spare different boxes: an add keeps InOutDateBox and
    // CustodyBox, a search miss keeps InOutDateBox and ArchiveCodeBox.
    QCOMPARE(boxes_emptied_after_add().size(), 10);
    QVERIFY(!boxes_emptied_after_add().contains(QStringLiteral("InOutDateBox")));
    QVERIFY(!boxes_emptied_after_add().contains(QStringLiteral("CustodyBox")));
    QCOMPARE(boxes_emptied_after_search_miss().size(), 10);
    QVERIFY(!boxes_emptied_after_search_miss().contains(QStringLiteral("InOutDateBox")));
    QVERIFY(!boxes_emptied_after_search_miss().contains(QStringLiteral("ArchiveCodeBox")));
}

void TestEditorRules::add_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("issued");
    QTest::addColumn<QString>("received");
    QTest::addColumn<int>("notice");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("focus");
    QTest::addColumn<bool>("emptied"); // the boxes an add empties, and the attachments

    const QString missing = QStringLiteral("不能没有文号和文件名!");
    // The register already holds 先-1, so the hint counts the new document as number 2.
    QTest::newRow("stored") << "ZF-9"
                            << "通知"
                            << "20020304"
                            << "" << int(AddOutcome::NoNotice) << ""
                            << "已存入：文号 ZF-9（第 2 份）"
                            << "DocNumberBox" << true;
    // A missing number or title stores nothing, yet the boxes are emptied and the attachments
    // count as used, unlike the date warnings below.
    QTest::newRow("no number") << ""
                               << "通知"
                               << "20020304"
                               << "" << int(AddOutcome::Error) << missing << ""
                               << "DocNumberBox" << true;
    // The issue date is unreadable too, but the error is the one about number and title, so that
    // check takes precedence over the dates.
    QTest::newRow("no title") << "ZF-9"
                              << ""
                              << "bad"
                              << "" << int(AddOutcome::Error) << missing << ""
                              << "DocNumberBox" << true;
    // A date that can't be read keeps all boxes and attachments and sends the focus to the box at
    // fault, so the user corrects one entry.
    QTest::newRow("issue date unreadable")
        << "ZF-9"
        << "通知"
        << "2002-13"
        << "20020304" << int(AddOutcome::Warning)
        << "“IssueDateCaption”中的日期无法识别，请按20020101格式输入"
        << ""
        << "IssueDateBox" << false;
    // The empty issue date raises no warning: a date may be left out, but what is typed must be
    // readable.
    QTest::newRow("received date unreadable")
        << "ZF-9"
        << "通知"
        << ""
        << "明天" << int(AddOutcome::Warning)
        << "“InOutDateCaption”中的日期无法识别，请按20020101格式输入"
        << ""
        << "InOutDateBox" << false;
}

void TestEditorRules::add() {
    QFETCH(QString, number);
    QFETCH(QString, title);
    QFETCH(QString, issued);
    QFETCH(QString, received);
    QFETCH(int, notice);
    QFETCH(QString, message);
    QFETCH(QString, hint);
    QFETCH(QString, focus);
    QFETCH(bool, emptied);
    test::Folder folder;
    RecordDatabase db;
    make_register(db);

    const QByteArray body = QByteArrayLiteral("正文");
    // The first scan is empty and the second is filled, to show that a gap doesn't shift the later
    // scans. Array index 1 belongs to scan_field(2).
    const std::array<QByteArray, 5> scans = {QByteArray(), QByteArrayLiteral("scan2")};
    const AddOutcome outcome =
        add_from_editor(db, form_of(number, title, issued, received), body, scans);

    // NoNotice stands for success in the table, so the expected stored flag and record count
    // follow from it.
    const bool stored = notice == AddOutcome::NoNotice;
    QCOMPARE(outcome.stored, stored);
    QCOMPARE(int(outcome.notice), notice);
    QCOMPARE(outcome.message, message);
    QCOMPARE(outcome.hint, hint);
    QCOMPARE(outcome.focus_box, focus);
    QCOMPARE(outcome.boxes_to_empty, emptied ? boxes_emptied_after_add() : QStringList());
    QCOMPARE(outcome.attachments_used, emptied);
    QCOMPARE(db.record_count(), stored ? 2 : 1);
    if (!stored)
        return;
    db.go_to_record(2);
    QCOMPARE(db.read_text(reg::NUMBER), number);
    QCOMPARE(db.read_text(reg::TITLE), title);
    QCOMPARE(db.read_text(reg::CUSTODY), QStringLiteral("Custody"));
    QCOMPARE(db.read_date(reg::ISSUE_DATE), date_from_text(issued));
    // The row that gets this far leaves the received date blank, which must come back as a null
    // date.
    QVERIFY(db.read_date(reg::RECEIPT_DATE).isNull());
    QCOMPARE(db.read_bytes(reg::BODY), body);
    QCOMPARE(db.read_bytes(reg::scan_field(2)), scans[1]);
    QVERIFY(db.read_text(reg::MEMO).isEmpty());
}

// A write that fails says so with the engine's word and leaves the boxes and the waiting
// attachments, so the user can try again.
void TestEditorRules::failed_write_keeps_every_box() {
    test::Folder folder;
    RecordDatabase db;
    make_register(db);
    // With the register closed the add has nothing to write to, although number and title are both
    // filled in and pass the check.
    db.close_all_databases();

    const AddOutcome outcome = add_from_editor(
        db, form_of(QStringLiteral("ZF-9"), QStringLiteral("通知"), {}, {}), {}, {});
    QVERIFY(!outcome.stored);
    QCOMPARE(outcome.notice, AddOutcome::Error);
    // Just the beginning is compared, since the engine's own wording is part of the message.
    QVERIFY2(outcome.message.startsWith(QStringLiteral("文件没能存入登记簿，请重试")),
             qPrintable(outcome.message));
    QVERIFY(outcome.hint.isEmpty());
    QVERIFY(outcome.focus_box.isEmpty());
    QVERIFY(outcome.boxes_to_empty.isEmpty());
    QVERIFY(!outcome.attachments_used);
}

// Runs on a QCoreApplication, so no display is needed. The .moc include has to follow because the
// Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestEditorRules)
#include "test_editor_rules.moc"
