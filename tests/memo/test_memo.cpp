#include "core/platform/Values.h"
#include "core/stores/Stores.h"
#include "gui/main_window/InfoBox.h"
#include "gui/main_window/MainWindow.h"
#include "gui/memo/MemoCommands.h"
#include "gui/memo/MemoWindow.h"
#include "support/MainWindowParts.h"
#include "support/RegisterBuilder.h"
#include "support/TestApp.h"
#include "ui_MemoWindow.h"

#include <QAction>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// The time of day is deliberately not midnight: reminders are stored at 0:00, so the two can be
// told apart.
const QDateTime kMarchFirst(QDate(2002, 3, 1), QTime(15, 20));
const QDateTime kOldReminder(QDate(2001, 12, 24), QTime(0, 0));
// The stored form of an entry is its text, three spaces, the date and CR LF. New entries are
// expected to be appended in the same form.
const QString kOldMemo = QStringLiteral("先前的备忘   2001年12月01日\r\n");

// A register of two documents; the second, current one carries a memo and a reminder.
void make_register(AppContext& ctx, const QString& number = QStringLiteral("府发〔2002〕7号")) {
    QVERIFY(RegisterBuilder()
                .add({QStringLiteral("第一份"), QStringLiteral("1号")})
                .add(register_record({{reg::TITLE, QStringLiteral("关于会议的通知")},
                                      {reg::NUMBER, number},
                                      {reg::BODY, QByteArray("正文")},
                                      {reg::MEMO, kOldMemo},
                                      {reg::REMINDER, kOldReminder}}))
                .open_in(ctx.db));
    // Working on the second record shows that the memo commands use the current record and not
    // simply the first.
    ctx.db.go_to_record(2);
}

// What one opening of the memo window did, driven by `act` while it was open.
struct Opening {
    QString caption;
    // Set only after the test's action has run, so true means that nothing in that action closed
    // the window.
    bool still_open = false;
};

Opening open_memo(TestApp& app, int16_t mode, const std::function<void(MemoWindow&)>& act) {
    MainWindow main(app.ctx);
    install_memo_commands(main, app.ctx);
    Opening opening;
    app.drive_modal = [&](QDialog& dialog) {
        auto& window = dynamic_cast<MemoWindow&>(dialog);
        opening.caption = window.windowTitle();
        QVERIFY(!window.parentWidget());
        if (act)
            act(window);
        opening.still_open = window.isVisible();
    };
    menu_item(main,
              mode == MEMO_WRITE ? QStringLiteral("WriteMemoItem") : QStringLiteral("ReadMemoItem"))
        ->trigger();
    return opening;
}

} // namespace

// 写备忘录 and 读备忘录: memo entries, the reminder date, the two modes' layouts.
class TestMemo : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each test and data row starts at the same moment; a test that needs a later day moves the
    // clock itself.
    void init() {
        app = std::make_unique<TestApp>();
        app->clock.value = kMarchFirst;
    }
    void cleanup() { app.reset(); }

    void written_memo_is_read_with_its_date();
    void save_combinations_data();
    void save_combinations();
    void unreadable_reminder_keeps_the_window_open();
    void reminder_for_today_is_due_at_the_next_start();
    void nothing_saved_without_ok_data();
    void nothing_saved_without_ok();
    void stray_keys_neither_save_nor_close_data();
    void stray_keys_neither_save_nor_close();
    void reminder_prompt_alternates_data();
    void reminder_prompt_alternates();
    void read_mode_layout_saves_nothing();
    void captions_name_the_document_data();
    void captions_name_the_document();
    void read_mode_shows_the_reminder_date_data();
    void read_mode_shows_the_reminder_date();
    void refused_without_a_document_data();
    void refused_without_a_document();

private:
    std::unique_ptr<TestApp> app;
};

// Writes two entries on different days and follows them into the register and back into read mode.
// The old memo is stored with CR LF, but the text box shows plain line feeds.
void TestMemo::written_memo_is_read_with_its_date() {
    make_register(app->ctx);
    const QString first = QStringLiteral("已电话通知各科室\n下周再查");
    const Opening written = open_memo(*app, MEMO_WRITE, [&](MemoWindow& window) {
        QCOMPARE(window.ui().OldMemosBox->toPlainText(),
                 QStringLiteral("先前的备忘   2001年12月01日\n"));
        window.ui().NewMemoBox->setPlainText(first);
        window.ui().MemoOkButton->click();
    });
    QVERIFY(!written.still_open);
    // Two days later, so the second entry has to carry March 3 while the first keeps March 1.
    app->clock.value = kMarchFirst.addDays(2);
    open_memo(*app, MEMO_WRITE, [](MemoWindow& window) {
        window.ui().NewMemoBox->setPlainText(QStringLiteral("已办结"));
        window.ui().MemoOkButton->click();
    });

    // The line feed typed inside the first entry is stored as CR LF, and only the last line of an
    // entry gets the date. The old memo stays in front, unchanged.
    const QString expected = kOldMemo + QStringLiteral("已电话通知各科室\r\n下周再查   ") +
                             date_text(kMarchFirst) + QStringLiteral("\r\n已办结   ") +
                             date_text(kMarchFirst.addDays(2)) + QStringLiteral("\r\n");
    QCOMPARE(app->ctx.db.read_text(reg::MEMO), expected);
    QCOMPARE(app->ctx.db.record_number(), 2);

    QString shown;
    open_memo(*app, MEMO_READ, [&](MemoWindow& window) {
        shown = window.ui().OldMemosBox->toPlainText();
        window.ui().MemoOkButton->click();
    });
    QVERIFY(shown.contains(QStringLiteral("下周再查   ") + date_text(kMarchFirst)));
    QVERIFY(shown.contains(QStringLiteral("已办结   ") + date_text(kMarchFirst.addDays(2))));
}

// Memo and reminder are saved independently: an empty field leaves the stored value as it was
// instead of clearing it.
void TestMemo::save_combinations_data() {
    QTest::addColumn<QString>("memo");
    QTest::addColumn<QString>("reminder");
    QTest::addColumn<QString>("expected_memo");
    QTest::addColumn<QDateTime>("expected_reminder");
    const QString dated = QStringLiteral("   ") + date_text(kMarchFirst) + QStringLiteral("\r\n");
    const QDateTime new_year(QDate(2002, 1, 1), QTime(0, 0));
    QTest::newRow("both empty") << QString() << QString() << kOldMemo << kOldReminder;
    QTest::newRow("memo only") << QStringLiteral("M") << QString()
                               << kOldMemo + QStringLiteral("M") + dated << kOldReminder;
    // January 1 lies before the clock's March 1, so a reminder date in the past is accepted too.
    QTest::newRow("date only") << QString() << QStringLiteral("20020101") << kOldMemo << new_year;
    QTest::newRow("both") << QStringLiteral("M") << QStringLiteral("20020101")
                          << kOldMemo + QStringLiteral("M") + dated << new_year;
    // The date may also be typed in the form in which the program displays it, not just as eight
    // digits.
    QTest::newRow("date as shown") << QString() << value_text(new_year) << kOldMemo << new_year;
    // Spaces alone count as empty, so there is no warning and the old reminder stays.
    QTest::newRow("blank date") << QString() << QStringLiteral("  ") << kOldMemo << kOldReminder;
}

void TestMemo::save_combinations() {
    QFETCH(QString, memo);
    QFETCH(QString, reminder);
    QFETCH(QString, expected_memo);
    QFETCH(QDateTime, expected_reminder);
    make_register(app->ctx);
    const Opening opening = open_memo(*app, MEMO_WRITE, [&](MemoWindow& window) {
        window.ui().NewMemoBox->setPlainText(memo);
        window.ui().ReminderDateBox->setText(reminder);
        window.ui().MemoOkButton->click();
    });
    QVERIFY(!opening.still_open);
    QVERIFY(app->message_box.shown.isEmpty());
    QCOMPARE(app->ctx.db.read_text(reg::MEMO), expected_memo);
    QCOMPARE(app->ctx.db.read_date(reg::REMINDER), expected_reminder);
    // Saving must not disturb the other fields of the record, so the number and the body are
    // compared as well.
    QCOMPARE(app->ctx.db.read_text(reg::NUMBER), QStringLiteral("府发〔2002〕7号"));
    QCOMPARE(app->ctx.db.read_bytes(reg::BODY), QByteArray("正文"));
}

// Clicks the OK button twice in one opening: first with month 13 and day 45, then with a real
// date. The first click must save neither field, although the memo text on its own would be fine.
void TestMemo::unreadable_reminder_keeps_the_window_open() {
    make_register(app->ctx);
    const QDateTime corrected(QDate(2002, 3, 5), QTime(0, 0));
    const Opening opening = open_memo(*app, MEMO_WRITE, [&](MemoWindow& window) {
        window.ui().NewMemoBox->setPlainText(QStringLiteral("M"));
        // The date box only takes date characters; a typo can still give no date.
        window.ui().ReminderDateBox->setText(QStringLiteral("20021345"));
        window.ui().MemoOkButton->click();
        QVERIFY(window.isVisible());
        // Checked while the window is still open, before the second click can overwrite the
        // evidence.
        QCOMPARE(app->ctx.db.read_date(reg::REMINDER), kOldReminder);
        QCOMPARE(app->ctx.db.read_text(reg::MEMO), kOldMemo);
        window.ui().ReminderDateBox->setText(QStringLiteral("20020305"));
        window.ui().MemoOkButton->click();
    });
    QVERIFY(!opening.still_open);
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown[0].style, MB_ICONWARNING);
    QCOMPARE(app->message_box.shown[0].title, QStringLiteral("警告："));
    QCOMPARE(app->ctx.db.read_date(reg::REMINDER), corrected);
    // M appears once, which shows that the refused first click did not append it already.
    QCOMPARE(app->ctx.db.read_text(reg::MEMO),
             kOldMemo + QStringLiteral("M   ") + date_text(kMarchFirst) + QStringLiteral("\r\n"));
}

// The reminder is stored as midnight of March 1 while the clock stands at 15:20 that day, so a
// reminder for the current day has to be reported, not just those of earlier days.
void TestMemo::reminder_for_today_is_due_at_the_next_start() {
    make_register(app->ctx);
    open_memo(*app, MEMO_WRITE, [&](MemoWindow& window) {
        window.ui().ReminderDateBox->setText(kMarchFirst.toString(QStringLiteral("yyyyMMdd")));
        window.ui().MemoOkButton->click();
    });
    // The register is closed first, so the new main window has to read the reminder back from what
    // was stored.
    app->ctx.db.close_all_databases();

    // The next start: a fresh main window opens the register and scans the reminders.
    MainWindow next_start(app->ctx);
    QVERIFY(next_start.open([] {}));
    const QString line = QStringLiteral("文号: 府发〔2002〕7号   请于") +
                         value_text(QDateTime(kMarchFirst.date(), QTime(0, 0))) +
                         QStringLiteral("查找该文件备忘录  序号:2\r\n");
    // The whole text is compared: one line for record 2 and nothing for the first record, which
    // was given no reminder.
    QCOMPARE(info_box(next_start)->text(), line);
}

void TestMemo::nothing_saved_without_ok_data() {
    QTest::addColumn<bool>("close_button");
    QTest::newRow("关闭 button") << true;
    QTest::newRow("close box") << false;
}

// Both fields hold values that would be accepted, so only the way of closing keeps them out of the
// register.
void TestMemo::nothing_saved_without_ok() {
    QFETCH(bool, close_button);
    make_register(app->ctx);
    const Opening opening = open_memo(*app, MEMO_WRITE, [&](MemoWindow& window) {
        window.ui().NewMemoBox->setPlainText(QStringLiteral("不该保存"));
        window.ui().ReminderDateBox->setText(QStringLiteral("20020101"));
        if (close_button)
            window.ui().MemoCloseButton->click();
        else
            window.close();
    });
    QVERIFY(!opening.still_open);
    QCOMPARE(app->ctx.db.read_text(reg::MEMO), kOldMemo);
    QCOMPARE(app->ctx.db.read_date(reg::REMINDER), kOldReminder);
}

// A QDialog normally presses its default button on Enter and closes on Escape; these rows pin down
// that the memo window does neither. The last column is the text of the new memo box after the
// key.
void TestMemo::stray_keys_neither_save_nor_close_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("memo_after");
    QTest::newRow("Enter in the reminder box")
        << int(MEMO_WRITE) << "ReminderDateBox" << int(Qt::Key_Return) << "M";
    QTest::newRow("keypad Enter in the reminder box")
        << int(MEMO_WRITE) << "ReminderDateBox" << int(Qt::Key_Enter) << "M";
    QTest::newRow("Enter in the memo box starts a line")
        << int(MEMO_WRITE) << "NewMemoBox" << int(Qt::Key_Return) << "M\n";
    QTest::newRow("Enter on the check box")
        << int(MEMO_WRITE) << "ReminderCheck" << int(Qt::Key_Return) << "M";
    QTest::newRow("Escape in the memo box")
        << int(MEMO_WRITE) << "NewMemoBox" << int(Qt::Key_Escape) << "M";
    QTest::newRow("Escape in the reminder box")
        << int(MEMO_WRITE) << "ReminderDateBox" << int(Qt::Key_Escape) << "M";
    // In read mode the new memo box is hidden but still holds its text, so M is expected here as
    // well.
    QTest::newRow("Enter in the reminder box, reading")
        << int(MEMO_READ) << "ReminderDateBox" << int(Qt::Key_Return) << "M";
}

// Only 写好了 saves and only the buttons and the close box close the window: Enter makes a
// new line in the memo box and does nothing elsewhere, Escape does nothing.
void TestMemo::stray_keys_neither_save_nor_close() {
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(int, key);
    QFETCH(QString, memo_after);
    make_register(app->ctx);
    QString memo_shown;
    const Opening opening = open_memo(*app, int16_t(mode), [&](MemoWindow& window) {
        window.ui().NewMemoBox->setPlainText(QStringLiteral("M"));
        // Setting the text leaves the cursor at the start, where Enter would give a line feed
        // before the M instead of after it.
        window.ui().NewMemoBox->moveCursor(QTextCursor::End);
        window.ui().ReminderDateBox->setText(QStringLiteral("20020101"));
        // The target column holds the widget's object name, so a renamed widget fails at the check
        // below.
        auto* widget = window.findChild<QWidget*>(target);
        QVERIFY(widget);
        widget->setFocus();
        QTest::keyClick(widget, Qt::Key(key));
        memo_shown = window.ui().NewMemoBox->toPlainText();
        QVERIFY(window.isVisible());
    });
    QVERIFY(opening.still_open);
    QCOMPARE(memo_shown, memo_after);
    QCOMPARE(app->ctx.db.read_text(reg::MEMO), kOldMemo);
    QCOMPARE(app->ctx.db.read_date(reg::REMINDER), kOldReminder);
}

// The opening label has no question mark, but the one reached after two clicks has. Zero and two
// clicks therefore differ, although both leave the prompt off.
void TestMemo::reminder_prompt_alternates_data() {
    QTest::addColumn<int>("clicks");
    QTest::addColumn<QString>("label");
    const QString prompt = QStringLiteral("请按20020101格式输入提醒日期");
    const QString question = QStringLiteral("是否要提醒?");
    QTest::newRow("none") << 0 << QStringLiteral("是否要提醒");
    QTest::newRow("once") << 1 << prompt;
    QTest::newRow("twice") << 2 << question;
    QTest::newRow("three times") << 3 << prompt;
    QTest::newRow("four times") << 4 << question;
}

void TestMemo::reminder_prompt_alternates() {
    QFETCH(int, clicks);
    QFETCH(QString, label);
    make_register(app->ctx);
    QString shown;
    open_memo(*app, MEMO_WRITE, [&](MemoWindow& window) {
        for (int i = 0; i < clicks; ++i)
            QTest::mouseClick(window.ui().ReminderCheck, Qt::LeftButton);
        shown = window.ui().ReminderLabel->text();
        // After an odd number of clicks the prompt asks for a date, and the focus must already be
        // in the date box.
        if (clicks % 2 == 1)
            QCOMPARE(window.focusWidget(), window.ui().ReminderDateBox);
    });
    QCOMPARE(shown, label);
}

void TestMemo::read_mode_layout_saves_nothing() {
    make_register(app->ctx);
    open_memo(*app, MEMO_READ, [&](MemoWindow& window) {
        const auto& ui = window.ui();
        QCOMPARE(ui.OldMemosBox->height(), 432);
        QVERIFY(ui.NewMemoBox->isHidden());
        QVERIFY(ui.NewMemoTag->isHidden());
        QVERIFY(ui.ReminderCheck->isHidden());
        QVERIFY(ui.ReminderDateBox->isVisible());
        QVERIFY(ui.OldMemosTag->isVisible());
        QVERIFY(ui.MemoCloseButton->isVisible());
        QCOMPARE(ui.MemoOkButton->text(), QStringLiteral("不看了"));
        ui.ReminderDateBox->setText(QStringLiteral("20020101"));
        ui.MemoOkButton->click();
    });
    QCOMPARE(app->ctx.db.read_date(reg::REMINDER), kOldReminder);
    QCOMPARE(app->ctx.db.read_text(reg::MEMO), kOldMemo);
    QCOMPARE(app->ctx.state.memo_mode, MEMO_READ);
}

void TestMemo::captions_name_the_document_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("ok_text");
    QTest::newRow("write") << int(MEMO_WRITE) << QStringLiteral("府发7号")
                           << QStringLiteral("你写的是关于“府发7号”文件的备忘录")
                           << QStringLiteral("写好了");
    QTest::newRow("read") << int(MEMO_READ) << QStringLiteral("府发7号")
                          << QStringLiteral("你看的是关于“府发7号”文件的备忘录")
                          << QStringLiteral("不看了");
    // Without a number the quotation marks stay in the caption with nothing between them.
    QTest::newRow("empty number") << int(MEMO_WRITE) << QString()
                                  << QStringLiteral("你写的是关于“”文件的备忘录")
                                  << QStringLiteral("写好了");
}

// The lambda closes nothing, since caption, button text and layout are all settled once the window
// is open.
void TestMemo::captions_name_the_document() {
    QFETCH(int, mode);
    QFETCH(QString, number);
    QFETCH(QString, caption);
    QFETCH(QString, ok_text);
    make_register(app->ctx, number);
    QString ok_shown;
    const Opening opening = open_memo(*app, int16_t(mode), [&](MemoWindow& window) {
        ok_shown = window.ui().MemoOkButton->text();
        if (mode == MEMO_WRITE) {
            QCOMPARE(window.ui().OldMemosBox->height(), 216);
            QVERIFY(window.ui().NewMemoBox->isVisible());
            // Writing starts in the new memo box, so the user can type without clicking first.
            QCOMPARE(window.focusWidget(), window.ui().NewMemoBox);
        }
    });
    QCOMPARE(opening.caption, caption);
    QCOMPARE(ok_shown, ok_text);
    // The list must hold exactly one name: the menu action opens the memo window once and no other
    // modal window.
    QCOMPARE(app->modal_opened, QStringList{QStringLiteral("MemoWindow")});
}

void TestMemo::read_mode_shows_the_reminder_date_data() {
    QTest::addColumn<QDateTime>("reminder");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("date");
    QTest::newRow("set") << kOldReminder << QStringLiteral("提醒日期")
                         << QStringLiteral("20011224");
    QTest::newRow("none") << QDateTime() << QStringLiteral("没有设提醒日期") << QString();
}

// 读备忘录 shows the reminder date that is set, beside its caption, and takes nothing there.
void TestMemo::read_mode_shows_the_reminder_date() {
    QFETCH(QDateTime, reminder);
    QFETCH(QString, caption);
    QFETCH(QString, date);
    make_register(app->ctx);
    QVERIFY(app->ctx.db.modify_record(
        {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
         QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant(),
         QVariant(), reminder.isValid() ? QVariant(reminder) : QVariant(QDateTime())}));
    open_memo(*app, MEMO_READ, [&](MemoWindow& window) {
        const auto& ui = window.ui();
        QVERIFY(ui.ReminderLabel->isVisible());
        QCOMPARE(ui.ReminderLabel->text(), caption);
        QVERIFY(ui.ReminderDateBox->isVisible());
        QCOMPARE(ui.ReminderDateBox->text(), date);
        QVERIFY(ui.ReminderDateBox->isReadOnly());
        ui.MemoOkButton->click();
    });
}

void TestMemo::refused_without_a_document_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("empty_register");
    QTest::newRow("write, empty register") << int(MEMO_WRITE) << true;
    QTest::newRow("read, empty register") << int(MEMO_READ) << true;
    QTest::newRow("write, no document chosen") << int(MEMO_WRITE) << false;
}

// With no document current the memo window does not open: the user is told to choose one
// first, and nothing is written.
void TestMemo::refused_without_a_document() {
    QFETCH(int, mode);
    QFETCH(bool, empty_register);
    if (empty_register) {
        QVERIFY(RegisterBuilder().open_in(app->ctx.db));
    } else {
        make_register(app->ctx);
        app->ctx.db.go_to_record(3); // past the end: no document is shown
    }
    bool opened = false;
    open_memo(*app, int16_t(mode), [&](MemoWindow& window) {
        opened = true;
        window.reject();
    });
    QVERIFY(!opened);
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown[0].text, QStringLiteral("请先在主窗口选定一份文件"));
    QCOMPARE(app->message_box.shown[0].title, QStringLiteral("告知："));
    QCOMPARE(app->message_box.shown[0].style, 64);
}

QTEST_MAIN(TestMemo)
#include "test_memo.moc"
