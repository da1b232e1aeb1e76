#include "EditorFixture.h"

#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "gui/editor/EditorCommands.h"
#include "gui/main_window/InfoBox.h"
#include "gui/widgets/PictureBox.h"
#include "support/MainWindowParts.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTextEdit>

using namespace korvane;
using namespace korvane::test;

namespace {

// Built before main runs, which works because body_text needs nothing but literals.
const QString kBody = body_text();

} // namespace

// The record editor: its modes, add, modify, delete, field search and the Enter chain, on a
// real register and real windows.
class TestEditor : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a slot ending in _data with the slot of the same name without it: the first
    // fills a table and the second runs once for each row. Both must be declared here as slots to
    // be found.
    void opening_in_each_mode_data();
    void opening_in_each_mode();
    void modify_and_delete_need_a_document_data();
    void modify_and_delete_need_a_document();
    void add_with_gbk_body_and_two_scans();
    void add_without_number_or_name_data();
    void add_without_number_or_name();
    void failed_add_keeps_everything();
    void add_says_what_was_stored();
    void hint_stands_clear_of_the_other_controls_data();
    void hint_stands_clear_of_the_other_controls();
    void unreadable_date_stores_nothing_data();
    void unreadable_date_stores_nothing();
    void modify_replaces_only_what_changed();
    void failed_modify_keeps_the_editor_open();
    void delete_asks_first_data();
    void delete_asks_first();
    void search_hits_go_to_the_main_window();
    void search_without_hits_empties_the_boxes();
    void enter_moves_the_focus_once_data();
    void enter_moves_the_focus_once();
    void stray_keys_keep_the_editor_open_data();
    void stray_keys_keep_the_editor_open();
};

// An empty number_box marks a mode that opens without loading a record; the test derives all its
// "loaded" expectations from it.
void TestEditor::opening_in_each_mode_data() {
    QTest::addColumn<QString>("item");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("number_box");
    QTest::newRow("add") << "AddRecordItem" << int(ADD_MODE) << ""
                         << "Korvane"
                         << "AddButton"
                         << ""
                         << "";
    // Same mode as above with a unit name set: the unit goes straight in front of the program
    // name, without a space.
    QTest::newRow("add with unit") << "AddRecordItem" << int(ADD_MODE) << "市政府"
                                   << "市政府Korvane"
                                   << "AddButton"
                                   << ""
                                   << "";
    QTest::newRow("modify") << "ModifyRecordItem" << int(MODIFY_MODE) << "市政府"
                            << "修改的是“B-2”的信息"
                            << "ModifyButton"
                            << "请将需修改的项目填上.日期输入请按20020101格式"
                            << "B-2";
    QTest::newRow("delete") << "DeleteRecordItem" << int(DELETE_MODE) << ""
                            << "删除的是“B-2”的信息"
                            << "DeleteButton"
                            << "是你要删的吗?直接点确认删除按钮即可将该文件所有信息删除! "
                            << "B-2";
    // A unit is set here too, yet the caption stays bare, unlike when adding. The comparison is
    // exact, so the two spaces that end the hint count.
    QTest::newRow("search") << "ItemSearchItem" << int(SEARCH_MODE) << "市政府"
                            << "Korvane"
                            << "SearchButton"
                            << "可查文件文号、名称、主题词、发文时间、主送单位及发文单位  "
                            << "";
}

// The menu items open the editor: the mode's button, caption, hint and loaded record.
void TestEditor::opening_in_each_mode() {
    QFETCH(QString, item);
    QFETCH(int, mode);
    QFETCH(QString, unit);
    QFETCH(QString, caption);
    QFETCH(QString, action);
    QFETCH(QString, hint);
    QFETCH(QString, number_box);
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    QVERIFY(f.add(full_document(QStringLiteral("B-2"))));
    f.ctx.db.go_to_record(2);
    f.ctx.state.unit_name = unit;
    listing_grid(*f.main)->show();

    bool driven = false;
    f.app.drive_modal = [&](QDialog& dialog) {
        driven = true;
        QCOMPARE(dialog.windowTitle(), caption);
        for (const char* name : {"AddButton", "ModifyButton", "DeleteButton", "SearchButton"})
            QCOMPARE(button(dialog, name)->isVisible(), action == QLatin1String(name));
        QVERIFY(button(dialog, "BackButton")->isVisible());
        const bool attach = mode != SEARCH_MODE;
        QCOMPARE(button(dialog, "AttachTextButton")->isVisible(), attach);
        QCOMPARE(button(dialog, "AttachScanButton")->isVisible(), attach);
        auto* hint_label = dialog.findChild<QLabel*>(QStringLiteral("HintLabel"));
        QVERIFY(hint_label->isVisible());
        QCOMPARE(hint_label->text(), hint);
        for (QPushButton* each : dialog.findChildren<QPushButton*>())
            QVERIFY2(!each->isDefault() && !each->autoDefault(), qPrintable(each->objectName()));
        QCOMPARE(box(dialog, "DocNumberBox")->text(), number_box);
        const bool loaded = !number_box.isEmpty();
        QCOMPARE(box(dialog, "IssueDateBox")->text(),
                 loaded ? value_text(day(2002, 1, 1)) : QString());
        QCOMPARE(box(dialog, "InOutDateBox")->text(),
                 loaded ? value_text(day(2002, 1, 3)) : QString());
        QCOMPARE(box(dialog, "SubjectBox")->text(), loaded ? "公文 管理" : "");
        QCOMPARE(dialog.findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"))->toPlainText(),
                 loaded ? kBody : QString());
        QCOMPARE(scan_box(dialog, 2)->picture(), loaded ? png(Qt::green) : QByteArray());
        QVERIFY(scan_box(dialog, 3)->picture().isEmpty());
        QVERIFY(!scan_box(dialog, 1)->has_image() || loaded);
        for (QAction* item : dialog.findChild<QMenu*>(QStringLiteral("ScanMenu"))->actions())
            QVERIFY(!item->isVisible());
    };
    install_editor_commands(*f.main, f.ctx);
    menu_item(*f.main, item)->trigger();
    QVERIFY(driven);
    QCOMPARE(f.app.modal_opened, QStringList{QStringLiteral("RecordEditorWindow")});
    QCOMPARE(int(f.ctx.state.ui_mode), mode);
    QVERIFY(listing_grid(*f.main)->isHidden());
    QVERIFY(f.app.message_box.shown.isEmpty());
}

// The two refusals have different texts: one for a register without documents, the other for a
// register with documents but none current.
void TestEditor::modify_and_delete_need_a_document_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("message");
    QTest::newRow("modify, empty register") << int(MODIFY_MODE) << 0 << "登记簿中还没有文件";
    QTest::newRow("delete, empty register") << int(DELETE_MODE) << 0 << "登记簿中还没有文件";
    QTest::newRow("modify, none chosen") << int(MODIFY_MODE) << 2 << "请先在主窗口选定一份文件";
    QTest::newRow("delete, none chosen") << int(DELETE_MODE) << 2 << "请先在主窗口选定一份文件";
}

void TestEditor::modify_and_delete_need_a_document() {
    QFETCH(int, mode);
    QFETCH(int, records);
    QFETCH(QString, message);
    EditorFixture f;
    for (int i = 1; i <= records; ++i)
        QVERIFY(f.add(full_document(QString::number(i))));
    // With no records this asks for record 1, with two records for record 3, so there is no
    // current document in any row.
    f.ctx.db.go_to_record(records + 1); // past the end, as after the last record was deleted
    open_editor(*f.main, f.ctx, int16_t(mode));
    // The refusal comes before a window is made, and the one message is all the user sees.
    QVERIFY(f.app.modal_opened.isEmpty());
    QCOMPARE(f.app.message_box.shown.size(), 1);
    QCOMPARE(f.app.message_box.shown[0].text, message);
    QCOMPARE(f.app.message_box.shown[0].style, 64);
    QCOMPARE(f.ctx.db.record_count(), records);
}

// The road of one document: body from a GBK file and two scans taken in, added, and after
// 回主窗口 listed and shown in the main window.
void TestEditor::add_with_gbk_body_and_two_scans() {
    EditorFixture f;
    const QString body_file = f.write_file(QStringLiteral("通知.txt"), encoded("GB18030", kBody));
    const QString scan1 = f.write_file(QStringLiteral("p1.png"), png(Qt::red));
    const QString scan3 = f.write_file(QStringLiteral("p3.png"), png(Qt::blue));

    f.app.drive_modal = [&](QDialog& editor) {
        f.app.file_dialog.answers << body_file;
        button(editor, "AttachTextButton")->click();
        f.app.file_dialog.answers << scan1 << scan3;
        editor.findChild<QAction*>(QStringLiteral("ScanItem1"))->trigger();
        editor.findChild<QAction*>(QStringLiteral("ScanItem3"))->trigger();
        QTest::keyClicks(box(editor, "DocNumberBox"), QStringLiteral("ZF[2002]1"));
        box(editor, "DocNameBox")->setText(QStringLiteral("市政府关于加强公文管理的通知"));
        QTest::keyClicks(box(editor, "IssueDateBox"), QStringLiteral("20020101"));
        QTest::keyClicks(box(editor, "InOutDateBox"), QStringLiteral("20020103"));
        box(editor, "CustodyBox")->setText(QStringLiteral("档案室"));
        box(editor, "RemarksBox")->setText(QStringLiteral("急件"));
        button(editor, "AddButton")->click();

        QVERIFY(f.app.message_box.shown.isEmpty());
        QCOMPARE(editor.focusWidget(), box(editor, "DocNumberBox"));
        for (const char* name : {"DocNumberBox", "DocNameBox", "IssueDateBox", "RemarksBox"})
            QVERIFY2(box(editor, name)->text().isEmpty(), name);
        QCOMPARE(box(editor, "InOutDateBox")->text(), QStringLiteral("20020103"));
        QCOMPARE(box(editor, "CustodyBox")->text(), QStringLiteral("档案室"));
        // The body and the scans went with the document: the boxes show what the next add
        // would store, which is nothing.
        QVERIFY(
            editor.findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"))->toPlainText().isEmpty());
        for (int slot = 1; slot <= 5; ++slot)
            QVERIFY(scan_box(editor, slot)->picture().isEmpty());
        QCOMPARE(f.ctx.db.record_count(), 1);
        QCOMPARE(sequence_list(*f.main)->count(), 0); // not refreshed before 回主窗口
        button(editor, "BackButton")->click();
        QVERIFY(!editor.isVisible());
    };
    open_editor(*f.main, f.ctx, ADD_MODE);

    QCOMPARE(sequence_list(*f.main)->count(), 1);
    QCOMPARE(document_number_list(*f.main)->itemText(0), QStringLiteral("ZF[2002]1"));

    document_number_list(*f.main)->setCurrentIndex(0);
    Q_EMIT document_number_list(*f.main)->activated(0);
    QCOMPARE(body_text_box(*f.main)->toPlainText(), kBody);
    QCOMPARE(scan_picture(*f.main)->picture(), png(Qt::red));
    QVERIFY(scan_picture(*f.main)->has_image());

    RecordDatabase& db = f.ctx.db;
    db.go_to_record(1);
    QCOMPARE(db.read_bytes(reg::BODY), kBody.toUtf8());
    QCOMPARE(db.read_date(reg::ISSUE_DATE), day(2002, 1, 1));
    QCOMPARE(db.read_date(reg::RECEIPT_DATE), day(2002, 1, 3));
    QCOMPARE(db.read_bytes(reg::scan_field(3)), png(Qt::blue));
    QVERIFY(db.read_bytes(reg::scan_field(2)).isEmpty());
    QVERIFY(db.read_text(reg::MEMO).isEmpty());
    QVERIFY(!db.read_date(reg::REMINDER).isValid());
}

// One missing value is enough for the refusal, and the three rows expect the same message.
void TestEditor::add_without_number_or_name_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("name");
    QTest::newRow("no name") << "ZF-1"
                             << "";
    QTest::newRow("no number") << ""
                               << "通知";
    QTest::newRow("neither") << ""
                             << "";
}

void TestEditor::add_without_number_or_name() {
    QFETCH(QString, number);
    QFETCH(QString, name);
    EditorFixture f;
    auto editor = f.editor(ADD_MODE);
    auto* body = editor->findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"));
    body->setPlainText(QStringLiteral("待存正文"));
    scan_box(*editor, 4)->set_picture(png(Qt::red));
    box(*editor, "DocNumberBox")->setText(number);
    box(*editor, "DocNameBox")->setText(name);
    box(*editor, "SubjectBox")->setText(QStringLiteral("主题"));
    box(*editor, "ArchiveCodeBox")->setText(QStringLiteral("GD"));
    box(*editor, "InOutDateBox")->setText(QStringLiteral("20020103"));
    box(*editor, "CustodyBox")->setText(QStringLiteral("档案室"));
    box(*editor, "RemarksBox")->setFocus();
    button(*editor, "AddButton")->click();

    QCOMPARE(f.app.message_box.shown.size(), 1);
    QCOMPARE(f.app.message_box.shown[0].text, QStringLiteral("不能没有文号和文件名!"));
    QCOMPARE(f.app.message_box.shown[0].style, 16);
    QCOMPARE(f.app.message_box.shown[0].title, QStringLiteral("错误："));
    QCOMPARE(f.ctx.db.record_count(), 0);
    for (const char* each : {"DocNumberBox", "DocNameBox", "SubjectBox", "ArchiveCodeBox"})
        QVERIFY2(box(*editor, each)->text().isEmpty(), each);
    QCOMPARE(box(*editor, "InOutDateBox")->text(), QStringLiteral("20020103"));
    QCOMPARE(box(*editor, "CustodyBox")->text(), QStringLiteral("档案室"));
    QCOMPARE(editor->focusWidget(), box(*editor, "DocNumberBox"));
    QVERIFY(body->toPlainText().isEmpty());
    QVERIFY(scan_box(*editor, 4)->picture().isEmpty());
}

// An add that stored the document says so in the editor, without a message to dismiss, until
// the next add.
void TestEditor::add_says_what_was_stored() {
    EditorFixture f;
    // One document is there already, so the one added below becomes the second and the hint must
    // say "第 2 份".
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    auto editor = f.editor(ADD_MODE);
    // The label is looked up once and read again after each add, since its text changes while the
    // editor stays open.
    auto* hint = editor->findChild<QLabel*>(QStringLiteral("HintLabel"));
    box(*editor, "DocNumberBox")->setText(QStringLiteral("ZF-9"));
    box(*editor, "DocNameBox")->setText(QStringLiteral("通知"));
    button(*editor, "AddButton")->click();
    QVERIFY(f.app.message_box.shown.isEmpty());
    QCOMPARE(f.ctx.db.record_count(), 2);
    QVERIFY(box(*editor, "DocNumberBox")->text().isEmpty());
    QVERIFY(hint->isVisible());
    QCOMPARE(hint->text(), QStringLiteral("已存入：文号 ZF-9（第 2 份）"));

    // Pressed again with the boxes empty: the error as before, and the word goes.
    button(*editor, "AddButton")->click();
    QCOMPARE(f.app.message_box.shown.size(), 1);
    QCOMPARE(f.app.message_box.shown[0].text, QStringLiteral("不能没有文号和文件名!"));
    QVERIFY(hint->text().isEmpty());
}

// The add row stores a document first, because the hint of a newly opened add editor is empty.
void TestEditor::hint_stands_clear_of_the_other_controls_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("modify") << int(MODIFY_MODE);
    QTest::newRow("delete") << int(DELETE_MODE);
    QTest::newRow("search") << int(SEARCH_MODE);
    QTest::newRow("add, a document stored") << int(ADD_MODE);
}

// The hint is readable whole: no control stands over it and its text fits its place.
void TestEditor::hint_stands_clear_of_the_other_controls() {
    QFETCH(int, mode);
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("府办发〔2024〕123号"))));
    f.ctx.db.go_to_record(1);
    auto editor = f.editor(int16_t(mode));
    // Storing a document fills the hint, here with a long number between full-width brackets,
    // which makes the text longer than a plain number would.
    if (mode == ADD_MODE) {
        box(*editor, "DocNumberBox")->setText(QStringLiteral("府办发〔2024〕124号"));
        box(*editor, "DocNameBox")->setText(QStringLiteral("通知"));
        button(*editor, "AddButton")->click();
    }
    const auto* hint = editor->findChild<QLabel*>(QStringLiteral("HintLabel"));
    QVERIFY(hint->isVisible());
    QVERIFY(!hint->text().isEmpty());
    // geometry() is measured from the parent, so rectangles can be compared between children of
    // the same parent and not with nested widgets. Hidden ones are skipped, as the buttons of
    // other modes may lie there without covering anything.
    for (const QWidget* other : editor->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (other != hint && other->isVisible())
            QVERIFY2(!other->geometry().intersects(hint->geometry()),
                     qPrintable(other->objectName()));
    }
    // heightForWidth gives the height the text needs at the label's present width; more than the
    // label's own height would mean lines cut off.
    QVERIFY2(hint->heightForWidth(hint->width()) <= hint->height(),
             qPrintable(QStringLiteral("needs %1 px of %2")
                            .arg(hint->heightForWidth(hint->width()))
                            .arg(hint->height())));
}

// Deviation from the bare design: an add the register refuses is reported and nothing typed
// or taken in is lost.
void TestEditor::failed_add_keeps_everything() {
    EditorFixture f;
    auto editor = f.editor(ADD_MODE);
    auto* body = editor->findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"));
    body->setPlainText(QStringLiteral("正文"));
    scan_box(*editor, 1)->set_picture(png(Qt::red));
    box(*editor, "DocNumberBox")->setText(QStringLiteral("ZF-1"));
    box(*editor, "DocNameBox")->setText(QStringLiteral("通知"));
    f.ctx.db.close_all_databases();
    button(*editor, "AddButton")->click();

    QCOMPARE(f.app.message_box.shown.size(), 1);
    QCOMPARE(f.app.message_box.shown[0].style, 16);
    QCOMPARE(f.app.message_box.shown[0].title, QStringLiteral("错误："));
    QCOMPARE(box(*editor, "DocNumberBox")->text(), QStringLiteral("ZF-1"));
    QCOMPARE(box(*editor, "DocNameBox")->text(), QStringLiteral("通知"));
    QCOMPARE(body->toPlainText(), QStringLiteral("正文"));
    QCOMPARE(scan_box(*editor, 1)->picture(), png(Qt::red));
}

// The texts fail in different ways: "2002013" has seven digits, "20021301" names a month 13,
// "2002-02-30" a day February lacks, and "2002年" and "200201" are incomplete.
void TestEditor::unreadable_date_stores_nothing_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("date_box");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("caption");
    QTest::newRow("add, issue date") << int(ADD_MODE) << "IssueDateBox"
                                     << "2002013"
                                     << "发文时间";
    QTest::newRow("add, month 13") << int(ADD_MODE) << "InOutDateBox"
                                   << "20021301"
                                   << "收发时间";
    QTest::newRow("modify, issue date") << int(MODIFY_MODE) << "IssueDateBox"
                                        << "2002-02-30"
                                        << "发文时间";
    QTest::newRow("modify, received date") << int(MODIFY_MODE) << "InOutDateBox"
                                           << "2002年"
                                           << "收发时间";
    QTest::newRow("search, issue date") << int(SEARCH_MODE) << "IssueDateBox"
                                        << "200201"
                                        << "发文时间";
    // Two spaces are not an empty box: the text is reported as an unreadable date and not ignored.
    QTest::newRow("search, blank date") << int(SEARCH_MODE) << "IssueDateBox"
                                        << "  "
                                        << "发文时间";
}

void TestEditor::unreadable_date_stores_nothing() {
    QFETCH(int, mode);
    QFETCH(QString, date_box);
    QFETCH(QString, text);
    QFETCH(QString, caption);
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    f.ctx.db.go_to_record(1);
    // A search that ran would replace this text, so finding it unchanged at the end shows that
    // none did.
    info_box(*f.main)->set_text(QStringLiteral("原来的内容"));
    auto editor = f.editor(int16_t(mode));
    // The record holds A-1. If a modify went through in spite of the bad date, record 1 would read
    // A-2 afterwards.
    box(*editor, "DocNumberBox")->setText(QStringLiteral("A-2"));
    box(*editor, "DocNameBox")->setText(QStringLiteral("通知"));
    // The Latin-1 copy of the name lives to the end of this statement, long enough for box to use
    // the pointer.
    QLineEdit* date = box(*editor, date_box.toLatin1().constData());
    date->setText(text);
    const char* action = mode == ADD_MODE      ? "AddButton"
                         : mode == MODIFY_MODE ? "ModifyButton"
                                               : "SearchButton";
    button(*editor, action)->click();

    // There is one warning, and its text names the box at fault by its caption.
    QCOMPARE(f.app.message_box.shown.size(), 1);
    QVERIFY(f.app.message_box.shown[0].text.contains(caption));
    QCOMPARE(f.app.message_box.shown[0].style, 48);
    QCOMPARE(f.app.message_box.shown[0].title, QStringLiteral("警告："));
    QVERIFY(editor->isVisible());
    // The unreadable text stays where it was and gets the focus, so it can be corrected in place.
    QCOMPARE(date->text(), text);
    QCOMPARE(box(*editor, "DocNumberBox")->text(), QStringLiteral("A-2"));
    QCOMPARE(editor->focusWidget(), date);
    // An add that went through would make this 2.
    QCOMPARE(f.ctx.db.record_count(), 1);
    f.ctx.db.go_to_record(1);
    QCOMPARE(f.ctx.db.read_text(reg::NUMBER), QStringLiteral("A-1"));
    QCOMPARE(info_box(*f.main)->text(), QStringLiteral("原来的内容"));
}

void TestEditor::modify_replaces_only_what_changed() {
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    QVERIFY(f.add(full_document(QStringLiteral("B-2"))));
    QVERIFY(f.add(full_document(QStringLiteral("C-3"))));
    // The middle one of three records is modified, so a change to a neighbour could be noticed.
    f.ctx.state.current_record_no = 2;
    f.main->refresh_display(); // shows record 2 and leaves the register on it
    const QString new_scan = f.write_file(QStringLiteral("new.png"), png(Qt::yellow));

    f.app.drive_modal = [&](QDialog& editor) {
        // Three kinds of change: a text replaced, a text emptied and a scan replaced. The emptied
        // box matters most, since it must clear the stored field and not be taken for "unchanged".
        box(editor, "DocNameBox")->setText(QStringLiteral("关于B-2的补充通知"));
        box(editor, "CopyToBox")->setText(QString());
        f.app.file_dialog.answers << new_scan;
        editor.findChild<QAction*>(QStringLiteral("ScanItem2"))->trigger();
        button(editor, "ModifyButton")->click();
        QVERIFY(!editor.isVisible());
    };
    open_editor(*f.main, f.ctx, MODIFY_MODE);

    // Unlike an add, a modify confirms its success with a message and closes the editor.
    QCOMPARE(f.app.message_box.shown.size(), 1);
    QCOMPARE(f.app.message_box.shown[0].text, QStringLiteral("修改成功!"));
    QCOMPARE(f.app.message_box.shown[0].style, 0);
    QCOMPARE(f.app.message_box.shown[0].title, QStringLiteral("请放心："));

    RecordDatabase& db = f.ctx.db;
    const QMap<int, QVariant> before = full_document(QStringLiteral("B-2"));
    db.go_to_record(2);
    // Goes through the whole record, so fields the editor does not show, such as the memo and the
    // reminder, are checked to have survived the modify.
    for (int field = 1; field <= reg::FIELD_COUNT; ++field) {
        const QVariant stored = db.read_field(field);
        if (field == reg::TITLE)
            QCOMPARE(stored.toString(), QStringLiteral("关于B-2的补充通知"));
        else if (field == reg::COPY_TO)
            QVERIFY(stored.toString().isEmpty());
        else if (field == reg::scan_field(2))
            QCOMPARE(stored.toByteArray(), png(Qt::yellow));
        else if (before.contains(field))
            QVERIFY2(value_text(stored) == value_text(before[field]),
                     qPrintable(QString::number(field)));
        else
            QVERIFY2(value_text(stored).isEmpty(), qPrintable(QString::number(field)));
    }
    // The record after the modified one must be untouched.
    db.go_to_record(3);
    QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("关于C-3的通知"));
    // The refresh after the modify shows the changed record.
    QCOMPARE(sequence_list(*f.main)->currentIndex(), 1);
}

void TestEditor::failed_modify_keeps_the_editor_open() {
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    f.ctx.db.go_to_record(1);
    auto editor = f.editor(MODIFY_MODE);
    box(*editor, "DocNameBox")->setText(QStringLiteral("新标题"));
    box(*editor, "RemarksBox")->setFocus();
    f.ctx.db.close_all_databases();
    button(*editor, "ModifyButton")->click();

    QCOMPARE(f.app.message_box.shown.size(), 1);
    // The reason follows on a line of its own.
    QCOMPARE(f.app.message_box.shown[0].text.section(QLatin1Char('\n'), 0, 0),
             QStringLiteral("修改失败，请重试"));
    QVERIFY(f.app.message_box.shown[0].text.contains(QStringLiteral("没有打开的资料库")));
    QCOMPARE(f.app.message_box.shown[0].style, 0);
    QVERIFY(f.app.message_box.shown[0].title.isNull());
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->focusWidget(), box(*editor, "DocNumberBox"));
    QCOMPARE(box(*editor, "DocNameBox")->text(), QStringLiteral("新标题"));
}

// The expected list serves for both answers: "yes" takes B-2 out, "no" leaves the three numbers as
// they were.
void TestEditor::delete_asks_first_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("numbers_after");
    QTest::addColumn<QString>("message");
    QTest::addColumn<int>("style");
    QTest::newRow("yes") << ANSWER_YES << QStringList{"A-1", "C-3"} << "已删除!" << 64;
    QTest::newRow("no") << ANSWER_NO << QStringList{"A-1", "B-2", "C-3"} << "没有删除" << 0;
}

void TestEditor::delete_asks_first() {
    QFETCH(int, answer);
    QFETCH(QStringList, numbers_after);
    QFETCH(QString, message);
    QFETCH(int, style);
    EditorFixture f;
    for (const char* number : {"A-1", "B-2", "C-3"})
        QVERIFY(f.add(full_document(QString::fromLatin1(number))));
    f.ctx.state.current_record_no = 2;
    f.main->refresh_display();
    // The click on DeleteButton asks the question at once, so the answer has to be waiting.
    f.app.message_box.answers << answer;
    f.app.drive_modal = [&](QDialog& editor) {
        button(editor, "DeleteButton")->click();
        // The editor closes after either answer, so a "no" does not leave it open.
        QVERIFY(!editor.isVisible());
    };
    open_editor(*f.main, f.ctx, DELETE_MODE);

    // Two messages, in this order: the question, then the outcome.
    QCOMPARE(f.app.message_box.shown.size(), 2);
    QCOMPARE(f.app.message_box.shown[0].text, QStringLiteral("真的要删?"));
    QCOMPARE(f.app.message_box.shown[0].style, 36);
    QCOMPARE(f.app.message_box.shown[0].title, QStringLiteral("警告："));
    QCOMPARE(f.app.message_box.shown[1].text, message);
    QCOMPARE(f.app.message_box.shown[1].style, style);
    // Read after open_editor has returned, by which time the main window lists the register as it
    // now stands.
    QStringList listed;
    for (int i = 0; i < document_number_list(*f.main)->count(); ++i)
        listed << document_number_list(*f.main)->itemText(i);
    QCOMPARE(listed, numbers_after);
    QCOMPARE(f.ctx.db.record_count(), numbers_after.size());
    // Record numbers close up after a deletion: with "yes" record 2 is now C-3, with "no" it is
    // still B-2.
    f.ctx.db.go_to_record(2);
    QCOMPARE(f.ctx.db.read_text(reg::NUMBER), numbers_after[1]);
}

void TestEditor::search_hits_go_to_the_main_window() {
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("ZF-A1"))));
    QVERIFY(f.add(full_document(QStringLiteral("XQ-7"))));
    f.ctx.state.current_record_no = 2;
    f.main->refresh_display();
    auto editor = f.editor(SEARCH_MODE);
    box(*editor, "DocNumberBox")->setText(QStringLiteral("zf-a"));
    box(*editor, "IssuingUnitBox")->setText(QStringLiteral("办公厅"));
    button(*editor, "SearchButton")->click();

    QVERIFY(f.app.message_box.shown.isEmpty());
    QCOMPARE(info_box(*f.main)->text(),
             QStringLiteral("文号: ZF-A1  标题: 关于ZF-A1的通知   序号: 1\r\n"
                            "文号: ZF-A1  标题: 关于ZF-A1的通知   序号: 1\r\n"
                            "文号: XQ-7  标题: 关于XQ-7的通知   序号: 2\r\n"));
    QCOMPARE(editor->findChild<QLabel*>(QStringLiteral("HintLabel"))->text(),
             QStringLiteral("找到了!请返回主窗口查阅."));
    QVERIFY(document_number_list(*f.main)->isHidden());
    QVERIFY(!sequence_list(*f.main)->isHidden());
    // The hit list shows no document: no "第:" without a number before the list.
    QVERIFY(sequence_prefix_label(*f.main)->isHidden());
    QVERIFY(!sequence_list_label(*f.main)->isHidden());
    QCOMPARE(info_box(*f.main)->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    QVERIFY(editor->isVisible());
    QCOMPARE(box(*editor, "DocNumberBox")->text(), QStringLiteral("zf-a"));
    QCOMPARE(f.ctx.state.current_record_no, 2);

    // 回主窗口 leads to the hits, as the hint says; 刷新显示 then puts the record back.
    const QString hits = info_box(*f.main)->text();
    button(*editor, "BackButton")->click();
    QVERIFY(!editor->isVisible());
    QCOMPARE(info_box(*f.main)->text(), hits);
    QVERIFY(document_number_list(*f.main)->isHidden());
    f.main->refresh_display();
    QVERIFY(!document_number_list(*f.main)->isHidden());
    QVERIFY(info_box(*f.main)->text().contains(QStringLiteral("关于XQ-7的通知")));
    QVERIFY(!info_box(*f.main)->text().contains(QStringLiteral("序号")));
}

void TestEditor::search_without_hits_empties_the_boxes() {
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("ZF-A1"))));
    // Old text in the box tells a search that did not run, which leaves it, from one that ran and
    // found nothing, which empties it.
    info_box(*f.main)->set_text(QStringLiteral("旧的结果"));
    auto editor = f.editor(SEARCH_MODE);
    const char* all[] = {"DocNumberBox",     "DocNameBox", "SubjectBox",     "IssueDateBox",
                         "MainRecipientBox", "CopyToBox",  "IssuingUnitBox", "InOutDateBox",
                         "InOutNumberBox",   "CustodyBox", "ArchiveCodeBox", "RemarksBox"};
    // Only boxes that are not searched hold text first: nothing is searched at all.
    for (const char* name : {"CopyToBox", "InOutDateBox", "InOutNumberBox", "CustodyBox",
                             "ArchiveCodeBox", "RemarksBox"})
        box(*editor, name)->setText(QStringLiteral("20020101"));
    button(*editor, "SearchButton")->click();
    QCOMPARE(info_box(*f.main)->text(), QStringLiteral("旧的结果"));

    // Then a term that matches nothing: a new, empty hit list.
    box(*editor, "SubjectBox")->setText(QStringLiteral("不存在"));
    // A readable date, but the one record was issued on 1 January 2002, so neither term matches.
    box(*editor, "IssueDateBox")->setText(QStringLiteral("19800101"));
    button(*editor, "SearchButton")->click();
    QVERIFY(info_box(*f.main)->text().isEmpty());

    // Both clicks gave the same message, whether a search ran or not.
    QCOMPARE(f.app.message_box.shown.size(), 2);
    for (const auto& shown : f.app.message_box.shown) {
        QCOMPARE(shown.text, QStringLiteral("没找到"));
        QCOMPARE(shown.style, 0);
        QCOMPARE(shown.title, QStringLiteral("报歉:"));
    }
    // The archive code and the received date keep the text set before the first click; the other
    // ten boxes end up empty.
    for (const char* name : all) {
        const bool kept =
            qstrcmp(name, "ArchiveCodeBox") == 0 || qstrcmp(name, "InOutDateBox") == 0;
        QCOMPARE(box(*editor, name)->text().isEmpty(), !kept);
    }
    QCOMPARE(editor->focusWidget(), box(*editor, "DocNumberBox"));
    // After hits the number list is hidden; without hits it must still be there, unless it has
    // nothing to list.
    QVERIFY(!document_number_list(*f.main)->isHidden() ||
            document_number_list(*f.main)->count() == 0);
}

// Boxes may react to the press or to the release of Enter, so the rows give the box that has the
// focus once both have happened.
void TestEditor::enter_moves_the_focus_once_data() {
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // Without a number the focus does not move on, while the next row shows that a number is
    // enough.
    QTest::newRow("empty number stays") << "DocNumberBox"
                                        << ""
                                        << "DocNumberBox";
    QTest::newRow("number moves on") << "DocNumberBox"
                                     << "A1"
                                     << "DocNameBox";
    QTest::newRow("copy-to on release") << "CopyToBox"
                                        << ""
                                        << "IssuingUnitBox";
    // If the one Enter counted twice, the focus would run on to InOutNumberBox, where the next
    // row's box leads.
    QTest::newRow("issuer to received date only") << "IssuingUnitBox"
                                                  << ""
                                                  << "InOutDateBox";
    QTest::newRow("received date on press") << "InOutDateBox"
                                            << ""
                                            << "InOutNumberBox";
    QTest::newRow("archive code to remarks") << "ArchiveCodeBox"
                                             << ""
                                             << "RemarksBox";
    QTest::newRow("remarks ends the chain") << "RemarksBox"
                                            << ""
                                            << "RemarksBox";
}

// One Enter is a press and a release, each going to whichever box has the focus at the time.
void TestEditor::enter_moves_the_focus_once() {
    QFETCH(QString, start);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    EditorFixture f;
    auto editor = f.editor(ADD_MODE);
    QLineEdit* first = box(*editor, start.toLatin1().constData());
    first->setText(text);
    first->setFocus();
    // QTest::keyClick would send both halves to the same widget. With two calls focusWidget is
    // asked again, so a press that moves the focus sends the release to the new box, as a real
    // keyboard does.
    QTest::keyPress(editor->focusWidget(), Qt::Key_Return);
    QTest::keyRelease(editor->focusWidget(), Qt::Key_Return);
    QCOMPARE(editor->focusWidget()->objectName(), expected);
    // Enter never reached a button.
    QVERIFY(f.app.message_box.shown.isEmpty());
    QCOMPARE(f.ctx.db.record_count(), 0);
}

// Escape is tried in a box, in the body and on a button, because the key reaches the dialog by way
// of whichever widget has the focus.
void TestEditor::stray_keys_keep_the_editor_open_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("body_after");
    const QString typed = QStringLiteral("正文");
    QTest::newRow("Escape in a box, adding")
        << int(ADD_MODE) << "DocNameBox" << int(Qt::Key_Escape) << typed;
    QTest::newRow("Escape in the body, modifying")
        << int(MODIFY_MODE) << "EditorBodyBox" << int(Qt::Key_Escape) << typed;
    QTest::newRow("Escape on a button, searching")
        << int(SEARCH_MODE) << "BackButton" << int(Qt::Key_Escape) << typed;
    // The one row where the key is meant to change something: the body gains a line break and the
    // editor still stays open.
    QTest::newRow("Enter in the body starts a line")
        << int(MODIFY_MODE) << "EditorBodyBox" << int(Qt::Key_Return) << typed + "\n";
    // The action button itself has the focus here, and even so the key must not set off an add.
    QTest::newRow("Enter on the action button")
        << int(ADD_MODE) << "AddButton" << int(Qt::Key_Enter) << typed;
}

// The editor closes only by its buttons and its close box: a stray key neither closes it
// nor stores anything, and what was typed stays.
void TestEditor::stray_keys_keep_the_editor_open() {
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QString, body_after);
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    f.ctx.db.go_to_record(1);
    auto editor = f.editor(int16_t(mode));
    box(*editor, "DocNameBox")->setText(QStringLiteral("正在输入的标题"));
    auto* body = editor->findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"));
    body->setPlainText(QStringLiteral("正文"));
    // setPlainText leaves the cursor at the start, where Enter would put the line break before the
    // text and not after it.
    body->moveCursor(QTextCursor::End);
    // Looked up as a plain QWidget, since the target may be a line edit, a text edit or a button.
    auto* widget = editor->findChild<QWidget*>(target);
    QVERIFY(widget);
    widget->setFocus();
    QTest::keyClick(widget, Qt::Key(key));

    // A plain QDialog closes on Escape, so the editor has to hold the key back for this to pass.
    QVERIFY(editor->isVisible());
    QCOMPARE(box(*editor, "DocNameBox")->text(), QStringLiteral("正在输入的标题"));
    QCOMPARE(body->toPlainText(), body_after);
    // The number box is empty in the add rows, so a pressed AddButton would have brought up its
    // error here.
    QVERIFY(f.app.message_box.shown.isEmpty());
    QCOMPARE(f.ctx.db.record_count(), 1);
    f.ctx.db.go_to_record(1);
    // The name box was changed above, so a modify set off by the key would show up as a different
    // stored title.
    QCOMPARE(f.ctx.db.read_text(reg::TITLE), full_document("A-1")[reg::TITLE].toString());
}

// The moc include that follows is needed because the Q_OBJECT class is declared in a .cpp file and
// not in a header.
QTEST_MAIN(TestEditor)
#include "test_editor.moc"
