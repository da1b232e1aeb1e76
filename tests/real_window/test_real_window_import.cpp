#include "Screenshots.h"
#include "core/platform/IniFile.h"
#include "core/stores/Stores.h"
#include "gui/app/Commands.h"
#include "gui/main_window/MainWindow.h"
#include "gui/tools/TableImportWindow.h"
#include "support/MainWindowParts.h"
#include "support/RegisterBuilder.h"
#include "support/TestApp.h"
#include "ui_TableImportWindow.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QProcess>
#include <QScreen>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {} // namespace

// 导入表格 on a real display: the preview of a register kept in a workbook, its choices, the
// marks of texts too long, the report that follows a change, and the import it confirms.
class TestRealWindowImport : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void preview_of_a_register();
};

void TestRealWindowImport::preview_of_a_register() {
    QTemporaryDir tables;
    QProcess make;
    make.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(MAKE_TABLES), tables.path()});
    QVERIFY(make.waitForFinished(120000) && make.exitCode() == 0);

    TestApp app;
    QVERIFY(RegisterBuilder()
                .add(register_record({{reg::TITLE, QStringLiteral("已在登记簿中的文件")},
                                      {reg::NUMBER, QStringLiteral("既有〔2020〕1号")}}))
                .open_in(app.ctx.db));
    MainWindow main(app.ctx);
    install_commands(main, app.ctx);
    main.show();
    QVERIFY(QTest::qWaitForWindowExposed(&main));
    app.file_dialog.answers.append(QDir(tables.path()).filePath(QStringLiteral("register.xlsx")));

    bool driven = false;
    app.drive_modal = [&](QDialog& dialog) {
        auto* window = qobject_cast<TableImportWindow*>(&dialog);
        QVERIFY(window);
        QVERIFY(QTest::qWaitForWindowExposed(window));
        Ui::TableImportWindow& ui = window->ui();
        // The design's size, every control in sight inside it.
        QCOMPARE(window->size(), QSize(800, 560));
        for (QWidget* control :
             std::initializer_list<QWidget*>{ui.SheetBox, ui.PreviewTable, ui.ReportBox,
                                             ui.DuplicatesBox, ui.ImportButton, ui.CancelButton}) {
            QVERIFY(control->isVisible());
            QVERIFY(window->rect().contains(control->geometry()));
        }
        QCOMPARE(ui.SheetBox->currentText(), QStringLiteral("（全部工作表）"));
        // The 2023 sheet: its headings over the columns, one choice each.
        QCOMPARE(ui.PreviewTable->horizontalHeaderItem(4)->text(), QStringLiteral("标题"));
        QCOMPARE(window->choice_box(0)->currentText(), QStringLiteral("收发号"));
        QCOMPARE(window->choice_box(4)->currentText(), QStringLiteral("文名（标题）"));
        QCOMPARE(window->choice_box(5)->currentText(), QStringLiteral("不导入"));
        QVERIFY(window->choice_box(0)->isVisible());
        // The long title of row 4 is marked: it will be cut.
        QTableWidgetItem* long_title = ui.PreviewTable->item(2, 4);
        QVERIFY(long_title->background().color() != QColor());
        QVERIFY(long_title->toolTip().contains(QStringLiteral("的补充通知")));
        QVERIFY(ui.ReportBox->toPlainText().contains(QStringLiteral("将导入 8 行")));
        keep_screenshot(QStringLiteral("table_import_preview"));

        // 密级 goes to 保管: the report follows.
        QComboBox* secrecy = window->choice_box(6);
        secrecy->setCurrentIndex(secrecy->findText(QStringLiteral("保管")));
        QVERIFY(ui.ReportBox->toPlainText().contains(QStringLiteral("保管←密级")));
        keep_screenshot(QStringLiteral("table_import_choice"));

        app.message_box.answers.append(ANSWER_YES);
        ui.ImportButton->click();
        QCOMPARE(window->result(), int(QDialog::Accepted));
        driven = true;
    };
    menu_item(main, QStringLiteral("ImportTableItem"))->trigger();
    QVERIFY2(driven, app.message_box.shown.isEmpty()
                         ? "no window"
                         : qPrintable(app.message_box.shown.last().text));
    QCOMPARE(app.ctx.db.record_count(), 9);
    app.ctx.db.go_to_record(2);
    QCOMPARE(app.ctx.db.read_text(reg::CUSTODY), QStringLiteral("普通"));
    // The choice is there for the next import.
    QCOMPARE(IniFile(app.path(QStringLiteral("peizi.ini")))
                 .read(QStringLiteral("导入表格"), QStringLiteral("导入表格.密级"), QString()),
             QStringLiteral("保管"));
    QVERIFY(app.message_box.shown.last().text.startsWith(QStringLiteral("已导入 8 行")));
}

QTEST_MAIN(TestRealWindowImport)
#include "test_real_window_import.moc"
