#include "RegisterModel.h"

#include "core/engine/RecordDatabase.h"
#include "core/stores/Stores.h"
#include "gui/app/Application.h"
#include "gui/app/LoginWindow.h"
#include "gui/main_window/MainWindow.h"
#include "support/MainWindowParts.h"
#include "support/TestApp.h"

#include <QComboBox>
#include <QDirIterator>
#include <QLineEdit>
#include <QTest>

using namespace korvane;
using namespace korvane::test;

namespace {

const QString kFirst = QStringLiteral("Kv#2024密钥a");
const QString kSecond = QStringLiteral("第二把钥匙Zq9!");

QByteArray utf16(const QString& text, bool big_endian) {
    QByteArray bytes;
    for (const QChar c : text) {
        const char high = char(c.unicode() >> 8), low = char(c.unicode() & 0xFF);
        bytes += big_endian ? QByteArray{&high, 1} + QByteArray{&low, 1}
                            : QByteArray{&low, 1} + QByteArray{&high, 1};
    }
    return bytes;
}

// Every file under the folder that holds the text in UTF-8 or UTF-16 (either byte order).
QStringList files_holding(const QString& folder, const QString& text) {
    const QList<QByteArray> forms = {text.toUtf8(), utf16(text, false), utf16(text, true)};
    QStringList found;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        if (!file.open(QIODevice::ReadOnly)) {
            found.append(file.fileName() + QStringLiteral(" (unreadable)"));
            continue;
        }
        const QByteArray bytes = file.readAll();
        for (const QByteArray& form : forms) {
            if (bytes.contains(form))
                found.append(file.fileName());
        }
    }
    return found;
}

} // namespace

// The password never reaches a file: not the stores, their journals, the snapshots, the
// settings nor the document handed to the word processor.
class TestNoSecret : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void password_never_on_disk();

private:
    // One start of the program on the next day: the login window with the boxes filled in,
    // then its button. With a main window opened, it is closed again the way the user does.
    void start(TestApp& app, bool change, const QString& old_password, const QString& password);
};

void TestNoSecret::start(TestApp& app, bool change, const QString& old_password,
                         const QString& password) {
    app.clock.value = app.clock.value.addDays(1);
    const int ended = app.ended;
    Application korvane(app.ctx);
    QVERIFY(korvane.start());
    LoginWindow* login = korvane.login_window();
    QVERIFY(login);
    if (change)
        login->enter_password_change_mode();
    login->findChild<QLineEdit*>(QStringLiteral("OldPasswordBox"))->setText(old_password);
    login->findChild<QLineEdit*>(QStringLiteral("PasswordBox"))->setText(password);
    login->findChild<QLineEdit*>(QStringLiteral("RepeatPasswordBox"))->setText(password);
    login->confirm();
    if (!change) {
        MainWindow* main = korvane.main_window();
        QVERIFY2(main, "the login was refused");
        document_number_list(*main)->setCurrentIndex(0);
        main->display_selected_record();
        main->close();
    }
    QCOMPARE(app.ended, ended + 1);
}

void TestNoSecret::password_never_on_disk() {
    TestApp app;
    {
        // A document with a body, so that showing it writes "temp.doc".
        RecordDatabase db;
        QVERIFY(open_register(db).ok());
        QVERIFY(db.add_record(document_values(QStringLiteral("S1"), 1)));
    }
    start(app, false, {}, {}); // the first use: the empty password
    start(app, true, {}, kFirst);
    start(app, false, {}, kFirst);
    start(app, true, kFirst, kSecond);
    start(app, false, {}, kSecond);
    app.ctx.db.close_all_databases();

    for (const char* file : {"daik.zfq", "xdgj.zfq", "xdgj.edt", "peizi.ini", "temp.doc"})
        QVERIFY2(QFile::exists(app.path(QString::fromLatin1(file))), file);
    QVERIFY(files_holding(app.dir.path(), kFirst).isEmpty());
    QVERIFY(files_holding(app.dir.path(), kSecond).isEmpty());
    // The search itself finds a password where one is written.
    QFile planted(app.path(QStringLiteral("planted.txt")));
    QVERIFY(planted.open(QIODevice::WriteOnly));
    planted.write(utf16(kSecond, true));
    planted.close();
    QCOMPARE(files_holding(app.dir.path(), kSecond), QStringList{planted.fileName()});
}

QTEST_MAIN(TestNoSecret)
#include "test_reliability_no_secret.moc"
