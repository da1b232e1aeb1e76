#include "MainWindowFixture.h"

#include "core/main_window/DueReminders.h"
#include "core/platform/Values.h"
#include "core/stores/Lifecycle.h"
#include "gui/main_window/InfoBox.h"
#include "gui/widgets/PictureBox.h"
#include "support/MainWindowParts.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QTextEdit>

using namespace korvane;
using namespace korvane::test;

namespace {

// The width serves as the picture's identity: equal widths give equal bytes and different widths
// different ones, so tests can tell scans apart by comparing byte arrays, for example png(10) with
// png(20).
QByteArray png(int width) {
    QImage image(width, 10, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    // QBuffer writes straight into bytes, so the data is complete on return without closing the
    // buffer first.
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The "<missing>" marker keeps a file that cannot be opened from passing as an empty one.
QByteArray file_bytes(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

// Opening the main window, the due reminders and the record browser.
class TestMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void first_run_creates_the_register_and_retires_the_login();
    void caption_data();
    void caption();
    void damaged_register_ends_the_program();
    void reminder_window_data();
    void reminder_window();
    void several_due_records_listed_in_order();
    void reminder_line_names_its_record_data();
    void reminder_line_names_its_record();
    void reminder_line_leads_to_its_document_data();
    void reminder_line_leads_to_its_document();

    void first_refresh_selects_nothing();
    void displayed_record_fills_every_view();
    void empty_title_keeps_the_previous_display();
    void refresh_keeps_the_record_number();
    void refresh_after_a_deletion_data();
    void refresh_after_a_deletion();
    void same_document_number_each_shows_its_record();
    void typed_number_data();
    void typed_number();
    void enter_that_picked_in_the_dropped_list_is_no_typed_number();
    void scans_cycle_through_all_five();
    void single_scan_hides_the_button();
    void enlarged_scan_view_and_back();
    void large_register_browses_past_16_bits();
    void closing_runs_the_sequence_once();

private:
    // Opens the main window over the register as it stands; false when open() failed.
    bool open_window();

    // Declared before window, so the window, which refers to this object's context, is destroyed
    // first in any case.
    std::unique_ptr<TestApp> app;
    std::unique_ptr<MainWindow> window;
    // Counts the calls of the callback given to open(), which stands for retiring the login
    // window.
    int login_closed = 0;
};

// Unlike the window, the program context must exist early: tests set the clock, the unit name or
// the files first and call open_window() afterwards.
void TestMainWindow::init() {
    app = std::make_unique<TestApp>();
    login_closed = 0;
}

// The window is destroyed while the context it was built on still exists.
void TestMainWindow::cleanup() {
    window.reset();
    app.reset();
}

// The window is kept even when open() fails, so that a test can still close it and watch what
// happens.
bool TestMainWindow::open_window() {
    window = std::make_unique<MainWindow>(app->ctx);
    window->show();
    return window->open([this] { ++login_closed; });
}

void TestMainWindow::first_run_creates_the_register_and_retires_the_login() {
    QVERIFY(open_window());
    // The login is retired once, and also when the register had to be created first.
    QCOMPARE(login_closed, 1);
    QVERIFY(QFile::exists(app->path(QStringLiteral("xdgj.zfq"))));
    // The register stays open as the current database, which later tests use to move and delete
    // records through app->ctx.db.
    QCOMPARE(app->ctx.db.current_alias(), QStringLiteral("xdgj"));
    QCOMPARE(app->ctx.db.field_count(), reg::FIELD_COUNT);
    // Nothing due on an empty register: the record view is up, with empty lists.
    QVERIFY(app->message_box.shown.isEmpty());
    QVERIFY(info_box(*window)->text().isEmpty());
    // isVisibleTo() asks whether the widget would show if the window did, so the answer does not
    // hang on the window system.
    QVERIFY(document_number_list(*window)->isVisibleTo(window.get()));
    QCOMPARE(document_number_list(*window)->count(), 0);
    QCOMPARE(document_number_list(*window)->currentIndex(), -1);
    QCOMPARE(app->ended, 0);
}

// The caption is the unit name followed directly by "Korvane". An empty name is replaced by the
// general "机关单位", so the caption never starts with nothing.
void TestMainWindow::caption_data() {
    QTest::addColumn<QString>("unit_name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("no unit name") << QString() << QStringLiteral("机关单位Korvane");
    QTest::newRow("unit name") << QStringLiteral("某某县档案局")
                               << QStringLiteral("某某县档案局Korvane");
}

void TestMainWindow::caption() {
    QFETCH(QString, unit_name);
    QFETCH(QString, caption);
    // Set by hand here. In the running program the login window fills it when OK is pressed, so it
    // has to be there before the main window opens.
    app->ctx.state.unit_name = unit_name;
    QVERIFY(open_window());
    QCOMPARE(window->windowTitle(), caption);
}

void TestMainWindow::damaged_register_ends_the_program() {
    QFile file(app->path(QStringLiteral("xdgj.zfq")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("this is not a register");
    file.close();
    // The register exists but cannot be read, so opening must fail and not fall back to creating a
    // new one as on the first run.
    QVERIFY(!open_window());
    QCOMPARE(app->ended, 1);
    // That end does not pass through the closing sequence.
    window->close();
    // The count stays at 1, although closing a window that opened normally would end the program
    // through the closing sequence.
    QCOMPARE(app->ended, 1);
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown[0].style, MB_ICONERROR);
    QCOMPARE(app->message_box.shown[0].title, QStringLiteral("错误："));
    QVERIFY(!app->message_box.shown[0].text.isEmpty());
    // The damaged file must stay byte for byte as it was, so whatever can still be recovered from
    // it is not overwritten.
    QCOMPARE(file_bytes(file.fileName()), QByteArray("this is not a register"));
}

// Reminders stand at 00:00 of their day and are measured against the clock. At 10:00, 7 days ahead
// is 6 days 14 hours away and due, while 8 days ahead is 7 days 14 hours and is not. Looking back,
// 2 days is 2 days 10 hours and due, 3 days is 3 days 10 hours and is not.
void TestMainWindow::reminder_window_data() {
    QTest::addColumn<QTime>("clock");
    QTest::addColumn<int>("days");
    QTest::addColumn<bool>("due");
    // Reminders are dates without a time of day; the clock stands in the morning...
    const QTime morning(10, 0);
    QTest::newRow("today") << morning << 0 << true;
    QTest::newRow("7 days ahead") << morning << 7 << true;
    QTest::newRow("8 days ahead") << morning << 8 << false;
    QTest::newRow("2 days back") << morning << -2 << true;
    QTest::newRow("3 days back") << morning << -3 << false;
    // ...or exactly at midnight, where the interval meets the bounds themselves.
    QTest::newRow("midnight, exactly 7 ahead") << QTime(0, 0) << 7 << true;
    QTest::newRow("midnight, exactly 3 back") << QTime(0, 0) << -3 << false;
}

void TestMainWindow::reminder_window() {
    QFETCH(QTime, clock);
    QFETCH(int, days);
    QFETCH(bool, due);
    // The clock is fixed before the window opens, because due reminders are looked for during
    // opening.
    app->clock.value = QDateTime(QDate(2026, 12, 13), clock);
    // Negative days go back: -3 gives 10 December.
    const QDateTime reminder(QDate(2026, 12, 13).addDays(days), QTime(0, 0));
    QVERIFY(RegisterBuilder()
                .add_records({register_record({{reg::TITLE, QStringLiteral("通知")},
                                               {reg::NUMBER, QStringLiteral("府发[2026]3号")},
                                               {reg::REMINDER, reminder}})})
                .write());
    QVERIFY(open_window());
    // The date goes through value_text(), so the expected line follows the program's own date
    // format. The number at the end is the record number.
    const QString line = QStringLiteral("文号: 府发[2026]3号   请于") + value_text(reminder) +
                         QStringLiteral("查找该文件备忘录  序号:1\r\n");
    QCOMPARE(info_box(*window)->text(), due ? line : QString());
    // A due reminder stays on screen in the enlarged InfoBox: the record display did not run.
    QCOMPARE(document_number_list(*window)->count(), due ? 0 : 1);
    QVERIFY(info_box(*window)->isVisibleTo(window.get()));
    if (due)
        QCOMPARE(info_box(*window)->size(), QSize(350, 455));
}

void TestMainWindow::several_due_records_listed_in_order() {
    // One minute before midnight stretches the backward distance: 11 December 00:00 lies 2 days 23
    // hours 59 minutes back, just inside the limit of 3 days, while 1 March is far beyond the 7
    // days ahead.
    app->clock.value = QDateTime(QDate(2026, 12, 13), QTime(23, 59));
    const QDateTime soon(QDate(2026, 12, 15), QTime(0, 0));
    const QDateTime late(QDate(2027, 3, 1), QTime(0, 0));
    const QDateTime past(QDate(2026, 12, 11), QTime(0, 0));
    QVERIFY(RegisterBuilder()
                .add_records(
                    {register_record({{reg::NUMBER, QStringLiteral("A1")}, {reg::REMINDER, soon}}),
                     register_record({{reg::NUMBER, QStringLiteral("B2")}, {reg::REMINDER, late}}),
                     titled(QStringLiteral("no reminder"), QStringLiteral("C3")),
                     register_record({{reg::REMINDER, past}})})
                .write());
    QVERIFY(open_window());
    // Lines follow the order of the register, not of the dates, and carry register numbers: the
    // second line says 4, not 2. A missing document number leaves its place empty but keeps the
    // line.
    QCOMPARE(info_box(*window)->text(), QStringLiteral("文号: A1   请于") + value_text(soon) +
                                            QStringLiteral("查找该文件备忘录  序号:1\r\n") +
                                            QStringLiteral("文号:    请于") + value_text(past) +
                                            QStringLiteral("查找该文件备忘录  序号:4\r\n"));
}

void TestMainWindow::reminder_line_names_its_record_data() {
    const QDateTime due(QDate(2026, 12, 14), QTime(0, 0));
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("record_no");
    QTest::newRow("a reminder line") << reminder_line(QStringLiteral("A1"), due, 12) << 12;
    // chopped(2) removes the closing "\r\n", because the text of a line taken from the box comes
    // without it.
    QTest::newRow("as the box shows it, without its line break")
        << reminder_line(QStringLiteral("A1"), due, 3).chopped(2) << 3;
    // The ending text also occurs inside the document number, followed by 9. The number has to be
    // taken from the last occurrence, which gives 4.
    QTest::newRow("a document number that looks like a line's end")
        << reminder_line(QStringLiteral("查找该文件备忘录  序号:9"), due, 4) << 4;
    QTest::newRow("no document number") << reminder_line(QString(), due, 7) << 7;
    // The result 0 means that the line names no record. It cannot clash with a real one, since
    // record numbers start at 1.
    QTest::newRow("a value of a displayed record") << QStringLiteral("关于年度检查的通知") << 0;
    QTest::newRow("an empty line") << QString() << 0;
    // The line has the right ending but no digits after it, which must give 0 and not some
    // leftover number.
    QTest::newRow("no number at its end")
        << QStringLiteral("文号: A1   请于查找该文件备忘录  序号:") << 0;
}

void TestMainWindow::reminder_line_names_its_record() {
    QFETCH(QString, line);
    QFETCH(int, record_no);
    QCOMPARE(reminder_record_no(line), record_no);
}

void TestMainWindow::reminder_line_leads_to_its_document_data() {
    QTest::addColumn<bool>("double_click");
    QTest::newRow("double-click") << true;
    QTest::newRow("click, then Enter") << false;
}

// With reminders listed the record lists are hidden; a reminder line leads to its document.
void TestMainWindow::reminder_line_leads_to_its_document() {
    QFETCH(bool, double_click);
    // The clock is not set in this test, so the date has to be due under the one TestApp starts
    // with.
    const QDateTime due(QDate(2026, 12, 14), QTime(0, 0));
    QVERIFY(RegisterBuilder()
                .add_records({register_record({{reg::TITLE, QStringLiteral("甲文")},
                                               {reg::NUMBER, QStringLiteral("A1")},
                                               {reg::REMINDER, due}}),
                              titled(QStringLiteral("乙文"), QStringLiteral("B2")),
                              register_record({{reg::TITLE, QStringLiteral("丙文")},
                                               {reg::NUMBER, QStringLiteral("C3")},
                                               {reg::BODY, QByteArray("third body")},
                                               {reg::REMINDER, due}})})
                .write());
    QVERIFY(open_window());
    const auto* guide = control<QLabel>(*window, "ReminderGuideLabel");
    QVERIFY(guide);
    QVERIFY(guide->isVisibleTo(window.get()));
    QVERIFY(guide->text().contains(QStringLiteral("刷新显示")));
    // The lists are hidden while reminders are shown, so the reminder line is the direct way to a
    // document.
    QVERIFY(!document_number_list(*window)->isVisibleTo(window.get()));

    InfoBox* box = info_box(*window);
    // Finds a point to click in a line counted from 0. cursorRect() at the start of the block
    // gives viewport coordinates, which is why the clicks go to the viewport, and 20 pixels to the
    // right lands on the text instead of its edge.
    auto line_middle = [box](int line) {
        const QTextBlock block = box->document()->findBlockByNumber(line);
        return box->cursorRect(QTextCursor(block)).center() + QPoint(20, 0);
    };
    QVERIFY(box->document()->findBlockByNumber(1).text().endsWith(QStringLiteral("序号:3")));
    if (double_click) {
        QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, line_middle(1));
    } else {
        // The click places the text cursor in the line, and Enter then acts on the line holding
        // the cursor.
        QTest::mouseClick(box->viewport(), Qt::LeftButton, {}, line_middle(1));
        QTest::keyClick(box, Qt::Key_Return);
    }
    QCOMPARE(app->ctx.state.current_record_no, 3);
    QVERIFY(document_number_list(*window)->isVisibleTo(window.get()));
    // Record 3 is row 2. The lists were left unfilled while the reminders were up, so following
    // the line has to fill them as well as select the row.
    QCOMPARE(document_number_list(*window)->currentIndex(), 2);
    QVERIFY(box->text().startsWith(QStringLiteral("\r\n丙文")));
    QCOMPARE(body_text_box(*window)->toPlainText(), QStringLiteral("third body"));
    QVERIFY(!guide->isVisibleTo(window.get()));

    // The lines of a displayed record lead nowhere.
    QTest::mouseDClick(box->viewport(), Qt::LeftButton, {}, line_middle(1));
    QCOMPARE(app->ctx.state.current_record_no, 3);
}

void TestMainWindow::first_refresh_selects_nothing() {
    QVERIFY(RegisterBuilder()
                .add_records({titled(QStringLiteral("甲"), QStringLiteral("1号")),
                              titled(QStringLiteral("乙"), QStringLiteral("2号"))})
                .write());
    QVERIFY(open_window());
    QComboBox* numbers = document_number_list(*window);
    QComboBox* sequence = sequence_list(*window);
    QCOMPARE(numbers->count(), 2);
    QCOMPARE(numbers->itemText(1), QStringLiteral("2号"));
    // Each item carries its record number as data, so a choice can be resolved without trusting
    // the visible text, which may be empty or repeated.
    QCOMPARE(numbers->itemData(1).toInt(), 2);
    QCOMPARE(sequence->itemText(1), QStringLiteral("2"));
    QCOMPARE(sequence->itemData(1).toInt(), 2);
    // The lists are filled but nothing is selected, so no document is shown until the user picks
    // one.
    QCOMPARE(numbers->currentIndex(), -1);
    QCOMPARE(sequence->currentIndex(), -1);
    QVERIFY(info_box(*window)->text().isEmpty());
    QVERIFY(!next_scan_button(*window)->isVisibleTo(window.get()));
}

void TestMainWindow::displayed_record_fills_every_view() {
    const QDateTime issued(QDate(2026, 3, 5), QTime(0, 0));
    // The body is stored as UTF-8 bytes, so Chinese text has to survive decoding into the text box
    // as well as the copy written to disk.
    const QByteArray body = QStringLiteral("正文第一行\n第二行").toUtf8();
    QVERIFY(RegisterBuilder()
                .add_records({titled(QStringLiteral("首件")),
                              register_record({{reg::TITLE, QStringLiteral("关于年度检查的通知")},
                                               {reg::NUMBER, QStringLiteral("府发[2026]7号")},
                                               {reg::ADDRESSEE, QStringLiteral("各科室")},
                                               {reg::SUBJECT, QStringLiteral("检查")},
                                               {reg::ISSUER, QStringLiteral("县政府")},
                                               {reg::ISSUE_DATE, issued},
                                               {reg::CUSTODY, QStringLiteral("档案室")},
                                               {reg::BODY, body},
                                               {reg::SCAN1, png(20)},
                                               {reg::RECEIPT_NO, QStringLiteral("收12")},
                                               {reg::ARCHIVE_CODE, QStringLiteral("A-3")},
                                               {reg::REMARKS, QStringLiteral("无")},
                                               {reg::SCAN2 + 2, png(30)}})})
                .write());
    QVERIFY(open_window());
    // The wanted record is the second one, so its number 2 differs from its row 1 and a mix-up of
    // the two would show.
    choose(document_number_list(*window), 1);

    QCOMPARE(app->ctx.state.current_record_no, 2);
    // The choice was made in the other list, and this one has to follow it.
    QCOMPARE(sequence_list(*window)->currentIndex(), 1);
    QCOMPARE(control<QLabel>(*window, "SequenceLabel")->text(), QStringLiteral("2"));
    // Copy-to and the receipt date are empty: their lines stay, empty.
    QCOMPARE(info_box(*window)->text(),
             QStringLiteral("\r\n关于年度检查的通知\r\n\r\n\r\n检查\r\n\r\n\r\n") +
                 value_text(issued) +
                 QStringLiteral("\r\n\r\n\r\n各科室\r\n\r\n\r\n\r\n\r\n\r\n县政府\r\n\r\n\r\n"
                                "\r\n\r\n\r\n收12\r\n\r\n\r\n档案室\r\n\r\n\r\nA-3\r\n\r\n\r\n无"));
    QCOMPARE(control<QLabel>(*window, "TitleLabel")->text(),
             QStringLiteral("文件名称     关于年度检查的通知"));
    QCOMPARE(control<QLabel>(*window, "IssueDateLabel")->text(),
             QStringLiteral("发文时间     ") + value_text(issued));
    // A label keeps its caption and padding when its field is empty.
    QCOMPARE(control<QLabel>(*window, "CopyToLabel")->text(), QStringLiteral("抄送单位     "));
    QCOMPARE(control<QLabel>(*window, "IssuerLabel")->text(),
             QStringLiteral("发文单位     县政府"));
    QCOMPARE(body_text_box(*window)->toPlainText(), QString::fromUtf8(body));
    // Displaying a record also writes its body to temp.doc in the program folder, byte for byte.
    QCOMPARE(file_bytes(app->path(QStringLiteral("temp.doc"))), body);
    QCOMPARE(scan_picture(*window)->picture(), png(20));
    QVERIFY(scan_picture(*window)->has_image());
    // The other scan sits two fields after SCAN2, so the button has to appear although SCAN2
    // itself is empty.
    QVERIFY(next_scan_button(*window)->isVisibleTo(window.get()));
}

// A record without a title is displayed in part: the record number and its label move on to 2 and
// the InfoBox is emptied, while the title label, the body box and temp.doc keep the contents of
// record 1.
void TestMainWindow::empty_title_keeps_the_previous_display() {
    QVERIFY(RegisterBuilder()
                .add_records({register_record({{reg::TITLE, QStringLiteral("有名")},
                                               {reg::BODY, QByteArray("first body")}}),
                              register_record({{reg::NUMBER, QStringLiteral("无名号")},
                                               {reg::BODY, QByteArray("second body")}})})
                .write());
    QVERIFY(open_window());
    choose(document_number_list(*window), 0);
    choose(document_number_list(*window), 1);
    QCOMPARE(app->ctx.state.current_record_no, 2);
    QCOMPARE(control<QLabel>(*window, "SequenceLabel")->text(), QStringLiteral("2"));
    QVERIFY(info_box(*window)->text().isEmpty());
    QCOMPARE(control<QLabel>(*window, "TitleLabel")->text(), QStringLiteral("文件名称     有名"));
    QCOMPARE(body_text_box(*window)->toPlainText(), QStringLiteral("first body"));
    QCOMPARE(file_bytes(app->path(QStringLiteral("temp.doc"))), QByteArray("first body"));
}

void TestMainWindow::refresh_keeps_the_record_number() {
    QVERIFY(RegisterBuilder()
                .add_records({titled(QStringLiteral("一")), titled(QStringLiteral("二")),
                              titled(QStringLiteral("三"))})
                .write());
    QVERIFY(open_window());
    choose(sequence_list(*window), 2);
    window->hide_record_group();
    info_box(*window)->set_text(QStringLiteral("search results"));
    menu_item(*window, QStringLiteral("RefreshItem"))->trigger();
    QCOMPARE(document_number_list(*window)->currentIndex(), 2);
    QCOMPARE(sequence_list(*window)->currentIndex(), 2);
    QVERIFY(sequence_list(*window)->isVisibleTo(window.get()));
    QVERIFY(info_box(*window)->text().startsWith(QStringLiteral("\r\n三")));
}

void TestMainWindow::refresh_after_a_deletion_data() {
    QTest::addColumn<int>("records");
    QTest::addColumn<int>("deleted");
    QTest::addColumn<int>("selected");
    QTest::addColumn<QString>("shown");
    // After record 2 of 3 is deleted, the former record 3 takes number 2 and so row 1. When record
    // 3 is deleted, number 3 lies beyond the 2 that are left and the selection is dropped.
    QTest::newRow("middle record: the next one moves up") << 3 << 2 << 1 << QStringLiteral("三");
    QTest::newRow("last record: no selection") << 3 << 3 << -1 << QString();
    QTest::newRow("only record: an empty register") << 1 << 1 << -1 << QString();
}

// A deleted document leaves the screen: with no record selected nothing of it stays shown.
void TestMainWindow::refresh_after_a_deletion() {
    QFETCH(int, records);
    QFETCH(int, deleted);
    QFETCH(int, selected);
    QFETCH(QString, shown);
    const QStringList titles = {QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")};
    RegisterBuilder builder;
    // Every record gets a scan beyond the first, so the button is visible before each deletion and
    // its disappearance afterwards means something.
    for (int i = 0; i < records; ++i)
        builder.add(register_record({{reg::TITLE, titles[i]},
                                     {reg::BODY, titles[i].toUtf8()},
                                     {reg::SCAN1, png(10 + i)},
                                     {reg::SCAN2, png(40)}}));
    QVERIFY(builder.write());
    QVERIFY(open_window());
    choose(document_number_list(*window), deleted - 1);
    QVERIFY(next_scan_button(*window)->isVisibleTo(window.get()));
    // Deletes the database's current record, which the choice above has set.
    QVERIFY(app->ctx.db.delete_record());
    window->refresh_display();
    QCOMPARE(document_number_list(*window)->count(), records - 1);
    QCOMPARE(document_number_list(*window)->currentIndex(), selected);
    QCOMPARE(sequence_list(*window)->currentIndex(), selected);
    // The InfoBox text begins with a line break, so section 0 is empty and section 1 is the title.
    // An emptied box gives an empty section, which matches the rows without a selection.
    QCOMPARE(info_box(*window)->text().section(QStringLiteral("\r\n"), 1, 1), shown);
    QCOMPARE(control<QLabel>(*window, "TitleLabel")->text(),
             QStringLiteral("文件名称     ") + shown);
    QCOMPARE(body_text_box(*window)->toPlainText(), shown);
    // png(12) is the first scan of the record with i = 2, titled "三", the one record still shown
    // in these rows.
    QCOMPARE(scan_picture(*window)->picture(), shown.isEmpty() ? QByteArray() : png(12));
    QCOMPARE(next_scan_button(*window)->isVisibleTo(window.get()), !shown.isEmpty());
}

// Both items read the same, so a lookup by text would always end at the first. Choosing row 1 and
// then row 0 shows that the row decides.
void TestMainWindow::same_document_number_each_shows_its_record() {
    QVERIFY(RegisterBuilder()
                .add_records({titled(QStringLiteral("甲文"), QStringLiteral("同号")),
                              titled(QStringLiteral("乙文"), QStringLiteral("同号"))})
                .write());
    QVERIFY(open_window());
    choose(document_number_list(*window), 1);
    QVERIFY(info_box(*window)->text().startsWith(QStringLiteral("\r\n乙文")));
    choose(document_number_list(*window), 0);
    QVERIFY(info_box(*window)->text().startsWith(QStringLiteral("\r\n甲文")));
    QCOMPARE(app->ctx.state.current_record_no, 1);
}

// The rows are set against 13 records. "12" means record 12 and so row 11. "07" is not reduced to
// 7: it is matched as text against the item names, and none is written that way.
void TestMainWindow::typed_number_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("selected");
    QTest::newRow("12") << QStringLiteral("12") << 11;
    QTest::newRow("a letter in between is passed over") << QStringLiteral("1x2") << 11;
    QTest::newRow("leading zero names no item") << QStringLiteral("07") << -1;
    QTest::newRow("beyond the last record") << QStringLiteral("99") << -1;
}

void TestMainWindow::typed_number() {
    QFETCH(QString, typed);
    QFETCH(int, selected);
    QList<QList<QVariant>> records;
    for (int i = 1; i <= 13; ++i)
        records.append(titled(QStringLiteral("文件%1").arg(i)));
    QVERIFY(RegisterBuilder().add_records(records).write());
    QVERIFY(open_window());
    QComboBox* sequence = sequence_list(*window);
    // Digits typed before a choice with the mouse stay part of the number.
    QTest::keyClicks(sequence, typed.left(1));
    choose(sequence, 2);
    QTest::keyClicks(sequence, typed.mid(1));
    // Typing alone moves nothing; the number counts at Enter.
    QCOMPARE(sequence->currentIndex(), 2);
    QCOMPARE(app->ctx.state.current_record_no, 3);
    QTest::keyClick(sequence, Qt::Key_Return);

    QCOMPARE(sequence->currentIndex(), selected);
    QCOMPARE(document_number_list(*window)->currentIndex(), selected);
    // For an unmatched number the exact value is left open. It just must not lie between 1 and 13,
    // where it would stand for a real record.
    const int shown = app->ctx.state.current_record_no;
    if (selected >= 0)
        QCOMPARE(shown, selected + 1);
    else
        QVERIFY2(shown < 1 || shown > 13, "no record stands for an unmatched number");
    // With no match the previous document, record 3, must leave the display as well.
    QCOMPARE(info_box(*window)->text().section(QStringLiteral("\r\n"), 1, 1),
             selected >= 0 ? QStringLiteral("文件%1").arg(selected + 1) : QString());
    // The collected digits are dropped at Enter, matched or not, so the next number starts afresh.
    QVERIFY(control<QLineEdit>(*window, "TypedNumberBox")->text().isEmpty());
}

void TestMainWindow::enter_that_picked_in_the_dropped_list_is_no_typed_number() {
    QVERIFY(RegisterBuilder()
                .add_records({titled(QStringLiteral("一")), titled(QStringLiteral("二"))})
                .write());
    QVERIFY(open_window());
    QComboBox* sequence = sequence_list(*window);
    // Enter went down in the dropped list, which picked item 2; only its release reaches
    // the closed list.
    choose(sequence, 1);
    // Just the release is sent, without a press before it. If that counted as Enter, the empty
    // typed number would match no item and the choice could be lost.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(sequence, &release);
    QCOMPARE(sequence->currentIndex(), 1);
    QCOMPARE(app->ctx.state.current_record_no, 2);
}

void TestMainWindow::scans_cycle_through_all_five() {
    // Maps field numbers to values. The loop adds scans 1 to 5 with widths 10 to 50, so the width
    // tells which scan is on screen.
    QMap<int, QVariant> fields{{reg::TITLE, QStringLiteral("五页")}};
    for (int slot = 1; slot <= 5; ++slot)
        fields.insert(reg::scan_field(slot), png(slot * 10));
    QVERIFY(RegisterBuilder().add_records({register_record(fields)}).write());
    QVERIFY(open_window());
    choose(document_number_list(*window), 0);
    QCOMPARE(scan_picture(*window)->picture(), png(10));
    // The first click leads from scan 1 to scan 2. After scan 5 the cycle returns to 1, and one
    // more click ends at scan 2.
    for (int slot : {2, 3, 4, 5, 1, 2}) {
        QTest::mouseClick(next_scan_button(*window), Qt::LeftButton);
        QCOMPARE(scan_picture(*window)->picture(), png(slot * 10));
    }
    // Another display does not restart the cycle.
    choose(document_number_list(*window), 0);
    QTest::mouseClick(next_scan_button(*window), Qt::LeftButton);
    // Scan 3 follows, although the record was displayed anew in between: the position reached in
    // the cycle belongs to the window and not to a single display.
    QCOMPARE(scan_picture(*window)->picture(), png(30));
}

// The button depends on the scans after the first. The first record has nothing but SCAN2 and
// shows the button, the second has nothing but SCAN1 and hides it, so counting scans would not
// tell them apart.
void TestMainWindow::single_scan_hides_the_button() {
    QVERIFY(RegisterBuilder()
                .add_records(
                    {register_record({{reg::TITLE, QStringLiteral("多页")}, {reg::SCAN2, png(5)}}),
                     register_record({{reg::TITLE, QStringLiteral("单页")}, {reg::SCAN1, png(6)}})})
                .write());
    QVERIFY(open_window());
    choose(document_number_list(*window), 0);
    QVERIFY(next_scan_button(*window)->isVisibleTo(window.get()));
    choose(document_number_list(*window), 1);
    QVERIFY(!next_scan_button(*window)->isVisibleTo(window.get()));
    QCOMPARE(scan_picture(*window)->picture(), png(6));
}

void TestMainWindow::enlarged_scan_view_and_back() {
    QVERIFY(RegisterBuilder()
                .add_records({register_record({{reg::TITLE, QStringLiteral("图")},
                                               {reg::SCAN1, png(40)},
                                               {reg::SCAN2, png(50)}})})
                .write());
    QVERIFY(open_window());
    choose(document_number_list(*window), 0);
    const QRect designed = scan_picture(*window)->geometry();

    menu_item(*window, QStringLiteral("ScanFileItem"))->trigger();
    QCOMPARE(scan_picture(*window)->geometry(), QRect(60, 0, 500, 600));
    QVERIFY(scan_picture(*window)->isVisibleTo(window.get()));
    QVERIFY(!info_box(*window)->isVisibleTo(window.get()));
    QVERIFY(!body_text_box(*window)->isVisibleTo(window.get()));
    QVERIFY(!document_number_list(*window)->isVisibleTo(window.get()));
    QVERIFY(next_scan_button(*window)->isVisibleTo(window.get()));

    QTest::mouseClick(next_scan_button(*window), Qt::LeftButton);
    QCOMPARE(scan_picture(*window)->picture(), png(50));
    QCOMPARE(scan_picture(*window)->geometry(), QRect(60, 0, 500, 600));
    QVERIFY(!info_box(*window)->isVisibleTo(window.get()));

    menu_item(*window, QStringLiteral("RefreshItem"))->trigger();
    QCOMPARE(scan_picture(*window)->geometry(), designed);
    QVERIFY(info_box(*window)->isVisibleTo(window.get()));
    QVERIFY(body_text_box(*window)->isVisibleTo(window.get()));
    QVERIFY(document_number_list(*window)->isVisibleTo(window.get()));
    QCOMPARE(info_box(*window)->width(), 350);
}

void TestMainWindow::large_register_browses_past_16_bits() {
    QVERIFY(RegisterBuilder().add_records({}).write());
    RecordDatabase& db = app->ctx.db;
    QVERIFY(db.open_database(QStringLiteral("xdgj.zfq")));
    // 33,001 records exceed 32,767, the largest signed 16-bit number, so a record number cut down
    // to 16 bits anywhere on the way would turn up as a wrong row.
    QVERIFY(db.add_empty_records(33'001));
    // modify_record() changes the current record, so the position has to be set first. The other
    // records stay empty.
    db.go_to_record(33'000);
    QVERIFY(db.modify_record(titled(QStringLiteral("第三万三千件"), QStringLiteral("远号"))));
    // The window opens the register itself, so it is left closed as after an earlier run.
    db.close_database(QStringLiteral("xdgj"));

    QVERIFY(open_window());
    QCOMPARE(sequence_list(*window)->count(), 33'001);
    // The dropped list is a plain list bounded by the list height, not a menu of every item.
    sequence_list(*window)->showPopup();
    QWidget* popup = sequence_list(*window)->view()->window();
    QVERIFY(popup->isVisible());
    QVERIFY(popup->height() <= 480 - sequence_list(*window)->height());
    sequence_list(*window)->hidePopup();
    QTest::keyClicks(sequence_list(*window), QStringLiteral("33000"));
    QTest::keyClick(sequence_list(*window), Qt::Key_Return);
    QCOMPARE(app->ctx.state.current_record_no, 33'000);
    QCOMPARE(document_number_list(*window)->currentText(), QStringLiteral("远号"));
    QVERIFY(info_box(*window)->text().startsWith(QStringLiteral("\r\n第三万三千件")));
    // The next refresh comes back to the same record.
    window->refresh_display();
    // Record 33,000 comes back as row 32,999, so the number is also remembered without being cut.
    QCOMPARE(sequence_list(*window)->currentIndex(), 32'999);
}

void TestMainWindow::closing_runs_the_sequence_once() {
    QVERIFY(RegisterBuilder()
                .add_records({titled(QStringLiteral("留")), titled(QStringLiteral("删"))})
                .write());
    QFile listing(app->path(QStringLiteral("qd.zfq")));
    QVERIFY(listing.open(QIODevice::WriteOnly));
    listing.close();
    QVERIFY(open_window());
    app->ctx.db.go_to_record(2);
    QVERIFY(app->ctx.db.delete_record());

    menu_item(*window, QStringLiteral("CloseProgramItem"))->trigger();
    QCOMPARE(app->ended, 1);
    QVERIFY(!QFile::exists(listing.fileName()));
    QVERIFY(!app->ctx.db.is_open(QStringLiteral("xdgj")));
    window->close();
    QCOMPARE(app->ended, 1);

    RecordDatabase check;
    QVERIFY(check.open_database(app->path(QStringLiteral("xdgj.zfq"))));
    QCOMPARE(check.record_count(), 1);
}

// Creates a full QApplication, which the widgets need before any of them can be built.
QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
