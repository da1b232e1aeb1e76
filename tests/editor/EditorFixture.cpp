/*
 * Sets up a register, a main window and record editors over one shared application context, so
 * that tests drive real widgets against real records. The constructor opens an empty register
 * first and then builds the window on the same context; add and editor work on that context later.
 * Setup failures and missing line edits or buttons end the program through qFatal, because a test
 * could not go on without them. The free functions supply sample documents and pictures that a
 * test can build again to compare with what was stored.
 */
#include "EditorFixture.h"

#include "core/stores/Stores.h"
#include "gui/widgets/PictureBox.h"
#include "support/RegisterBuilder.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QStringEncoder>
#include <QTest>

namespace korvane::test {

// ctx refers into app, which the class declares first, so the context exists when the reference is
// bound.
EditorFixture::EditorFixture()
    : ctx(app.ctx) {
    if (!RegisterBuilder().open_in(ctx.db))
        qFatal("the test register cannot be made");
    main = std::make_unique<MainWindow>(ctx);
}

EditorFixture::~EditorFixture() {
    // The window was built over ctx, so it goes while app is still there.
    main.reset();
}

bool EditorFixture::add(const QMap<int, QVariant>& fields) {
    return ctx.db.add_record(register_record(fields));
}

// Declare the returned pointer after the fixture, as the tests do, so that the editor is destroyed
// before the main window and context it was built over.
std::unique_ptr<RecordEditorWindow> EditorFixture::editor(int16_t mode) {
    ctx.state.ui_mode = mode;
    auto window = std::make_unique<RecordEditorWindow>(ctx, *main, main.get());
    window->show();
    return window;
}

QString EditorFixture::write_file(const QString& name, const QByteArray& bytes) const {
    const QString path = app.path(name);
    QFile file(path);
    // A short write counts as a failure too. The QFile closes on return, so the bytes are on disk
    // when the caller uses the path.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

QLineEdit* box(QWidget& editor, const char* name) {
    auto* found = editor.findChild<QLineEdit*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no box %s", name);
    return found;
}

QPushButton* button(QWidget& editor, const char* name) {
    auto* found = editor.findChild<QPushButton*>(QString::fromLatin1(name));
    if (!found)
        qFatal("no button %s", name);
    return found;
}

// Slots count from 1, so slot 2 is "ScanBox2". Unlike box and button, a missing one gives null.
PictureBox* scan_box(QWidget& editor, int slot) {
    return editor.findChild<PictureBox*>(QStringLiteral("ScanBox%1").arg(slot));
}

// PNG loses nothing and the same colour gives the same bytes, so a stored scan can be compared
// with a fresh call.
QByteArray png(const QColor& color) {
    QImage image(8, 6, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray encoded(const char* charset, const QString& text) {
    QStringEncoder encoder(charset);
    return encoder.encode(text);
}

QDateTime day(int y, int m, int d) {
    return QDate(y, m, d).startOfDay();
}

QString body_text() {
    return QStringLiteral("市政府关于加强公文管理的通知\n各区县人民政府、市政府各部门：\n"
                          "现将有关事项通知如下。");
}

// The title is built from the number, so "A-1" gives "关于A-1的通知". The body is stored as UTF-8
// bytes, and scans fill slots 1 and 2 alone.
QMap<int, QVariant> full_document(const QString& number) {
    return {{reg::TITLE, QStringLiteral("关于") + number + QStringLiteral("的通知")},
            {reg::NUMBER, number},
            {reg::ADDRESSEE, QStringLiteral("各区县")},
            {reg::SUBJECT, QStringLiteral("公文 管理")},
            {reg::ISSUER, QStringLiteral("市政府办公厅")},
            {reg::ISSUE_DATE, day(2002, 1, 1)},
            {reg::CUSTODY, QStringLiteral("档案室")},
            {reg::COPY_TO, QStringLiteral("市委")},
            {reg::BODY, body_text().toUtf8()},
            {reg::SCAN1, png(Qt::red)},
            {reg::MEMO, QStringLiteral("已传阅2002年01月05日")},
            {reg::RECEIPT_NO, QStringLiteral("收12")},
            {reg::RECEIPT_DATE, day(2002, 1, 3)},
            {reg::ARCHIVE_CODE, QStringLiteral("GD-7")},
            {reg::REMARKS, QStringLiteral("急件")},
            {reg::REMINDER, day(2002, 2, 1)},
            {reg::scan_field(2), png(Qt::green)}};
}

} // namespace korvane::test
