#include "../shared_register/ServerFixture.h"
#include "core/engine/RecordHistory.h"
#include "core/stores/Stores.h"
#include "gui/editor/ConflictWindow.h"
#include "gui/editor/EditorCommands.h"
#include "gui/editor/RecordEditorWindow.h"
#include "gui/main_window/MainWindow.h"
#include "gui/memo/MemoCommands.h"
#include "gui/tools/HistoryWindow.h"
#include "gui/tools/Listing.h"
#include "gui/tools/RecycleBinWindow.h"
#include "gui/tools/ToolCommands.h"
#include "support/MainWindowParts.h"
#include "support/RegisterBuilder.h"
#include "support/TestApp.h"
#include "ui_ConflictWindow.h"
#include "ui_HistoryWindow.h"
#include "ui_RecycleBinWindow.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

QLineEdit* box(QWidget& window, const char* name) {
    return window.findChild<QLineEdit*>(QString::fromLatin1(name));
}

QPushButton* button(QWidget& window, const char* name) {
    return window.findChild<QPushButton*>(QString::fromLatin1(name));
}

// What the user does when picking an item of a list with the mouse.
void choose(QComboBox* list, int row) {
    list->setCurrentIndex(row);
    Q_EMIT list->activated(row);
}

// The documents both computers start from: 文件一 .. 文件四, K-1 .. K-4, each with a body.
QList<QVariant> document(int n) {
    static const QString names[] = {QStringLiteral("一"), QStringLiteral("二"),
                                    QStringLiteral("三"), QStringLiteral("四")};
    return register_record({{reg::TITLE, QStringLiteral("文件") + names[n - 1]},
                            {reg::NUMBER, QStringLiteral("K-%1").arg(n)},
                            {reg::ISSUER, QStringLiteral("县政府办")},
                            {reg::BODY, QStringLiteral("第%1份的正文").arg(n).toUtf8()}});
}

// The number of the document titled `title` in db's order now, 0 when there is none.
int number_titled(RecordDatabase& db, const QString& title) {
    for (db.go_first(); !db.at_end(); db.skip_records())
        if (db.read_text(reg::TITLE) == title)
            return db.record_number();
    return 0;
}

} // namespace

// Two computers on one register on the server: this program's windows (the main window, the
// editor, the memo window, the reminders) and another computer's writes through the engine.
// Every window addresses the document it shows by its identity and the version it read,
// never by its number; a read that fails is told, never shown or stored as an empty document.
class TestAppSharedIdentity : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void refused_modify_shows_both_versions_data();
    void refused_modify_shows_both_versions();
    void delete_names_only_the_version_seen_data();
    void delete_names_only_the_version_seen();
    void reminder_leads_to_its_document_data();
    void reminder_leads_to_its_document();
    void outage_between_read_and_save_data();
    void outage_between_read_and_save();
    void reads_in_an_outage_are_told_data();
    void reads_in_an_outage_are_told();
    void put_back_names_the_version_seen_data();
    void put_back_names_the_version_seen();
    void bin_restore_of_a_document_restored_elsewhere();

private:
    // The register as the server has it now, read by a computer of its own.
    QStringList stored(int field_no);
    // Opens the editor on the document of number record_no as the user does, and lets
    // drive run inside it.
    void open_editor_on(int record_no, int16_t mode, const std::function<void(QDialog&)>& drive);

    ServerFixture m_fixture;
    int m_databases = 0;
    QString m_database;
    QString m_connection_string;
    std::unique_ptr<TestApp> app;
    std::unique_ptr<MainWindow> main;
    std::function<void(QDialog&)> m_drive_editor;
    std::function<void(QDialog&)> m_drive_inner;
    // The other computer.
    RegisterServer m_other_server;
    std::unique_ptr<RecordDatabase> other;
};

void TestAppSharedIdentity::initTestCase() {
    const Outcome started = m_fixture.start();
    if (!started)
        QSKIP(qPrintable(started.problem()));
}

void TestAppSharedIdentity::init() {
    const QString name = QStringLiteral("identity%1").arg(++m_databases);
    m_database = name;
    QVERIFY(m_fixture.fresh_database(name));
    m_connection_string = m_fixture.server.connection_string(name);
    app = std::make_unique<TestApp>();
    app->ctx.server = std::make_shared<RegisterServer>(
        RegisterServer{m_connection_string, QString(), m_fixture.connect(name)});
    QVERIFY(open_register(app->ctx.db, app->ctx.server.get()).ok());
    for (int n = 1; n <= 4; ++n)
        QVERIFY(app->ctx.db.add_record(document(n)));
    m_other_server = {m_connection_string, QString(), m_fixture.connect(name)};
    other = std::make_unique<RecordDatabase>();
    QVERIFY(open_register(*other, &m_other_server).ok());
    main = std::make_unique<MainWindow>(app->ctx);
    install_memo_commands(*main, app->ctx);
    main->refresh_display();
}

void TestAppSharedIdentity::cleanup() {
    m_drive_editor = {};
    m_drive_inner = {};
    if (!m_fixture.server.running())
        QVERIFY(m_fixture.server.start().ok());
    main.reset();
    other.reset();
    m_other_server = {};
    app.reset();
}

QStringList TestAppSharedIdentity::stored(int field_no) {
    RecordDatabase reader;
    const RegisterServer server{m_connection_string, QString(), m_fixture.connect(m_database)};
    QStringList values;
    if (!open_register(reader, &server).ok())
        return {QStringLiteral("(unreadable)")};
    for (reader.go_first(); !reader.at_end(); reader.skip_records())
        values.append(reader.read_text(field_no));
    return values;
}

void TestAppSharedIdentity::open_editor_on(int record_no, int16_t mode,
                                           const std::function<void(QDialog&)>& drive) {
    choose(sequence_list(*main), record_no - 1);
    m_drive_editor = drive;
    // The editor is driven by one routine, any dialog it opens by another, so that neither
    // replaces the routine running.
    app->drive_modal = [this](QDialog& dialog) {
        if (dialog.objectName() == QLatin1String("RecordEditorWindow"))
            m_drive_editor(dialog);
        else if (m_drive_inner)
            m_drive_inner(dialog);
    };
    open_editor(*main, app->ctx, mode);
}

// 资料修改 on 文件二 while the other computer changes it (and, in some rows, first deletes an
// earlier document, so that 文件二 is no longer number 2 there). The save is refused, both
// versions are shown side by side; keeping one's changes puts them onto the other's version
// (the other's changes to other fields stay), dropping them leaves the other's version. A
// retry never writes over a version the user has not seen, nor over another document.
void TestAppSharedIdentity::refused_modify_shows_both_versions_data() {
    QTest::addColumn<bool>("earlier_deleted");
    QTest::addColumn<bool>("keep_mine");
    QTest::newRow("keep mine") << false << true;
    QTest::newRow("drop mine, then confirm again") << false << false;
    QTest::newRow("earlier deleted, keep mine") << true << true;
    QTest::newRow("earlier deleted, drop mine, then confirm again") << true << false;
}

void TestAppSharedIdentity::refused_modify_shows_both_versions() {
    QFETCH(bool, earlier_deleted);
    QFETCH(bool, keep_mine);
    QStringList shown_mine;
    QStringList shown_theirs;
    QString editor_title_after;
    open_editor_on(2, MODIFY_MODE, [&](QDialog& editor) {
        box(editor, "DocNameBox")->setText(QStringLiteral("甲改的标题"));
        // Meanwhile, at the other computer.
        if (earlier_deleted) {
            other->go_to_record(1);
            QVERIFY(other->delete_and_purge());
        }
        other->go_to_record(number_titled(*other, QStringLiteral("文件二")));
        QList<QVariant> theirs(reg::FIELD_COUNT);
        theirs[reg::TITLE - 1] = QStringLiteral("乙改的标题");
        theirs[reg::ISSUER - 1] = QStringLiteral("乙改的发文人");
        QVERIFY(other->modify_record(theirs));

        m_drive_inner = [&](QDialog& dialog) {
            auto* conflict = qobject_cast<ConflictWindow*>(&dialog);
            QVERIFY(conflict);
            QTableWidget& table = *conflict->ui().ConflictTable;
            for (int row = 0; row < table.rowCount(); ++row) {
                shown_mine.append(table.item(row, 1)->text());
                shown_theirs.append(table.item(row, 2)->text());
            }
            (keep_mine ? conflict->ui().KeepMineButton : conflict->ui().TakeTheirsButton)->click();
        };
        button(editor, "ModifyButton")->click();
        if (!keep_mine) {
            // The editor shows the stored version now; confirming it again stores it as it is.
            QVERIFY(editor.isVisible());
            QCOMPARE(box(editor, "DocNameBox")->text(), QStringLiteral("乙改的标题"));
            button(editor, "ModifyButton")->click();
        }
        QVERIFY(!editor.isVisible());
    });
    QVERIFY2(shown_mine.contains(QStringLiteral("甲改的标题")), qPrintable(shown_mine.join('|')));
    QVERIFY(shown_theirs.contains(QStringLiteral("乙改的标题")));
    QVERIFY(shown_theirs.contains(QStringLiteral("乙改的发文人")));

    const QString title = keep_mine ? QStringLiteral("甲改的标题") : QStringLiteral("乙改的标题");
    QStringList titles{QStringLiteral("文件一"), title, QStringLiteral("文件三"),
                       QStringLiteral("文件四")};
    if (earlier_deleted)
        titles.removeFirst();
    QCOMPARE(stored(reg::TITLE), titles);
    // The other computer's change to a field this user did not touch is kept either way.
    QCOMPARE(stored(reg::ISSUER).count(QStringLiteral("乙改的发文人")), 1);
    QCOMPARE(stored(reg::BODY).count(QStringLiteral("第2份的正文")), 1);
    QCOMPARE(stored(reg::BODY).count(QStringLiteral("第3份的正文")), 1);
}

// 档案删除 of a document the other computer deleted or changed since it was shown.
void TestAppSharedIdentity::delete_names_only_the_version_seen_data() {
    QTest::addColumn<bool>("deleted_there");
    QTest::addColumn<QString>("told");
    QTest::addColumn<QStringList>("titles");
    QTest::newRow("deleted there")
        << true << QStringLiteral("该文件已被他人删除")
        << QStringList{QStringLiteral("文件一"), QStringLiteral("文件三"),
                       QStringLiteral("文件四")};
    QTest::newRow("changed there")
        << false << QStringLiteral("该文件已被他人修改，没有删除")
        << QStringList{QStringLiteral("文件一"), QStringLiteral("乙改的标题"),
                       QStringLiteral("文件三"), QStringLiteral("文件四")};
}

void TestAppSharedIdentity::delete_names_only_the_version_seen() {
    QFETCH(bool, deleted_there);
    QFETCH(QString, told);
    QFETCH(QStringList, titles);
    open_editor_on(2, DELETE_MODE, [&](QDialog& editor) {
        other->go_to_record(2);
        if (deleted_there) {
            QVERIFY(other->delete_and_purge());
        } else {
            QList<QVariant> theirs(reg::FIELD_COUNT);
            theirs[reg::TITLE - 1] = QStringLiteral("乙改的标题");
            QVERIFY(other->modify_record(theirs));
        }
        app->message_box.answers = {ANSWER_YES};
        button(editor, "DeleteButton")->click();
        if (!deleted_there)
            QCOMPARE(box(editor, "DocNameBox")->text(), QStringLiteral("乙改的标题"));
    });
    QVERIFY(!app->message_box.shown.isEmpty());
    QVERIFY2(app->message_box.shown.last().text.contains(told),
             qPrintable(app->message_box.shown.last().text));
    QCOMPARE(stored(reg::TITLE), titles);
}

// A reminder line leads to the document it was written for after the other computer
// deleted an earlier one (its number there is one less now), and says so when its own
// document was deleted.
void TestAppSharedIdentity::reminder_leads_to_its_document_data() {
    QTest::addColumn<int>("deleted"); // the document the other computer deletes
    QTest::addColumn<QString>("shown");
    QTest::newRow("an earlier one deleted") << 3 << QStringLiteral("文件四");
    QTest::newRow("its own deleted") << 4 << QString();
}

void TestAppSharedIdentity::reminder_leads_to_its_document() {
    QFETCH(int, deleted);
    QFETCH(QString, shown);
    QList<QVariant> reminder(reg::FIELD_COUNT);
    reminder[reg::REMINDER - 1] = app->clock.value.addDays(1);
    app->ctx.db.go_to_record(4);
    QVERIFY(app->ctx.db.modify_record(reminder));
    app->ctx.db.close_all_databases();
    main = std::make_unique<MainWindow>(app->ctx);
    QVERIFY(main->open({}));
    const QString line = info_box(*main)->text().trimmed();
    QVERIFY2(line.contains(QStringLiteral("序号:4")), qPrintable(line));

    QVERIFY(other->refresh()); // it sees the reminder set, as a refresh shows it
    other->go_to_record(deleted);
    QVERIFY(other->delete_and_purge());
    Q_EMIT info_box(*main)->line_activated(line);
    if (shown.isEmpty()) {
        QCOMPARE(app->message_box.shown.size(), 1);
        QCOMPARE(app->message_box.shown[0].text, QStringLiteral("这条提醒的文件已被他人删除"));
    } else {
        QVERIFY(app->message_box.shown.isEmpty());
        QVERIFY2(info_box(*main)->text().contains(shown), qPrintable(info_box(*main)->text()));
        QCOMPARE(app->ctx.state.current_record_no, 3);
    }
}

// The server goes away between the editor's read and its save. Restarted meanwhile, the save
// works at once (the connection is made again before the first statement, not after it
// fails). Down at the save, the save fails with the reason and stores nothing; once the
// server is back the same editor saves what it shows, with no field blanked.
void TestAppSharedIdentity::outage_between_read_and_save_data() {
    QTest::addColumn<bool>("back_before_save");
    QTest::newRow("restarted while the editor is open") << true;
    QTest::newRow("down at the save, back for the retry") << false;
}

void TestAppSharedIdentity::outage_between_read_and_save() {
    QFETCH(bool, back_before_save);
    open_editor_on(2, MODIFY_MODE, [&](QDialog& editor) {
        box(editor, "DocNameBox")->setText(QStringLiteral("改过的标题"));
        QVERIFY(m_fixture.server.stop().ok());
        if (back_before_save)
            QVERIFY(m_fixture.server.start().ok());
        button(editor, "ModifyButton")->click();
        if (!back_before_save) {
            QCOMPARE(app->message_box.shown.size(), 1);
            QVERIFY2(app->message_box.shown[0].text.startsWith(QStringLiteral("修改失败，请重试")),
                     qPrintable(app->message_box.shown[0].text));
            QVERIFY(editor.isVisible());
            QVERIFY(m_fixture.server.start().ok());
            app->message_box.shown.clear();
            button(editor, "ModifyButton")->click();
        }
        QVERIFY(!editor.isVisible());
    });
    QVERIFY(!app->message_box.shown.isEmpty());
    QCOMPARE(app->message_box.shown[0].text, QStringLiteral("修改成功!"));
    QCOMPARE(stored(reg::TITLE),
             (QStringList{QStringLiteral("文件一"), QStringLiteral("改过的标题"),
                          QStringLiteral("文件三"), QStringLiteral("文件四")}));
    QCOMPARE(stored(reg::NUMBER), (QStringList{QStringLiteral("K-1"), QStringLiteral("K-2"),
                                               QStringLiteral("K-3"), QStringLiteral("K-4")}));
    QCOMPARE(stored(reg::BODY).count(QStringLiteral("第2份的正文")), 1);
    QCOMPARE(stored(reg::ISSUER).count(QStringLiteral("县政府办")), 4);
}

// With the server down, what a window would read is told as unreadable: 资料修改 and the memo
// windows do not open on empty values, 刷新显示 keeps the lists it showed. Once the server is
// back, the same actions show the document at once.
void TestAppSharedIdentity::reads_in_an_outage_are_told_data() {
    QTest::addColumn<QString>("action");
    QTest::newRow("资料修改") << QStringLiteral("modify");
    QTest::newRow("写备忘录") << QStringLiteral("WriteMemoItem");
    QTest::newRow("看备忘录") << QStringLiteral("ReadMemoItem");
    QTest::newRow("刷新显示") << QStringLiteral("refresh");
    QTest::newRow("查询") << QStringLiteral("field search");
    QTest::newRow("特别查找") << QStringLiteral("body search");
    QTest::newRow("列表") << QStringLiteral("listing");
}

void TestAppSharedIdentity::reads_in_an_outage_are_told() {
    QFETCH(QString, action);
    choose(sequence_list(*main), 1);
    // A page not read yet: the editor's read is the first to need the server.
    app->ctx.db.refresh();
    QStringList editor_titles;
    app->drive_modal = [&](QDialog& dialog) {
        editor_titles.append(dialog.windowTitle());
        if (auto* name = box(dialog, "DocNameBox"))
            editor_titles.append(name->text());
    };
    QString answer; // what the search or the listing shows
    auto act = [&] {
        if (action == QLatin1String("modify")) {
            open_editor(*main, app->ctx, MODIFY_MODE);
        } else if (action == QLatin1String("refresh")) {
            main->refresh_display();
        } else if (action == QLatin1String("field search")) {
            app->drive_modal = [&](QDialog& dialog) {
                box(dialog, "DocNameBox")->setText(QStringLiteral("文件二"));
                button(dialog, "SearchButton")->click();
                answer = info_box(*main)->text();
            };
            open_editor(*main, app->ctx, SEARCH_MODE);
            app->modal_opened.clear();
        } else if (action == QLatin1String("body search") || action == QLatin1String("listing")) {
            if (action == QLatin1String("listing"))
                show_listing(*main, app->ctx);
            else
                show_body_search(*main, app->ctx, QStringLiteral("第2份"), false);
            const QAbstractItemModel* grid = listing_grid(*main)->model();
            answer.clear();
            for (int row = 0; grid && row < grid->rowCount(); ++row)
                answer += grid->index(row, 0).data().toString() + QLatin1Char('|');
        } else {
            menu_item(*main, action)->trigger();
        }
    };
    QVERIFY(m_fixture.server.stop().ok());
    act();
    // A listing's rows are read as the grid shows them, and their failure told once after.
    QTRY_COMPARE(app->message_box.shown.size(), 1);
    // 刷新显示 first purges, a write, whose failure names the lost connection itself.
    QVERIFY2(app->message_box.shown[0].text.contains(QStringLiteral("没能读出")) ||
                 (action == QLatin1String("refresh") &&
                  app->message_box.shown[0].text.contains(QStringLiteral("连接已断开"))),
             qPrintable(app->message_box.shown[0].text));
    QVERIFY(app->modal_opened.isEmpty());
    QCOMPARE(document_number_list(*main)->count(), 4);

    QVERIFY(m_fixture.server.start().ok());
    app->message_box.shown.clear();
    act();
    QVERIFY2(app->message_box.shown.isEmpty(), qPrintable(app->message_box.shown.value(0).text));
    if (action == QLatin1String("modify"))
        QCOMPARE(editor_titles,
                 (QStringList{QStringLiteral("修改的是“K-2”的信息"), QStringLiteral("文件二")}));
    else if (action.endsWith(QLatin1String("MemoItem")))
        QVERIFY2(editor_titles.value(0).contains(QStringLiteral("K-2")),
                 qPrintable(editor_titles.value(0)));
    if (action == QLatin1String("field search"))
        QVERIFY2(answer.contains(QStringLiteral("文件二")), qPrintable(answer));
    else if (action == QLatin1String("body search"))
        QCOMPARE(answer, QStringLiteral("文件二|"));
    else if (action == QLatin1String("listing"))
        QCOMPARE(answer, QStringLiteral("文件一|文件二|文件三|文件四|"));
    else
        QVERIFY(info_box(*main)->text().contains(QStringLiteral("文件二")));
}

// 恢复此版本 while the other computer changes the document: refused, the other's version stays,
// the list shows the other's change; chosen again after that, the version goes back over it.
// Deleted there instead: refused, the bin named, and nothing more can be put back.
void TestAppSharedIdentity::put_back_names_the_version_seen_data() {
    QTest::addColumn<bool>("deleted_there");
    QTest::newRow("changed there") << false;
    QTest::newRow("deleted there") << true;
}

void TestAppSharedIdentity::put_back_names_the_version_seen() {
    QFETCH(bool, deleted_there);
    install_tool_commands(*main, app->ctx);
    choose(sequence_list(*main), 1);
    QList<QVariant> title(reg::FIELD_COUNT);
    title[reg::TITLE - 1] = QStringLiteral("文件二（一改）");
    QVERIFY(app->ctx.db.go_to_key(app->ctx.state.current_record_key));
    QVERIFY(app->ctx.db.modify_record(app->ctx.db.record_key(), title));
    main->refresh_display();
    QCOMPARE(app->ctx.state.current_record_no, 2);

    app->message_box.answers = {ANSWER_YES, ANSWER_OK, ANSWER_YES};
    bool driven = false;
    app->drive_modal = [&](QDialog& dialog) {
        auto& window = dynamic_cast<HistoryWindow&>(dialog);
        Ui::HistoryWindow& ui = window.ui();
        // The version the add left: the document's first title.
        const auto added_row = [&window] {
            const auto added = std::find_if(
                window.entries().begin(), window.entries().end(),
                [](const HistoryEntry& entry) { return entry.kind == ChangeKind::Added; });
            return added == window.entries().end() ? -1 : int(added - window.entries().begin());
        };
        QVERIFY(added_row() >= 0);
        ui.HistoryTable->selectRow(added_row());
        QVERIFY(ui.RestoreVersionButton->isEnabled());

        // Meanwhile the other computer gives the document a new title, or deletes it.
        other->refresh();
        QCOMPARE(number_titled(*other, QStringLiteral("文件二（一改）")), 2);
        title[reg::TITLE - 1] = QStringLiteral("文件二（别人改）");
        QVERIFY(deleted_there ? other->delete_and_purge(other->record_key())
                              : other->modify_record(other->record_key(), title));

        ui.RestoreVersionButton->click();
        QCOMPARE(app->message_box.shown.size(), 2);
        QCOMPARE(app->message_box.shown[1].style, MB_ICONWARNING);
        if (deleted_there) {
            QVERIFY(app->message_box.shown[1].text.contains(QStringLiteral("回收站")));
            QCOMPARE(stored(reg::TITLE).size(), 3);
            QVERIFY(!ui.RestoreVersionButton->isEnabled());
            driven = true;
            window.reject();
            return;
        }
        QCOMPARE(stored(reg::TITLE)[1], QStringLiteral("文件二（别人改）"));
        // The list as it stands now: the other's change on top.
        QVERIFY(!window.entries().empty());
        QCOMPARE(window.entries().front().kind, ChangeKind::Modified);
        const std::vector<FieldChange>& changes = window.entries().front().changes;
        QVERIFY(changes.size() == 1 &&
                changes[0].new_value.toString() == QStringLiteral("文件二（别人改）"));

        // Chosen again, knowing the other's change: the first title is back.
        ui.HistoryTable->selectRow(added_row());
        ui.RestoreVersionButton->click();
        QCOMPARE(stored(reg::TITLE)[1], QStringLiteral("文件二"));
        QCOMPARE(app->message_box.shown.last().text, QStringLiteral("已恢复此版本。"));
        driven = true;
        window.reject();
    };
    menu_item(*main, QStringLiteral("DocumentHistoryItem"))->trigger();
    QVERIFY(driven);
    QCOMPARE(app->ctx.db.record_count(), deleted_there ? 3 : 4);
    if (!deleted_there)
        QVERIFY(info_box(*main)->text().contains(QStringLiteral("文件二")));
}

// Both computers have 回收站 open on the same deleted document; the other restores it first.
// This one's 恢复 is refused with the reason, the bin shows what is left, and the document is
// in the register once.
void TestAppSharedIdentity::bin_restore_of_a_document_restored_elsewhere() {
    install_tool_commands(*main, app->ctx);
    app->ctx.db.go_to_record(3);
    QVERIFY(app->ctx.db.delete_and_purge(app->ctx.db.record_key()));
    main->refresh_display();
    bool driven = false;
    app->drive_modal = [&](QDialog& dialog) {
        auto& window = dynamic_cast<RecycleBinWindow&>(dialog);
        QCOMPARE(window.ui().BinTable->rowCount(), 1);
        other->refresh();
        RecordHistory others_bin(*other);
        const BinListing listed = others_bin.bin_entries();
        QCOMPARE(int(listed.entries.size()), 1);
        QVERIFY(others_bin.restore(listed.entries[0].bin_id).ok());

        window.ui().RestoreButton->click();
        QCOMPARE(app->message_box.shown.size(), 1);
        QCOMPARE(app->message_box.shown[0].style, MB_ICONWARNING);
        QVERIFY(!app->message_box.shown[0].text.isEmpty());
        QCOMPARE(window.ui().BinTable->rowCount(), 0);
        driven = true;
        window.reject();
    };
    menu_item(*main, QStringLiteral("RecycleBinItem"))->trigger();
    QVERIFY(driven);
    QCOMPARE(stored(reg::TITLE).count(QStringLiteral("文件三")), 1);
    QCOMPARE(app->ctx.db.record_count(), 4);
}

QTEST_MAIN(TestAppSharedIdentity)
#include "test_app_shared_identity.moc"
