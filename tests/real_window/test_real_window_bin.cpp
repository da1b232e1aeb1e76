#include "DisplayedRecord.h"
#include "Screenshots.h"
#include "WindowGeometry.h"

#include "gui/app/Commands.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/tools/HistoryWindow.h"
#include "gui/tools/RecycleBinWindow.h"
#include "gui/tools/TextSearchWindow.h"
#include "support/MainWindowParts.h"
#include "ui_HistoryWindow.h"
#include "ui_RecycleBinWindow.h"
#include "ui_TextSearchWindow.h"

#include <QApplication>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kNumber = QStringLiteral("X府发〔2024〕17号");
const QString kPhrase = QStringLiteral("档案整理范围");

// The header of every column reads whole.
void headers_whole(const QTableWidget& table) {
    for (int column = 0; column < table.columnCount(); ++column) {
        const QString text = table.horizontalHeaderItem(column)->text();
        QVERIFY2(table.horizontalHeader()->fontMetrics().horizontalAdvance(text) <
                     table.columnWidth(column),
                 qPrintable(text));
    }
}

} // namespace

// 档案删除 no longer loses a document: on a real display it goes into 回收站, comes back with
// 恢复 under its new number, is found by its body again, and its 修改记录 tells the story.
class TestRealWindowBin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void deleted_document_comes_back_from_the_bin();
    void menus_offer_the_bin_and_the_history();

private:
    std::unique_ptr<MainWindow> open_main() {
        auto window = std::make_unique<MainWindow>(app->ctx);
        if (!window->open({}))
            return nullptr;
        window->setGeometry(QRect(QPoint(20, 20), QSize(794, 581)));
        if (!QTest::qWaitForWindowExposed(window.get()))
            return nullptr;
        install_commands(*window, app->ctx);
        return window;
    }
    // Opens the window of a menu item and lets `drive` act in it, shown on the display.
    template <typename Window>
    void in_window(MainWindow& main, const char* item, const std::function<void(Window&)>& drive) {
        bool driven = false;
        app->drive_modal = [&](QDialog& dialog) {
            auto* window = qobject_cast<Window*>(&dialog);
            QVERIFY(window);
            window->show();
            QVERIFY(QTest::qWaitForWindowExposed(window));
            driven = true;
            drive(*window);
        };
        menu_item(main, QString::fromLatin1(item))->trigger();
        QVERIFY2(driven, item);
    }

    std::unique_ptr<TestApp> app;
};

void TestRealWindowBin::deleted_document_comes_back_from_the_bin() {
    QList<QVariant> kept = full_record(QStringLiteral("关于春节值班安排的通知"));
    kept[reg::NUMBER - 1] = QStringLiteral("X府发〔2024〕3号");
    QList<QVariant> deleted = full_record();
    deleted[reg::BODY - 1] =
        QStringLiteral("各乡镇人民政府：\r\n    现将%1等事项通知如下。").arg(kPhrase).toUtf8();
    QList<QVariant> last = full_record(QStringLiteral("关于年终总结的通知"));
    last[reg::NUMBER - 1] = QStringLiteral("X府发〔2024〕30号");
    QVERIFY(RegisterBuilder().add_records({kept, deleted, last}).write());
    auto main = open_main();
    QVERIFY(main);
    app->ctx.state.current_record_no = 2;
    main->refresh_display();
    QCOMPARE(document_number_list(*main)->currentText(), kNumber);

    // A change first, so that the history has more to tell than the delete.
    app->clock.value = QDateTime(QDate(2026, 12, 12), QTime(15, 30));
    in_window<RecordEditorWindow>(*main, "ModifyRecordItem", [&](RecordEditorWindow& editor) {
        editor.findChild<QLineEdit*>(QStringLiteral("RemarksBox"))
            ->setText(QStringLiteral("已于月底前回复"));
        auto* body = editor.findChild<QTextEdit*>(QStringLiteral("EditorBodyBox"));
        body->setFocus();
        body->moveCursor(QTextCursor::End);
        QInputMethodEvent typed;
        typed.setCommitString(QStringLiteral("（已办）"));
        QApplication::sendEvent(body, &typed);
        editor.findChild<QPushButton*>(QStringLiteral("ModifyButton"))->click();
    });
    // 档案删除 through the editor, answered Yes.
    app->clock.value = QDateTime(QDate(2026, 12, 13), QTime(9, 5));
    app->message_box.answers = {ANSWER_YES};
    in_window<RecordEditorWindow>(*main, "DeleteRecordItem", [&](RecordEditorWindow& editor) {
        editor.findChild<QPushButton*>(QStringLiteral("DeleteButton"))->click();
    });
    QCOMPARE(app->message_box.shown.last().text, QStringLiteral("已删除!"));
    QCOMPARE(app->ctx.db.record_count(), 2);
    QCOMPARE(document_number_list(*main)->findText(kNumber), -1);

    app->clock.value = QDateTime(QDate(2026, 12, 13), QTime(9, 20));
    app->message_box.shown.clear();
    in_window<RecycleBinWindow>(*main, "RecycleBinItem", [&](RecycleBinWindow& window) {
        QCOMPARE(window.windowTitle(), QStringLiteral("回收站"));
        const QTableWidget& table = *window.ui().BinTable;
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(table.item(0, 0)->text(), kNumber);
        whole_inside(window, {QStringLiteral("NoteLabel"), QStringLiteral("BinTable"),
                              QStringLiteral("RestoreButton"), QStringLiteral("PurgeButton"),
                              QStringLiteral("CloseButton")});
        headers_whole(table);
        keep_screenshot(QStringLiteral("recycle_bin"));
        // Every cell is readable whole.
        for (int column : {0, 1, 2, 3}) {
            const QRect cell = table.visualItemRect(table.item(0, column));
            QVERIFY2(table.viewport()->rect().contains(cell), qPrintable(QString::number(column)));
            const int needed = table.fontMetrics().horizontalAdvance(table.item(0, column)->text());
            QVERIFY2(needed < cell.width(), qPrintable(QStringLiteral("column %1 needs %2 px of %3")
                                                           .arg(column)
                                                           .arg(needed)
                                                           .arg(cell.width())));
        }
        QTest::mouseClick(window.ui().RestoreButton, Qt::LeftButton);
        QTRY_COMPARE(table.rowCount(), 0);
        window.reject();
    });
    QCOMPARE(app->message_box.shown.size(), 1);
    QVERIFY2(app->message_box.shown[0].text.contains(QStringLiteral("第3份")),
             qPrintable(app->message_box.shown[0].text));

    // Back in the record view, at the end of the register, with its body.
    QCOMPARE(app->ctx.db.record_count(), 3);
    QCOMPARE(document_number_list(*main)->currentText(), kNumber);
    QCOMPARE(app->ctx.state.current_record_no, 3);
    QVERIFY(body_text_box(*main)->isVisible());
    QVERIFY(body_text_box(*main)->toPlainText().contains(kPhrase));
    QVERIFY(info_box(*main)->toPlainText().contains(
        QStringLiteral("关于做好2025年度档案整理工作的通知")));

    // Its 修改记录: the change, the delete and the restore, the latest first.
    in_window<HistoryWindow>(*main, "DocumentHistoryItem", [&](HistoryWindow& window) {
        Ui::HistoryWindow& ui = window.ui();
        QVERIFY(ui.HistoryTable->rowCount() >= 3);
        QCOMPARE(ui.HistoryTable->item(0, 3)->text(), QStringLiteral("从回收站恢复"));
        QCOMPARE(ui.HistoryTable->item(1, 3)->text(), QStringLiteral("删除（放入回收站）"));
        QCOMPARE(ui.HistoryTable->item(2, 3)->text(), QStringLiteral("修改"));
        ui.HistoryTable->selectRow(2);
        // The remarks by their values, the body by its size and digest.
        QCOMPARE(ui.ChangesTable->rowCount(), 2);
        QCOMPARE(ui.ChangesTable->item(0, 0)->text(), QStringLiteral("正文"));
        QVERIFY(ui.ChangesTable->item(0, 1)->text().contains(QStringLiteral("字节，摘要")));
        QCOMPARE(ui.ChangesTable->item(1, 0)->text(), QStringLiteral("其他备注"));
        QCOMPARE(ui.ChangesTable->item(1, 2)->text(), QStringLiteral("已于月底前回复"));
        QVERIFY(ui.RestoreVersionButton->isEnabled());
        whole_inside(window,
                     {QStringLiteral("NoteLabel"), QStringLiteral("HistoryTable"),
                      QStringLiteral("ChangesLabel"), QStringLiteral("ChangesTable"),
                      QStringLiteral("RestoreVersionButton"), QStringLiteral("CloseButton")});
        headers_whole(*ui.HistoryTable);
        keep_screenshot(QStringLiteral("history_document"));
        window.reject();
    });
    in_window<HistoryWindow>(*main, "RegisterHistoryItem", [&](HistoryWindow& window) {
        Ui::HistoryWindow& ui = window.ui();
        QVERIFY(ui.HistoryTable->rowCount() >= 3);
        whole_inside(window, {QStringLiteral("FromLabel"), QStringLiteral("FromDateBox"),
                              QStringLiteral("ToLabel"), QStringLiteral("ToDateBox"),
                              QStringLiteral("UserLabel"), QStringLiteral("UserList"),
                              QStringLiteral("FilterButton"), QStringLiteral("HistoryTable"),
                              QStringLiteral("ChangesTable"), QStringLiteral("CloseButton")});
        QVERIFY(ui.RestoreVersionButton->isHidden());
        QVERIFY(ui.FromDateBox->fontMetrics().horizontalAdvance(ui.FromDateBox->text()) <
                ui.FromDateBox->width());
        keep_screenshot(QStringLiteral("history_register"));
        window.reject();
    });

    // 特别查找 finds it by its body again.
    in_window<TextSearchWindow>(*main, "SpecialSearchItem", [&](TextSearchWindow& window) {
        window.ui().KeywordBox->setText(kPhrase);
        QTest::mouseClick(window.ui().TryButton, Qt::LeftButton);
    });
    QTableView* grid = listing_grid(*main);
    QTRY_VERIFY(grid->isVisible());
    QCOMPARE(grid->model()->rowCount(), 1);
    QCOMPARE(grid->model()->index(0, 1).data().toString(), kNumber);
}

// 其他功能 holds 回收站 and 修改记录, 调出文件 its own 修改记录 of the shown document.
void TestRealWindowBin::menus_offer_the_bin_and_the_history() {
    QVERIFY(RegisterBuilder().add_records({full_record()}).write());
    auto main = open_main();
    QVERIFY(main);
    auto* other = main->findChild<QMenu*>(QStringLiteral("OtherMenu"));
    auto* call_up = main->findChild<QMenu*>(QStringLiteral("CallUpFileMenu"));
    QStringList other_items;
    for (const QAction* action : other->actions())
        other_items << action->text();
    QVERIFY2(other_items.contains(QStringLiteral("回收站")) &&
                 other_items.contains(QStringLiteral("修改记录")),
             qPrintable(other_items.join(',')));
    QStringList call_up_items;
    for (const QAction* action : call_up->actions())
        call_up_items << action->text();
    QCOMPARE(call_up_items.last(), QStringLiteral("修改记录"));

    auto* bar = main->findChild<QMenuBar*>(QStringLiteral("MainMenuBar"));
    other->popup(main->mapToGlobal(bar->actionGeometry(other->menuAction()).bottomLeft()) +
                 QPoint(0, bar->y()));
    QVERIFY(QTest::qWaitForWindowExposed(other));
    keep_screenshot(QStringLiteral("menu_other"));
    other->setActiveAction(call_up->menuAction());
    call_up->popup(other->mapToGlobal(other->actionGeometry(call_up->menuAction()).topRight()));
    QVERIFY(QTest::qWaitForWindowExposed(call_up));
    keep_screenshot(QStringLiteral("menu_call_up_file"));
    call_up->close();
    other->close();
}

QTEST_MAIN(TestRealWindowBin)
#include "test_real_window_bin.moc"
