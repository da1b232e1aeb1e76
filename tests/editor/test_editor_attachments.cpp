#include "EditorFixture.h"

#include "core/stores/Stores.h"
#include "gui/editor/EditorCommands.h"
#include "gui/main_window/WindowGeometry.h"
#include "gui/widgets/PictureBox.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

using namespace korvane;
using namespace korvane::test;

namespace {

// Built during static initialisation, before `QTEST_MAIN` creates the application, so
// `body_text()` must not depend on one. The import and modify rows share it as both input and
// expected text.
const QString kBody = body_text();

} // namespace

namespace {

// Derives the local position from the global one, so the two agree as they would in a real move.
// No button is down, which makes it a hover and not a drag.
QMouseEvent mouse_move(QWidget* widget, QPoint global) {
    return QMouseEvent(QEvent::MouseMove, widget->mapFromGlobal(QPointF(global)), QPointF(global),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
}

} // namespace

// What the editor takes in: typed texts within their byte limits, body text files in their
// encodings, scans from the pop-up menu, files it refuses; and its remembered geometry.
class TestEditorAttachments : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Qt Test pairs a test with its rows by name: `x_data` runs before `x`, which then runs once
    // per row. Renaming one of a pair without the other leaves `QFETCH` with no data.
    void byte_limits_data();
    void byte_limits();
    void body_import_data();
    void body_import();
    void modify_writes_back_the_body_as_loaded_data();
    void modify_writes_back_the_body_as_loaded();
    void files_that_cannot_be_taken_data();
    void files_that_cannot_be_taken();
    void scan_menu_and_slots();
    void geometry_is_remembered_and_scaled();
};

// The limits count bytes, not characters. They are all even, so two-byte characters fill them
// exactly and the expected `bytes / 2` loses nothing to rounding.
void TestEditorAttachments::byte_limits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("bytes");
    QTest::newRow("number") << "DocNumberBox" << 40;
    QTest::newRow("name") << "DocNameBox" << 70;
    QTest::newRow("copy-to") << "CopyToBox" << 80;
    QTest::newRow("received number") << "InOutNumberBox" << 20;
    QTest::newRow("remarks") << "RemarksBox" << 60;
}

void TestEditorAttachments::byte_limits() {
    QFETCH(QString, name);
    QFETCH(int, bytes);
    EditorFixture f;
    auto editor = f.editor(ADD_MODE);
    QLineEdit* target = box(*editor, name.toLatin1().constData());
    // Typing five more than fits shows that surplus keys are dropped: with a limit of 40, 45 keys
    // are sent and 40 characters stay.
    QTest::keyClicks(target, QString(bytes + 5, QLatin1Char('x')));
    QCOMPARE(target->text(), QString(bytes, QLatin1Char('x')));
    target->clear();
    // A paste reaches the box as one insertion and must be cut to fit, not refused. With a limit
    // of 40, the clipboard holds 40 characters of two bytes each, 80 bytes in all, and the first
    // 20 remain.
    QApplication::clipboard()->setText(QString(bytes, QChar(u'文')));
    target->paste();
    QCOMPARE(target->text(), QString(bytes / 2, QChar(u'文')));
}

void TestEditorAttachments::body_import_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    // This row and the next carry the same text with no byte order mark and under the same file
    // name, so the encoding has to be told from the bytes alone.
    QTest::newRow("GBK") << "a.txt" << encoded("GB18030", kBody) << kBody;
    QTest::newRow("UTF-8") << "a.txt" << kBody.toUtf8() << kBody;
    QTest::newRow("UTF-8 BOM") << "a.md"
                               << "\xEF\xBB\xBF" + kBody.toUtf8() << kBody;
    QTest::newRow("UTF-16 LE") << "a.txt"
                               << "\xFF\xFE" + encoded("UTF-16LE", kBody) << kBody;
    QTest::newRow("UTF-16 BE") << "a.txt"
                               << "\xFE\xFF" + encoded("UTF-16BE", kBody) << kBody;
    // The text box separates lines with a single `\n`, so the carriage return must be gone from
    // both the box and the pending text.
    QTest::newRow("CR LF") << "a.txt" << encoded("GB18030", QStringLiteral("第一行\r\n第二行"))
                           << "第一行\n第二行";
    // Two paragraphs become two lines, and the entities come out as literal angle brackets instead
    // of being dropped as tags. The first 14 characters of the body go in unescaped, so they must
    // hold no markup of their own.
    QTest::newRow("HTML") << "a.html"
                          << QByteArray("<html><body><p>") + kBody.left(14).toUtf8() +
                                 "</p><p>&lt;正文&gt;</p></body></html>"
                          << kBody.left(14) + "\n<正文>";
}

void TestEditorAttachments::body_import() {
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    EditorFixture f;
    QVERIFY(f.add(full_document(QStringLiteral("A-1"))));
    QVERIFY(f.add(full_document(QStringLiteral("B-2"))));
    f.ctx.state.current_record_no = 2;
    f.ctx.db.go_to_record(1);
    auto editor = f.editor(ADD_MODE);
    f.app.file_dialog.answers << f.write_file(file, bytes);
    button(*editor, "AttachTextButton")->click();
    QCOMPARE(editor->findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"))->toPlainText(), shown);
    QCOMPARE(f.ctx.db.record_number(), 2);

    // Cancelling keeps the box.
    button(*editor, "AttachTextButton")->click();
    QCOMPARE(editor->findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"))->toPlainText(), shown);
    QVERIFY(f.app.message_box.shown.isEmpty());
}

void TestEditorAttachments::modify_writes_back_the_body_as_loaded_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QByteArray>("expected");
    // Windows line ends, a no-break space, a tab, trailing blanks, a lone carriage return,
    // GBK bytes that are no UTF-8 and the closing zero byte of an older register.
    QByteArray written_elsewhere =
        QStringLiteral("标题\r\n第一段\u00A0不换行\t制表  \r\n孤立\r回车 \r\n").toUtf8() +
        encoded("GB18030", QStringLiteral("关于")) + "\r\n";
    // Appended on its own because a zero byte inside a string literal would end the C string there
    // and never reach the array.
    written_elsewhere.append('\0');
    // The no-break space matters here: `QTextEdit::toPlainText()` turns it into an ordinary space,
    // so a body saved from that text would fail the expected bytes.
    const QByteArray crlf = QStringLiteral("第一行\r\n第二行\u00A0末尾").toUtf8();
    QTest::newRow("untouched") << "none" << written_elsewhere << written_elsewhere;
    QTest::newRow("typed into, Windows line ends")
        << "typed" << crlf << QStringLiteral("第一行\r\n第二行\u00A0末尾OK").toUtf8();
    QTest::newRow("typed into, plain line ends")
        << "typed" << kBody.toUtf8() << (kBody + QStringLiteral("OK")).toUtf8();
    // The file written by the test has CR LF, yet the expected bytes have a bare `\n`: line ends
    // follow the body that was stored before, not the imported file.
    QTest::newRow("taken in from a file")
        << "imported" << kBody.toUtf8() << QByteArray("new body\nsecond line");
}

// Changing only the title leaves the body's bytes as they were; a body the user changed is
// stored as the box shows it, keeping Windows line ends where the body had them.
void TestEditorAttachments::modify_writes_back_the_body_as_loaded() {
    QFETCH(QString, change);
    QFETCH(QByteArray, stored);
    QFETCH(QByteArray, expected);
    EditorFixture f;
    QMap<int, QVariant> document = full_document(QStringLiteral("A-1"));
    document[reg::BODY] = stored;
    QVERIFY(f.add(document));
    f.ctx.state.current_record_no = 1;
    f.main->refresh_display();
    const QString file = f.write_file(QStringLiteral("new.txt"), "new body\r\nsecond line");

    // Must be set before `open_editor`, which runs it while the dialog is open. Capturing by
    // reference is sound because the locals outlive that call. For "none" neither branch applies,
    // so only the title changes.
    f.app.drive_modal = [&](QDialog& editor) {
        box(editor, "DocNameBox")->setText(QStringLiteral("新标题"));
        auto* body = editor.findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"));
        if (change == QLatin1String("typed")) {
            body->moveCursor(QTextCursor::End);
            QTest::keyClicks(body, QStringLiteral("OK"));
        } else if (change == QLatin1String("imported")) {
            f.app.file_dialog.answers << file;
            button(editor, "AttachTextButton")->click();
        }
        button(editor, "ModifyButton")->click();
    };
    open_editor(*f.main, f.ctx, MODIFY_MODE);

    QCOMPARE(f.app.message_box.shown.size(), 1);
    QCOMPARE(f.app.message_box.shown[0].text, QStringLiteral("修改成功!"));
    f.ctx.db.go_to_record(1);
    QCOMPARE(f.ctx.db.read_text(reg::TITLE), QStringLiteral("新标题"));
    // Compared as raw bytes because the first row mixes UTF-8 and GBK; decoding it as text could
    // hide a changed byte.
    QCOMPARE(f.ctx.db.read_bytes(reg::BODY), expected);
}

// A size of -1 means that no file is created and the path leads nowhere. The other sizes are one
// byte over the limit, such as 5242881 for the body, so they test the boundary itself. Style 48
// goes with a file that is too large and 16 with one that is missing.
void TestEditorAttachments::files_that_cannot_be_taken_data() {
    QTest::addColumn<int>("slot"); // 0 for the body
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("style");
    QTest::newRow("body too large") << 0 << qint64(5 * 1024 * 1024 + 1) << 48;
    QTest::newRow("body missing") << 0 << qint64(-1) << 16;
    QTest::newRow("scan too large") << 2 << qint64(20 * 1024 * 1024 + 1) << 48;
    QTest::newRow("scan missing") << 4 << qint64(-1) << 16;
}

void TestEditorAttachments::files_that_cannot_be_taken() {
    QFETCH(int, slot);
    QFETCH(qint64, size);
    QFETCH(int, style);
    EditorFixture f;
    auto editor = f.editor(ADD_MODE);
    auto* body = editor->findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"));
    body->setPlainText(QStringLiteral("原正文"));
    if (slot)
        scan_box(*editor, slot)->set_picture(png(Qt::red));

    QString path = f.app.path(QStringLiteral("missing.txt"));
    if (size >= 0) {
        QFile file(f.app.path(QStringLiteral("big.bin")));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
        path = file.fileName();
    }
    f.app.file_dialog.answers << path;
    if (slot)
        editor->findChild<QAction*>(QStringLiteral("ScanItem%1").arg(slot))->trigger();
    else
        button(*editor, "AttachTextButton")->click();

    QCOMPARE(f.app.message_box.shown.size(), 1);
    QCOMPARE(f.app.message_box.shown[0].style, style);
    QVERIFY(f.app.message_box.shown[0].text.contains(path));
    if (style == 48)
        QVERIFY(f.app.message_box.shown[0].text.contains(slot ? "20 MB" : "5 MB"));
    QCOMPARE(body->toPlainText(), QStringLiteral("原正文"));
    if (slot)
        QCOMPARE(scan_box(*editor, slot)->picture(), png(Qt::red));
}

void TestEditorAttachments::scan_menu_and_slots() {
    EditorFixture f;
    auto editor = f.editor(ADD_MODE);
    auto* menu = editor->findChild<QMenu*>(QStringLiteral("ScanMenu"));
    QPushButton* attach = button(*editor, "AttachScanButton");

    attach->click();
    QVERIFY(menu->isVisible());
    // The menu opens clear of the button, and a click on the button keeps it open: it waits
    // for a choice.
    const QRect attach_on_screen(attach->mapToGlobal(QPoint(0, 0)), attach->size());
    QVERIFY(!menu->geometry().intersects(attach_on_screen));
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        const QPoint at = attach_on_screen.center();
        QMouseEvent click(type, menu->mapFromGlobal(QPointF(at)), QPointF(at), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                          Qt::NoModifier);
        QApplication::sendEvent(menu, &click);
        QVERIFY(menu->isVisible());
    }
    QStringList items;
    for (QAction* item : menu->actions()) {
        QVERIFY(item->isVisible());
        items << item->text();
    }
    QCOMPARE(items, (QStringList{"影印文件1", "影印文件2", "影印文件3", "影印文件4", "影印文件5"}));
    menu->close();
    QVERIFY(!menu->isVisible());

    // The pointer moving over the button opens it too, but not a move event at the very
    // spot where the menu closed.
    const QPoint closed_at = QCursor::pos();
    QMouseEvent still = mouse_move(attach, closed_at);
    QApplication::sendEvent(attach, &still);
    QVERIFY(!menu->isVisible());
    QMouseEvent moved = mouse_move(attach, closed_at + QPoint(3, 1));
    QApplication::sendEvent(attach, &moved);
    QVERIFY(menu->isVisible());
    menu->close();

    // Choosing slot 3 twice keeps the second file; a cancelled choice changes nothing.
    auto* item3 = editor->findChild<QAction*>(QStringLiteral("ScanItem3"));
    f.app.file_dialog.answers << f.write_file(QStringLiteral("1.png"), png(Qt::red))
                              << f.write_file(QStringLiteral("2.png"), png(Qt::blue));
    item3->trigger();
    item3->trigger();
    item3->trigger(); // cancelled
    QCOMPARE(f.app.file_dialog.opened, 3);
    QCOMPARE(scan_box(*editor, 3)->picture(), png(Qt::blue));
    QVERIFY(scan_box(*editor, 3)->has_image());
    // Bytes that are no picture are still taken unchanged.
    f.app.file_dialog.answers << f.write_file(QStringLiteral("scan.raw"), "not an image");
    editor->findChild<QAction*>(QStringLiteral("ScanItem5"))->trigger();
    QCOMPARE(scan_box(*editor, 5)->picture(), QByteArray("not an image"));
    QVERIFY(!scan_box(*editor, 5)->has_image());
    QVERIFY(f.app.message_box.shown.isEmpty());
}

void TestEditorAttachments::geometry_is_remembered_and_scaled() {
    EditorFixture f;
    const GeometryKeys& keys = editor_window_geometry_keys();
    QRect first_geometry;
    QRect name_box;
    f.app.drive_modal = [&](QDialog& editor) {
        // `pos()` is paired with `move()`, and both include the window frame; `geometry()` would
        // leave the frame out and could differ from the saved position.
        first_geometry = QRect(editor.pos(), editor.size());
        name_box = box(editor, "DocNameBox")->geometry();
        editor.move(-12, 40);
        editor.resize(1036, 958);
        // The new size is exactly twice the design size, so the box's design rectangle of 120, 22,
        // 352 x 15 doubles without rounding.
        QCOMPARE(box(editor, "DocNameBox")->geometry(), QRect(240, 44, 704, 30));
    };
    open_editor(*f.main, f.ctx, SEARCH_MODE);
    // No settings yet: 100, 100 and 650 x 500, the controls scaled from the 518 x 479 design.
    QCOMPARE(first_geometry, QRect(100, 100, 650, 500));
    // Scaled values are cut down, not rounded. Across, 650 / 518 is about 1.255, so 120 gives
    // 150.6 and becomes 150, and 352 gives 441.7 and becomes 441. Down, 500 / 479 is about 1.044,
    // so 22 stays 22 and 15 stays 15.
    QCOMPARE(name_box, QRect(150, 22, 441, 15));

    const IniFile ini = f.ctx.settings();
    // The default is empty, so a key that was never written fails the comparison. The negative
    // left edge must be saved as it is, not clamped to the screen.
    QCOMPARE(ini.read(keys.left_section, keys.left_key, {}), QStringLiteral("-12"));
    QCOMPARE(ini.read(keys.top_section, keys.top_key, {}), QStringLiteral("40"));
    QCOMPARE(ini.read(keys.width_section, keys.width_key, {}), QStringLiteral("1036"));
    QCOMPARE(ini.read(keys.height_section, keys.height_key, {}), QStringLiteral("958"));

    f.app.drive_modal = [&](QDialog& editor) {
        first_geometry = QRect(editor.pos(), editor.size());
    };
    // Opened in another mode than the first time, which shows that the remembered geometry is
    // shared between these modes.
    open_editor(*f.main, f.ctx, ADD_MODE);
    QCOMPARE(first_geometry, QRect(-12, 40, 1036, 958));
}

// Creates the `QApplication` that the widgets and clipboard need, then runs the slots. The `.moc`
// include has to follow the class, because a `Q_OBJECT` class defined in a source file gets its
// meta-object code from there.
QTEST_MAIN(TestEditorAttachments)
#include "test_editor_attachments.moc"
