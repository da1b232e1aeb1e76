#include "core/engine/RecordDatabase.h"
#include "core/stores/Password.h"
#include "core/stores/Stores.h"
#include "gui/app/LoginWindow.h"
#include "support/TestApp.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

// Mixes upper and lower case, a Chinese character and a digit, so the refusal rows can differ from
// it in case alone and text outside ASCII goes through hashing as well.
const QString kPassword = QStringLiteral("Mi码7");

// Gives the password store a password and a unit name, and leaves it closed.
bool prepare_store(TestApp& app, const QString& password, const QString& unit_name) {
    RecordDatabase& db = app.ctx.db;
    if (!open_password_store(db).ok())
        return false;
    // No password is stored as an empty field, not as the hash of an empty text.
    const QString stored = password.isEmpty() ? QString() : hash_password(password);
    // The result is kept until the store has been closed, so a failed write does not leave it open
    // for the window under test.
    const bool written = db.modify_record({stored, unit_name});
    db.close_database(QStringLiteral("daik"));
    return written;
}

struct StoredLogin {
    QString password_field;
    QString unit_name;
};

// Reads the file through a RecordDatabase of its own, so the result is what reached the disk and
// not what the program's database object holds. The "<no store>" marker keeps a failed opening
// from looking like an empty password.
StoredLogin stored_login(TestApp& app) {
    RecordDatabase db;
    if (!db.open_database(app.path(QStringLiteral("daik.zfq"))))
        return {QStringLiteral("<no store>"), QString()};
    db.go_first();
    return {db.read_text(pwd::PASSWORD), db.read_text(pwd::UNIT_NAME)};
}

} // namespace

// The login window's three modes, its messages and its Enter key.
class TestLogin : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void init();
    void cleanup();

    void login_data();
    void login();
    void every_press_reads_the_unit_name();
    void password_change_data();
    void password_change();
    void unit_name_needs_no_password_data();
    void unit_name_needs_no_password();
    void modes_switch_the_controls();
    void enter_presses_ok_while_it_is_the_default();
    void enter_moves_on_in_the_password_change();
    void damaged_store_ends_the_program();

private:
    // Finds a child by type and object name. findChild() gives null when either does not match,
    // and callers use the result directly, so the names here must follow those set in the window.
    template <typename T> T* control(const char* name) const {
        return window->findChild<T*>(QString::fromLatin1(name));
    }
    QLineEdit* box(const char* name) const { return control<QLineEdit>(name); }
    void press_ok() const { QTest::mouseClick(control<QPushButton>("OkButton"), Qt::LeftButton); }

    // Declared before window, so that even without cleanup() the window, which works on this
    // object's context, is destroyed first.
    std::unique_ptr<TestApp> app;
    std::unique_ptr<LoginWindow> window;
    int main_opened = 0;
};

// One TestLogin object serves all tests, so the counter has to be set back by hand.
void TestLogin::init() {
    app = std::make_unique<TestApp>();
    main_opened = 0;
    window = std::make_unique<LoginWindow>(app->ctx, [this] { ++main_opened; });
    window->show();
}

// The window goes first because it was given a context owned by app.
void TestLogin::cleanup() {
    window.reset();
    app.reset();
}

// The refused rows show that the comparison is exact: case counts, a trailing blank counts, and an
// empty box does not pass once a password is set.
void TestLogin::login_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("first use: empty password") << QString() << QString() << true;
    QTest::newRow("first use: something typed") << QString() << QStringLiteral("x") << false;
    QTest::newRow("right password") << kPassword << kPassword << true;
    QTest::newRow("other case refused") << kPassword << QStringLiteral("mi码7") << false;
    QTest::newRow("trailing blank refused") << kPassword << kPassword + QLatin1Char(' ') << false;
    QTest::newRow("empty box refused") << kPassword << QString() << false;
}

void TestLogin::login() {
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, accepted);
    // For the first-use rows no store is written. Pressing OK has to create "daik.zfq" itself,
    // which is checked below for every row.
    if (!stored.isEmpty())
        QVERIFY(prepare_store(*app, stored, QString()));
    box("PasswordBox")->setText(typed);
    press_ok();

    QCOMPARE(main_opened, accepted ? 1 : 0);
    // A refused password does not end the program either.
    QCOMPARE(app->ended, 0);
    QVERIFY(QFile::exists(app->path(QStringLiteral("daik.zfq"))));
    if (accepted) {
        QVERIFY(app->message_box.shown.isEmpty());
        // The store is closed again after a successful login, so the main window does not start
        // with it open.
        QVERIFY(!app->ctx.db.is_open(QStringLiteral("daik")));
        return;
    }
    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown[0].text, QStringLiteral("密码不对"));
    QCOMPARE(app->message_box.shown[0].style, MB_ICONWARNING);
    QCOMPARE(app->message_box.shown[0].title, QStringLiteral("警告："));
    // The refused text stays in the box, so the second press repeats the same check and must bring
    // a second message.
    QCOMPARE(box("PasswordBox")->text(), typed);
    // The user may try again at once.
    press_ok();
    QCOMPARE(app->message_box.shown.size(), 2);
}

void TestLogin::every_press_reads_the_unit_name() {
    QVERIFY(prepare_store(*app, kPassword, QStringLiteral("某某局")));
    box("PasswordBox")->setText(QStringLiteral("wrong"));
    press_ok();
    // The unit name reaches the shared state although the password was wrong, so it is read
    // independently of the comparison's result.
    QCOMPARE(app->ctx.state.unit_name, QStringLiteral("某某局"));
    QCOMPARE(main_opened, 0);
}

void TestLogin::password_change_data() {
    QTest::addColumn<QString>("old_typed");
    QTest::addColumn<QString>("new_typed");
    QTest::addColumn<QString>("repeat_typed");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("accepted") << kPassword << QStringLiteral("新密码2") << QStringLiteral("新密码2")
                              << true;
    // An empty new password is allowed as long as both boxes agree.
    QTest::newRow("to the empty password") << kPassword << QString() << QString() << true;
    // Each refused row breaks one condition alone: here the new texts agree, in the next row the
    // old password is right. Both lead to the same message.
    QTest::newRow("old password wrong")
        << QStringLiteral("guess") << QStringLiteral("n1") << QStringLiteral("n1") << false;
    QTest::newRow("new texts differ")
        << kPassword << QStringLiteral("n1") << QStringLiteral("n2") << false;
}

void TestLogin::password_change() {
    QFETCH(QString, old_typed);
    QFETCH(QString, new_typed);
    QFETCH(QString, repeat_typed);
    QFETCH(bool, accepted);
    QVERIFY(prepare_store(*app, kPassword, QStringLiteral("单位")));
    control<QAction>("ChangePasswordItem")->trigger();
    box("OldPasswordBox")->setText(old_typed);
    // PasswordBox changes its role with the mode: here it takes the new password, not the current
    // one.
    box("PasswordBox")->setText(new_typed);
    box("RepeatPasswordBox")->setText(repeat_typed);
    press_ok();

    QCOMPARE(main_opened, 0);
    QCOMPARE(app->message_box.shown.size(), 1);
    const TestMessageBox::Shown& message = app->message_box.shown[0];
    const StoredLogin stored = stored_login(*app);
    // Password and unit name share one record, so changing the password must carry the name along,
    // whatever the outcome.
    QCOMPARE(stored.unit_name, QStringLiteral("单位"));
    if (accepted) {
        QCOMPARE(message.text, QStringLiteral("密码已更换"));
        QCOMPARE(message.style, MB_OK_STYLE);
        QVERIFY(message.title.isNull());
        QVERIFY(password_matches(stored.password_field, new_typed));
        QVERIFY(!password_matches(stored.password_field, kPassword));
        QVERIFY(!stored.password_field.contains(kPassword));
        // A successful change ends the program instead of going on to the main window.
        QCOMPARE(app->ended, 1);
        QVERIFY(!window->isVisible());
        return;
    }
    QCOMPARE(message.text, QStringLiteral("旧密码不符或者两次输入新密码不一样"));
    QCOMPARE(message.style, MB_ICONWARNING);
    QCOMPARE(message.title, QStringLiteral("警告："));
    QVERIFY(password_matches(stored.password_field, kPassword));
    QCOMPARE(app->ended, 0);
    // After a refusal the mode and the typed texts stay, so the user can correct them.
    QCOMPARE(app->ctx.state.ui_mode, PASSWORD_CHANGE_MODE);
    QCOMPARE(box("RepeatPasswordBox")->text(), repeat_typed);
}

void TestLogin::unit_name_needs_no_password_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("a name") << QStringLiteral("某某县人民政府");
    QTest::newRow("the empty name") << QString();
}

void TestLogin::unit_name_needs_no_password() {
    QFETCH(QString, name);
    QVERIFY(prepare_store(*app, kPassword, QStringLiteral("旧名")));
    control<QAction>("UnitNameItem")->trigger();
    box("PasswordBox")->setText(name);
    press_ok();

    QCOMPARE(app->message_box.shown.size(), 1);
    QCOMPARE(app->message_box.shown[0].text, QStringLiteral("个性化窗口设计成功"));
    QCOMPARE(app->message_box.shown[0].style, MB_OK_STYLE);
    QCOMPARE(app->message_box.shown[0].title, QStringLiteral("好消息："));
    QCOMPARE(app->ended, 1);
    QCOMPARE(main_opened, 0);
    const StoredLogin stored = stored_login(*app);
    // QString treats null and empty as equal, so the empty-name row passes with either coming back
    // from the store.
    QCOMPARE(stored.unit_name, name);
    // The password was never typed here, yet its stored field must survive the rewriting of the
    // name.
    QVERIFY(password_matches(stored.password_field, kPassword));
}

void TestLogin::modes_switch_the_controls() {
    QLineEdit* password = box("PasswordBox");
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(password->maxLength(), 30);
    QVERIFY(control<QPushButton>("OkButton")->isDefault());
    QCOMPARE(control<QLabel>("PromptLabel")->text(), QStringLiteral(" 请输入密码          "));

    control<QAction>("ChangePasswordItem")->trigger();
    QCOMPARE(app->ctx.state.ui_mode, PASSWORD_CHANGE_MODE);
    QVERIFY(box("OldPasswordBox")->isVisible());
    QVERIFY(box("RepeatPasswordBox")->isVisible());
    QVERIFY(!control<QLabel>("PromptLabel")->isVisible());
    QVERIFY(control<QLabel>("ChangePasswordLabel")->isVisible());
    QCOMPARE(control<QLabel>("ChangePasswordLabel")->text(), QStringLiteral("旧密码"));
    QCOMPARE(control<QLabel>("NewPasswordLabel")->text(), QStringLiteral("新密码"));
    QVERIFY(control<QLabel>("RepeatPasswordLabel")->isVisible());
    QVERIFY(!control<QPushButton>("OkButton")->isDefault());
    // New passwords are secrets too and stay masked.
    QCOMPARE(password->echoMode(), QLineEdit::Password);
    QCOMPARE(box("RepeatPasswordBox")->echoMode(), QLineEdit::Password);
    QCOMPARE(box("OldPasswordBox")->echoMode(), QLineEdit::Password);

    password->setText(QStringLiteral("typed"));
    control<QAction>("UnitNameItem")->trigger();
    QCOMPARE(app->ctx.state.ui_mode, UNIT_NAME_MODE);
    QCOMPARE(control<QLabel>("PromptLabel")->text(), QStringLiteral("请输入单位名称"));
    QVERIFY(control<QLabel>("PromptLabel")->isVisible());
    QVERIFY(!box("OldPasswordBox")->isVisible());
    QVERIFY(!box("RepeatPasswordBox")->isVisible());
    QVERIFY(!control<QLabel>("ChangePasswordLabel")->isVisible());
    QVERIFY(!control<QLabel>("NewPasswordLabel")->isVisible());
    QVERIFY(!control<QLabel>("RepeatPasswordLabel")->isVisible());
    QCOMPARE(password->echoMode(), QLineEdit::Normal);
    QCOMPARE(password->text(), QStringLiteral("typed"));
    QVERIFY(!control<QPushButton>("OkButton")->isDefault());
}

void TestLogin::enter_presses_ok_while_it_is_the_default() {
    // Typed key by key, so a password of plain keys.
    const QString password = QStringLiteral("Pass word7");
    QVERIFY(prepare_store(*app, password, QString()));
    QTest::keyClicks(box("PasswordBox"), password);
    QTest::keyClick(box("PasswordBox"), Qt::Key_Return);
    QCOMPARE(main_opened, 1);
    QVERIFY(app->message_box.shown.isEmpty());
}

void TestLogin::enter_moves_on_in_the_password_change() {
    // hasFocus() is true only in the active window, so the focus checks have to wait for
    // activation.
    QVERIFY(QTest::qWaitForWindowActive(window.get()));
    control<QAction>("ChangePasswordItem")->trigger();
    QVERIFY(box("OldPasswordBox")->hasFocus());
    QTest::keyClick(box("OldPasswordBox"), Qt::Key_Return);
    QVERIFY(box("PasswordBox")->hasFocus());
    QTest::keyClick(box("PasswordBox"), Qt::Key_Return);
    QVERIFY(box("RepeatPasswordBox")->hasFocus());
    // The keypad's Enter is a different key code from Return, so both get used in this test.
    QTest::keyClick(box("RepeatPasswordBox"), Qt::Key_Enter);
    // OkButton is no longer the default: nothing was confirmed.
    QVERIFY(app->message_box.shown.isEmpty());
    // The store is created by pressing OK, so its absence proves that no press got through.
    QVERIFY(!QFile::exists(app->path(QStringLiteral("daik.zfq"))));

    // In the unit-name mode the focus stays in the one box.
    control<QAction>("UnitNameItem")->trigger();
    box("PasswordBox")->setFocus();
    QTest::keyClick(box("PasswordBox"), Qt::Key_Return);
    QVERIFY(box("PasswordBox")->hasFocus());
    QVERIFY(app->message_box.shown.isEmpty());
}

void TestLogin::damaged_store_ends_the_program() {
    QFile file(app->path(QStringLiteral("daik.zfq")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("garbage, not a store");
    file.close();
    press_ok();
    QCOMPARE(app->ended, 1);
    QCOMPARE(main_opened, 0);
    QCOMPARE(app->message_box.shown.size(), 1);
    // An unreadable store is an error that ends the program, unlike a wrong password, which is a
    // warning and allows another try.
    QCOMPARE(app->message_box.shown[0].style, MB_ICONERROR);
    QCOMPARE(app->message_box.shown[0].title, QStringLiteral("错误："));
}

QTEST_MAIN(TestLogin)
#include "test_login.moc"
