#include "ToolsFixture.h"

#include "core/engine/RecordHistory.h"
#include "core/platform/Register.h"
#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "gui/tools/HistoryWindow.h"
#include "gui/tools/RecycleBinWindow.h"
#include "support/MainWindowParts.h"
#include "ui_HistoryWindow.h"
#include "ui_RecycleBinWindow.h"

#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QDateTime kDeletedAt(QDate(2026, 12, 10), QTime(9, 15));

QString cell_text(const QTableWidget& table, int row, int column) {
    const QTableWidgetItem* item = table.item(row, column);
    return item ? item->text() : QString();
}

// The register's record `record_no` deleted as 档案删除 deletes it: by the key it was read under.
void delete_record(RecordDatabase& db, int record_no) {
    db.go_to_record(record_no);
    QVERIFY(db.delete_and_purge(db.record_key()));
}

// The short fields of record_no changed to these values (by field number), as a modify does.
void modify_record(RecordDatabase& db, int record_no, const QHash<int, QVariant>& changes) {
    db.go_to_record(record_no);
    QList<QVariant> values(reg::FIELD_COUNT);
    for (auto it = changes.begin(); it != changes.end(); ++it)
        values[it.key() - 1] = it.value();
    QVERIFY(db.modify_record(db.record_key(), values));
}

} // namespace

// 回收站 and 修改记录 over a real register: what the windows list, what their buttons do and
// what the main window shows afterwards.
class TestHistoryWindows : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init() { app = std::make_unique<TestApp>(); }
    void cleanup() { app.reset(); }

    void bin_gives_a_deleted_document_back();
    void bin_lists_the_latest_deletion_first();
    void removal_for_good_is_confirmed_first_data();
    void removal_for_good_is_confirmed_first();
    void restore_over_a_number_in_use_asks_first_data();
    void restore_over_a_number_in_use_asks_first();
    void document_history_shows_the_changed_fields();
    void put_back_restores_a_past_version();
    void document_history_needs_a_shown_document();
    void register_history_filters_by_date_and_user_data();
    void register_history_filters_by_date_and_user();

private:
    // Opens the window of that menu item and lets `drive` act in it.
    template <typename Window>
    void in_window(MainWindow& main, const char* item, const std::function<void(Window&)>& drive) {
        bool driven = false;
        app->drive_modal = [&](QDialog& dialog) {
            auto* window = qobject_cast<Window*>(&dialog);
            QVERIFY(window);
            driven = true;
            drive(*window);
        };
        trigger(main, item);
        QVERIFY2(driven, item);
    }
    // A register of three documents, opened as the program opens it, in a main window
    // showing the first.
    std::unique_ptr<MainWindow> office_of_three() {
        make_register_file(QStringLiteral("xdgj.zfq"), office_docs(QStringLiteral("府"), 3));
        if (!open_register(app->ctx.db, nullptr))
            return nullptr;
        auto main = make_main_window(app->ctx);
        app->ctx.state.current_record_no = 1;
        main->refresh_display();
        return main;
    }

    std::unique_ptr<TestApp> app;
};

void TestHistoryWindows::bin_gives_a_deleted_document_back() {
    auto main = office_of_three();
    QVERIFY(main);
    RecordDatabase& db = app->ctx.db;
    const QList<QList<QVariant>> before = all_values(db);
    app->clock.value = kDeletedAt;
    delete_record(db, 2);
    main->refresh_display();
    QCOMPARE(db.record_count(), 2);

    in_window<RecycleBinWindow>(*main, "RecycleBinItem", [&](RecycleBinWindow& window) {
        QCOMPARE(window.windowTitle(), QStringLiteral("回收站"));
        const QTableWidget& table = *window.ui().BinTable;
        QCOMPARE(table.rowCount(), 1);
        QCOMPARE(cell_text(table, 0, 0), QStringLiteral("府-2"));
        QCOMPARE(cell_text(table, 0, 1), QStringLiteral("府文件2"));
        QCOMPARE(cell_text(table, 0, 2), value_text(kDeletedAt));
        QVERIFY(cell_text(table, 0, 3).startsWith(ChangeActor::of_this_computer().user));
        QVERIFY(window.ui().RestoreButton->isEnabled());
        window.ui().RestoreButton->click();
        QCOMPARE(table.rowCount(), 0);
        QVERIFY(!window.ui().RestoreButton->isEnabled());
        window.reject();
    });
    // Told where it went, and shown there: the last of the register, as it was.
    QCOMPARE(app->message_box.shown.size(), 1);
    const TestMessageBox::Shown& told = app->message_box.shown.last();
    QVERIFY2(told.text.contains(QStringLiteral("府-2")) &&
                 told.text.contains(QStringLiteral("第3份")),
             qPrintable(told.text));
    QCOMPARE(told.style, MB_ICONINFORMATION);
    QCOMPARE(app->ctx.state.current_record_no, 3);
    QCOMPARE(document_number_list(*main)->currentText(), QStringLiteral("府-2"));
    const QList<QList<QVariant>> after = all_values(db);
    QCOMPARE(after.size(), 3);
    QCOMPARE(after[2], before[1]);
}

void TestHistoryWindows::bin_lists_the_latest_deletion_first() {
    auto main = office_of_three();
    QVERIFY(main);
    RecordDatabase& db = app->ctx.db;
    app->clock.value = kDeletedAt;
    delete_record(db, 3);
    app->clock.value = kDeletedAt.addSecs(3600);
    delete_record(db, 1);
    main->refresh_display();
    in_window<RecycleBinWindow>(*main, "RecycleBinItem", [&](RecycleBinWindow& window) {
        const QTableWidget& table = *window.ui().BinTable;
        QCOMPARE(table.rowCount(), 2);
        QCOMPARE(cell_text(table, 0, 0), QStringLiteral("府-1"));
        QCOMPARE(cell_text(table, 1, 0), QStringLiteral("府-3"));
        QCOMPARE(cell_text(table, 0, 2), value_text(kDeletedAt.addSecs(3600)));
        window.reject();
    });
}

void TestHistoryWindows::removal_for_good_is_confirmed_first_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("left_in_bin");
    QTest::newRow("yes") << ANSWER_YES << 0;
    QTest::newRow("no") << ANSWER_NO << 1;
}

void TestHistoryWindows::removal_for_good_is_confirmed_first() {
    QFETCH(int, answer);
    QFETCH(int, left_in_bin);
    auto main = office_of_three();
    QVERIFY(main);
    delete_record(app->ctx.db, 2);
    main->refresh_display();
    app->message_box.answers = {answer};
    in_window<RecycleBinWindow>(*main, "RecycleBinItem", [&](RecycleBinWindow& window) {
        window.ui().PurgeButton->click();
        QCOMPARE(window.ui().BinTable->rowCount(), left_in_bin);
        window.reject();
    });
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown[0].style, MB_YESNO_QUESTION);
    QVERIFY(app->message_box.shown[0].text.contains(QStringLiteral("府-2")));
    QCOMPARE(int(RecordHistory(app->ctx.db).bin_entries().entries.size()), left_in_bin);
    QCOMPARE(app->ctx.db.record_count(), 2);
}

void TestHistoryWindows::restore_over_a_number_in_use_asks_first_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("documents");
    QTest::newRow("yes") << ANSWER_YES << 4;
    QTest::newRow("no") << ANSWER_NO << 3;
}

// A document of the same 文号 was entered again after the delete: restoring asks, names the
// one that holds the number, and does nothing unless the user agrees.
void TestHistoryWindows::restore_over_a_number_in_use_asks_first() {
    QFETCH(int, answer);
    QFETCH(int, documents);
    auto main = office_of_three();
    QVERIFY(main);
    RecordDatabase& db = app->ctx.db;
    delete_record(db, 2);
    add_document(db, {QStringLiteral("府文件2（重录）"), QStringLiteral("府-2"), "重录", {}});
    main->refresh_display();
    app->message_box.answers = {answer};
    in_window<RecycleBinWindow>(*main, "RecycleBinItem", [&](RecycleBinWindow& window) {
        window.ui().RestoreButton->click();
        QCOMPARE(window.ui().BinTable->rowCount(), 4 - documents);
        window.reject();
    });
    QVERIFY(!app->message_box.shown.isEmpty());
    const TestMessageBox::Shown& asked = app->message_box.shown[0];
    QCOMPARE(asked.style, MB_YESNO_QUESTION);
    QVERIFY2(asked.text.contains(QStringLiteral("第3份")), qPrintable(asked.text));
    QCOMPARE(db.record_count(), documents);
}

void TestHistoryWindows::document_history_shows_the_changed_fields() {
    auto main = office_of_three();
    QVERIFY(main);
    const QDateTime changed_at(QDate(2026, 12, 11), QTime(14, 5));
    app->clock.value = changed_at;
    modify_record(app->ctx.db, 1,
                  {{reg::TITLE, QStringLiteral("改过的标题")}, {reg::BODY, QByteArray("新正文")}});
    main->refresh_display();
    in_window<HistoryWindow>(*main, "DocumentHistoryItem", [&](HistoryWindow& window) {
        Ui::HistoryWindow& ui = window.ui();
        QVERIFY(window.for_document());
        QVERIFY(ui.NoteLabel->text().contains(QStringLiteral("府-1")));
        QVERIFY(ui.FilterButton->isHidden() && ui.UserList->isHidden());
        QVERIFY(!ui.RestoreVersionButton->isHidden());
        const QTableWidget& table = *ui.HistoryTable;
        QVERIFY(table.rowCount() >= 1);
        QCOMPARE(cell_text(table, 0, 0), value_text(changed_at));
        QCOMPARE(cell_text(table, 0, 2), ChangeActor::of_this_computer().user);
        QCOMPARE(cell_text(table, 0, 3), QStringLiteral("修改"));
        // Exactly the two changed items: the title by its values, the body by size.
        const QTableWidget& changes = *ui.ChangesTable;
        QCOMPARE(changes.rowCount(), 2);
        QStringList items;
        for (int row = 0; row < 2; ++row)
            items << cell_text(changes, row, 0);
        const int title_row = items.indexOf(QStringLiteral("文件名称"));
        QVERIFY2(title_row >= 0, qPrintable(items.join(',')));
        QCOMPARE(cell_text(changes, title_row, 1), QStringLiteral("府文件1"));
        QCOMPARE(cell_text(changes, title_row, 2), QStringLiteral("改过的标题"));
        const int body_row = 1 - title_row;
        QVERIFY(cell_text(changes, body_row, 1)
                    .startsWith(QString::number(QStringLiteral("府正文1").toUtf8().size()) +
                                QStringLiteral("字节")));
        QVERIFY(
            cell_text(changes, body_row, 2)
                .startsWith(QString::number(QByteArray("新正文").size()) + QStringLiteral("字节")));
        window.reject();
    });
}

// Two modifies, then the version after the first put back: the title is that version's, the
// body stays the newest, and the put back is itself in the history.
void TestHistoryWindows::put_back_restores_a_past_version() {
    auto main = office_of_three();
    QVERIFY(main);
    RecordDatabase& db = app->ctx.db;
    app->clock.value = kDeletedAt;
    modify_record(db, 1, {{reg::TITLE, QStringLiteral("第一次改")}});
    app->clock.value = kDeletedAt.addSecs(60);
    modify_record(db, 1,
                  {{reg::TITLE, QStringLiteral("第二次改")}, {reg::BODY, QByteArray("最新正文")}});
    main->refresh_display();
    app->message_box.answers = {ANSWER_YES};
    in_window<HistoryWindow>(*main, "DocumentHistoryItem", [&](HistoryWindow& window) {
        Ui::HistoryWindow& ui = window.ui();
        QVERIFY(ui.HistoryTable->rowCount() >= 2);
        QCOMPARE(cell_text(*ui.HistoryTable, 1, 0), value_text(kDeletedAt));
        ui.HistoryTable->selectRow(1);
        QVERIFY(ui.RestoreVersionButton->isEnabled());
        ui.RestoreVersionButton->click();
        QCOMPARE(cell_text(*ui.HistoryTable, 0, 3), QStringLiteral("恢复旧版本"));
        window.reject();
    });
    QCOMPARE(app->message_box.shown.size(), 2);
    QCOMPARE(app->message_box.shown[0].style, MB_YESNO_QUESTION);
    QCOMPARE(app->message_box.shown[1].text, QStringLiteral("已恢复此版本。"));
    QCOMPARE(app->ctx.state.current_record_no, 1);
    db.go_to_record(1);
    QCOMPARE(db.read_text(reg::TITLE), QStringLiteral("第一次改"));
    QCOMPARE(db.read_bytes(reg::BODY), QByteArray("最新正文"));
    QCOMPARE(db.record_count(), 3);
}

void TestHistoryWindows::document_history_needs_a_shown_document() {
    make_register(app->ctx, {});
    auto main = make_main_window(app->ctx);
    main->refresh_display();
    trigger(*main, "DocumentHistoryItem");
    QVERIFY(app->modal_opened.isEmpty());
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown[0].text, QStringLiteral("登记簿中还没有文件"));
}

void TestHistoryWindows::register_history_filters_by_date_and_user_data() {
    QTest::addColumn<QDate>("from");
    QTest::addColumn<QDate>("to");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("listed");
    // Invalid dates: the window's own, the last thirty days before the clock's day.
    QTest::newRow("as opened") << QDate() << QDate() << QString() << QStringList{"li"};
    QTest::newRow("the month") << QDate(2026, 11, 1) << QDate(2026, 11, 30) << QString()
                               << QStringList{"li", "zhang"};
    QTest::newRow("one user") << QDate(2026, 11, 1) << QDate(2026, 11, 30)
                              << QStringLiteral("zhang") << QStringList{"zhang"};
    QTest::newRow("its first day")
        << QDate(2026, 11, 2) << QDate(2026, 11, 2) << QString() << QStringList{"zhang"};
    QTest::newRow("nobody then") << QDate(2026, 10, 1) << QDate(2026, 10, 31) << QString()
                                 << QStringList{};
}

void TestHistoryWindows::register_history_filters_by_date_and_user() {
    QFETCH(QDate, from);
    QFETCH(QDate, to);
    QFETCH(QString, user);
    QFETCH(QStringList, listed);
    auto main = office_of_three();
    QVERIFY(main);
    RecordDatabase& db = app->ctx.db;
    db.set_actor({QStringLiteral("办公室-1"), QStringLiteral("zhang"), QString()});
    app->clock.value = QDateTime(QDate(2026, 11, 2), QTime(23, 59));
    modify_record(db, 1, {{reg::TITLE, QStringLiteral("张改的")}});
    db.set_actor({QStringLiteral("办公室-2"), QStringLiteral("li"), QString()});
    app->clock.value = QDateTime(QDate(2026, 11, 20), QTime(8, 0));
    modify_record(db, 2, {{reg::TITLE, QStringLiteral("李改的")}});
    app->clock.value = QDateTime(QDate(2026, 12, 13), QTime(10, 0));
    main->refresh_display();

    in_window<HistoryWindow>(*main, "RegisterHistoryItem", [&](HistoryWindow& window) {
        Ui::HistoryWindow& ui = window.ui();
        QVERIFY(!window.for_document());
        QVERIFY(ui.RestoreVersionButton->isHidden());
        QVERIFY(ui.UserList->findData(QStringLiteral("zhang")) > 0);
        QVERIFY(ui.UserList->findData(QStringLiteral("li")) > 0);
        if (from.isValid()) {
            ui.FromDateBox->setDate(from);
            ui.ToDateBox->setDate(to);
            ui.UserList->setCurrentIndex(ui.UserList->findData(user));
            ui.FilterButton->click();
        }
        // The modifies listed, by who made them, the latest first.
        QStringList users;
        for (int row = 0; row < ui.HistoryTable->rowCount(); ++row)
            if (cell_text(*ui.HistoryTable, row, 3) == QStringLiteral("修改"))
                users << cell_text(*ui.HistoryTable, row, 2);
        QCOMPARE(users, listed);
        for (const HistoryEntry& entry : window.entries()) {
            QVERIFY(!from.isValid() || entry.when.date() >= from);
            QVERIFY(!from.isValid() || entry.when.date() <= to);
            QVERIFY(user.isEmpty() || entry.who.user == user);
        }
        window.reject();
    });
}

int run_history_tests(int argc, char** argv) {
    TestHistoryWindows test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_tools_history.moc"
