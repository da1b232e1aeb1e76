/*
 * Checks the menu commands that hand the shown body to another program, show the description file
 * and open the author window. TestApp records what was launched and which dialogs opened, and its
 * drive_modal callback lets a test look into a dialog while it is open. A test that needs a
 * document on display sets current_record_no first and then calls refresh_display.
 */
#include "ToolsFixture.h"

#include "gui/main_window/InfoBox.h"
#include "gui/tools/AuthorWindow.h"
#include "support/MainWindowParts.h"
#include "ui_AuthorWindow.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

// 文本文件, 软件说明 and 软件作者.
class TestInfo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void hand_off_opens_the_shown_body();
    void description_is_read_in_its_encoding_data();
    void description_is_read_in_its_encoding();
    void delivered_description_is_written_when_missing();
    void author_window_opens_140_high();

private:
    std::unique_ptr<TestApp> app;
};

void TestInfo::hand_off_opens_the_shown_body() {
    // Holds a line break and characters outside ASCII, so a conversion on the way into temp.doc
    // would change the bytes.
    const QByteArray body = QStringLiteral("市政府决定：\r\n一、……").toUtf8();
    make_register(app->ctx, {{QStringLiteral("第一份"), QStringLiteral("1号"), QByteArray("x"), {}},
                             {QStringLiteral("第二份"), QStringLiteral("2号"), body, {}}});
    auto main = make_main_window(app->ctx);
    // Shows the second document: a command that took the first would write a single x.
    app->ctx.state.current_record_no = 2;
    main->refresh_display();
    // Opens the grid first, so that the check after the command can show it being hidden.
    trigger(*main, "ListAllItem");
    QVERIFY(listing_grid(*main)->isVisible());

    trigger(*main, "TextFileItem");
    QCOMPARE(app->launcher.opened, QStringList{app->path(QStringLiteral("temp.doc"))});
    QCOMPARE(file_bytes(app->path(QStringLiteral("temp.doc"))), body);
    QVERIFY(!listing_grid(*main)->isVisible());
    QVERIFY(!next_scan_button(*main)->isVisible());
    QVERIFY(app->message_box.shown.isEmpty());
}

void TestInfo::description_is_read_in_its_encoding_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");
    // "软件说明\r\n第二行" as the system code page (GBK) writes it.
    const QByteArray gbk("\xC8\xED\xBC\xFE\xCB\xB5\xC3\xF7\r\n\xB5\xDA\xB6\xFE\xD0\xD0");
    const QString text = QStringLiteral("软件说明\r\n第二行");
    QTest::newRow("GBK") << gbk << text;
    QTest::newRow("UTF-8") << text.toUtf8() << text;
    // The mark adds three bytes to the file but must not appear in the text.
    QTest::newRow("UTF-8 with byte-order mark")
        << QByteArray("\xEF\xBB\xBF") + text.toUtf8() << text;
    // ASCII bytes mean the same in GBK and UTF-8, so either reading gives this text.
    QTest::newRow("ASCII") << QByteArray("Korvane\n") << QStringLiteral("Korvane\n");
}

void TestInfo::description_is_read_in_its_encoding() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);
    write_file(app->path(QStringLiteral("说明.txt")), bytes);
    make_register(app->ctx, {{QStringLiteral("第一份"), QStringLiteral("1号"), {}, {}}});
    auto main = make_main_window(app->ctx);
    app->ctx.state.current_record_no = 1;
    main->refresh_display();

    trigger(*main, "DescriptionItem");
    QCOMPARE(info_box(*main)->text(), text);
    QVERIFY(!document_number_list(*main)->isVisible());
    QVERIFY(!sequence_list(*main)->isVisible());
    // Showing the text must not write it back, for example with GBK turned into UTF-8.
    QCOMPARE(file_bytes(app->path(QStringLiteral("说明.txt"))), bytes);
}

void TestInfo::delivered_description_is_written_when_missing() {
    make_register(app->ctx, {});
    auto main = make_main_window(app->ctx);
    trigger(*main, "DescriptionItem");
    const QString shown = info_box(*main)->text();
    QVERIFY(shown.startsWith(QStringLiteral("机关单位Korvane 软件说明")));
    for (const char* command : {"列出清单", "特别查找", "导入软盘", "软盘导入", "写备忘录"})
        QVERIFY2(shown.contains(QString::fromUtf8(command)), command);
    // The file has to hold the same text that was shown, encoded as UTF-8.
    QCOMPARE(QString::fromUtf8(file_bytes(app->path(QStringLiteral("说明.txt")))), shown);
}

void TestInfo::author_window_opens_140_high() {
    make_register(app->ctx, {});
    auto main = make_main_window(app->ctx);
    QSize size;
    QString text;
    QSize picture;
    // The window is at hand only inside this callback, so what is checked after the trigger is
    // copied into the locals above.
    app->drive_modal = [&](QDialog& dialog) {
        // A cast to a reference throws std::bad_cast if another kind of dialog was opened.
        auto& window = dynamic_cast<AuthorWindow&>(dialog);
        size = window.size();
        text = window.ui().AuthorText->text();
        picture = window.ui().AuthorPicture->pixmap().size();
        // A failure here leaves only the callback; the test function itself goes on.
        QVERIFY(window.ui().UpdateLink->openExternalLinks());
        QVERIFY(window.ui().UpdateLink->text().contains(QStringLiteral("href=\"https://")));
        QCOMPARE(window.parentWidget(), main.get());
    };
    trigger(*main, "AuthorItem");
    QCOMPARE(app->modal_opened, QStringList{QStringLiteral("AuthorWindow")});
    QCOMPARE(size, QSize(444, 140));
    QVERIFY(text.contains(QStringLiteral("Korvane 开发组")));
    QCOMPARE(picture, QSize(79, 123));
    QCOMPARE(app->ctx.state.ui_mode, AUTHOR_MODE);
}

int run_info_tests(int argc, char** argv) {
    TestInfo test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tools_info.moc"
