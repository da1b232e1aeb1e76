#include "EditorFixture.h"

#include "core/stores/Stores.h"
#include "gui/services/MessageBox.h"
#include "gui/widgets/PictureBox.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

using namespace korvane;
using namespace korvane::test;

// What the editor's body box and scan boxes show is what a confirm stores: nothing chosen
// for one document or in one mode reaches another unseen, and a typed body is kept.
class TestEditorStored : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void nothing_carries_over_to_the_next_add_data();
    void nothing_carries_over_to_the_next_add();
    void add_stores_a_typed_body_and_empties_the_attachments();
    void a_box_near_its_limit_says_so();
    void attach_dialogs_start_at_home_then_the_last_folder();
    void a_deleted_body_leaves_temp_doc();
};

namespace {

QTextEdit* body_box(QWidget& editor) {
    return editor.findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"));
}

void choose_scan(EditorFixture& f, QWidget& editor, int slot, const QString& file) {
    f.app.file_dialog.answers << file;
    editor.findChild<QAction*>(QStringLiteral("ScanItem%1").arg(slot))->trigger();
}

} // namespace

void TestEditorStored::nothing_carries_over_to_the_next_add_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("confirmed"); // 确认修改; otherwise left by 回主窗口
    QTest::newRow("scan and body chosen while modifying, modified") << int(MODIFY_MODE) << true;
    QTest::newRow("scan and body chosen while modifying, left") << int(MODIFY_MODE) << false;
    QTest::newRow("scan and body chosen while deleting, left") << int(DELETE_MODE) << false;
    QTest::newRow("scan and body chosen in an add that was left") << int(ADD_MODE) << false;
}

// 资料修改 on document 1 with a new scan 2 and body, then 资料录入: the boxes are empty and
// the next document is stored with no body and no scan.
void TestEditorStored::nothing_carries_over_to_the_next_add() {
    QFETCH(int, mode);
    QFETCH(bool, confirmed);
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    f.main->refresh_display();
    f.ctx.db.go_to_record(1);
    f.ctx.state.current_record_no = 1;
    {
        auto first = f.editor(int16_t(mode));
        choose_scan(f, *first, 2, f.write_file(QStringLiteral("p2.png"), png(Qt::red)));
        f.app.file_dialog.answers << f.write_file(QStringLiteral("b.txt"), "正文取入");
        button(*first, "AttachTextButton")->click();
        QCOMPARE(body_box(*first)->toPlainText(), QStringLiteral("正文取入"));
        if (confirmed)
            button(*first, "ModifyButton")->click();
        else
            button(*first, "BackButton")->click();
    }
    if (confirmed) {
        f.ctx.db.go_to_record(1);
        QCOMPARE(f.ctx.db.read_bytes(reg::scan_field(2)), png(Qt::red));
    }

    auto editor = f.editor(ADD_MODE);
    QVERIFY(body_box(*editor)->toPlainText().isEmpty());
    for (int slot = 1; slot <= 5; ++slot)
        QVERIFY2(scan_box(*editor, slot)->picture().isEmpty(), qPrintable(QString::number(slot)));
    box(*editor, "DocNumberBox")->setText(QStringLiteral("B-2"));
    box(*editor, "DocNameBox")->setText(QStringLiteral("第二份"));
    button(*editor, "AddButton")->click();
    QVERIFY(box(*editor, "DocNumberBox")->text().isEmpty());

    RecordDatabase& db = f.ctx.db;
    QCOMPARE(db.record_count(), 2);
    db.go_to_record(2);
    QCOMPARE(db.read_text(reg::NUMBER), QStringLiteral("B-2"));
    QVERIFY(db.read_bytes(reg::BODY).isEmpty());
    for (int slot = 1; slot <= 5; ++slot)
        QVERIFY2(db.read_bytes(reg::scan_field(slot)).isEmpty(), qPrintable(QString::number(slot)));
}

// A body typed straight into the box is stored; after the add the body box and the scan
// boxes are empty, and so is what the next add stores.
void TestEditorStored::add_stores_a_typed_body_and_empties_the_attachments() {
    EditorFixture f;
    auto editor = f.editor(ADD_MODE);
    choose_scan(f, *editor, 1, f.write_file(QStringLiteral("p1.png"), png(Qt::blue)));
    body_box(*editor)->setFocus();
    // Typed as a person does: keys, and Chinese through the input method.
    QTest::keyClicks(body_box(*editor), QStringLiteral("No.1 "));
    QInputMethodEvent chinese;
    chinese.setCommitString(QStringLiteral("打进去的正文"));
    QApplication::sendEvent(body_box(*editor), &chinese);
    box(*editor, "DocNumberBox")->setText(QStringLiteral("A-1"));
    box(*editor, "DocNameBox")->setText(QStringLiteral("通知"));
    button(*editor, "AddButton")->click();
    QVERIFY(f.app.message_box.shown.isEmpty());

    QVERIFY(body_box(*editor)->toPlainText().isEmpty());
    for (int slot = 1; slot <= 5; ++slot)
        QVERIFY(scan_box(*editor, slot)->picture().isEmpty());
    box(*editor, "DocNumberBox")->setText(QStringLiteral("A-2"));
    box(*editor, "DocNameBox")->setText(QStringLiteral("通知二"));
    button(*editor, "AddButton")->click();

    RecordDatabase& db = f.ctx.db;
    QCOMPARE(db.record_count(), 2);
    db.go_to_record(1);
    QCOMPARE(db.read_bytes(reg::BODY), QStringLiteral("No.1 打进去的正文").toUtf8());
    QCOMPARE(db.read_bytes(reg::scan_field(1)), png(Qt::blue));
    db.go_to_record(2);
    QVERIFY(db.read_bytes(reg::BODY).isEmpty());
    QVERIFY(db.read_bytes(reg::scan_field(1)).isEmpty());
}

// The title takes 70 bytes: typing near the end the hint line says how much room is left, at
// the end that the box is full; with room again it shows what it showed before.
void TestEditorStored::a_box_near_its_limit_says_so() {
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    f.ctx.db.go_to_record(1);
    auto editor = f.editor(MODIFY_MODE);
    auto* hint = editor->findChild<QLabel*>(QStringLiteral("HintLabel"));
    const QString modify_hint = hint->text();
    QLineEdit* title = box(*editor, "DocNameBox");
    title->clear();
    title->setFocus();
    QTest::keyClicks(title, QString(60, QLatin1Char('a')));
    QCOMPARE(hint->text(), QStringLiteral("“文件名称”还能写10个字节（一个汉字占两个）"));
    QTest::keyClicks(title, QString(15, QLatin1Char('b')));
    QCOMPARE(title->text().size(), 70);
    QCOMPARE(hint->text(),
             QStringLiteral("“文件名称”已写满：最多70个字节（一个汉字占两个），再打的字不会录入"));
    QVERIFY(hint->isVisible());
    QVERIFY(hint->heightForWidth(hint->width()) <= hint->height());
    for (int i = 0; i < 20; ++i)
        QTest::keyClick(title, Qt::Key_Backspace);
    QCOMPARE(hint->text(), modify_hint);
}

// 文本文件 and 影印文件 open their dialogs in the home folder, never in the program's hidden
// one; then where a file was last chosen, also at the next opening of the editor, until that
// folder is gone.
void TestEditorStored::attach_dialogs_start_at_home_then_the_last_folder() {
    EditorFixture f;
    QVERIFY(QDir(f.app.path(QString())).mkpath(QStringLiteral("扫描件")));
    const QString scans = f.app.path(QStringLiteral("扫描件"));
    {
        auto editor = f.editor(ADD_MODE);
        button(*editor, "AttachTextButton")->click(); // cancelled
        choose_scan(f, *editor, 1, f.write_file(QStringLiteral("扫描件/p1.png"), png(Qt::red)));
        button(*editor, "AttachTextButton")->click();
    }
    auto editor = f.editor(ADD_MODE);
    choose_scan(f, *editor, 2, QString());
    QCOMPARE(f.app.file_dialog.folders,
             (QStringList{QDir::homePath(), QDir::homePath(), scans, scans}));
    QVERIFY(QDir(scans).removeRecursively());
    choose_scan(f, *editor, 2, QString());
    QCOMPARE(f.app.file_dialog.folders.last(), QDir::homePath());
}

// 档案删除 of the document shown: the view is cleared, and so is "temp.doc", from which
// 调出文件 > 文本文件 would otherwise still open the deleted body.
void TestEditorStored::a_deleted_body_leaves_temp_doc() {
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    QVERIFY(f.add({{reg::NUMBER, QStringLiteral("B-2")},
                   {reg::TITLE, QStringLiteral("要删的")},
                   {reg::BODY, QByteArray("机密正文")}}));
    f.ctx.state.current_record_no = 2;
    f.main->refresh_display();
    QFile temp_doc(f.app.path(QStringLiteral("temp.doc")));
    QVERIFY(temp_doc.open(QIODevice::ReadOnly));
    QCOMPARE(temp_doc.readAll(), QByteArray("机密正文"));
    temp_doc.close();

    f.app.message_box.answers << ANSWER_YES;
    auto editor = f.editor(DELETE_MODE);
    button(*editor, "DeleteButton")->click();
    QCOMPARE(f.ctx.db.record_count(), 1);
    QVERIFY(temp_doc.open(QIODevice::ReadOnly));
    QCOMPARE(temp_doc.readAll(), QByteArray());
}

QTEST_MAIN(TestEditorStored)
#include "test_editor_stored.moc"
