/*
 * Helpers for print tests: they fill a register with documents, turn a print preview into a PDF
 * and read that PDF back as text, page count or fonts. The handler for the preview has to be set
 * before the action that opens it. Reading back runs the pdftotext, pdfinfo and pdffonts programs,
 * which must be installed; when one fails, a warning is logged and the result is empty, or -1 for
 * the page count.
 */
#include "PrintFixture.h"

#include "core/stores/Stores.h"

#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

namespace korvane::test {

void add_full_document(RecordDatabase& db, const FullDoc& doc) {
    // Field numbers count from 1 and list positions from 0, hence the - 1 throughout. Fields not
    // set below stay invalid variants.
    QList<QVariant> values(reg::FIELD_COUNT);
    values[reg::TITLE - 1] = doc.title;
    values[reg::NUMBER - 1] = doc.number;
    values[reg::ADDRESSEE - 1] = doc.addressee;
    values[reg::SUBJECT - 1] = doc.subject;
    values[reg::ISSUER - 1] = doc.issuer;
    values[reg::ISSUE_DATE - 1] = doc.issued;
    values[reg::CUSTODY - 1] = QStringLiteral("办公室");
    values[reg::COPY_TO - 1] = QStringLiteral("市档案局");
    values[reg::BODY - 1] = doc.body;
    values[reg::RECEIPT_NO - 1] = QStringLiteral("收字第7号");
    values[reg::RECEIPT_DATE - 1] = QDateTime(QDate(2002, 3, 4), QTime(0, 0));
    values[reg::ARCHIVE_CODE - 1] = QStringLiteral("GD-2002-07");
    values[reg::REMARKS - 1] = QStringLiteral("无");
    for (int slot = 1; slot <= doc.scans.size(); ++slot)
        values[reg::scan_field(slot) - 1] = doc.scans.at(slot - 1);
    QVERIFY(db.add_record(values));
}

// Values that are hard to quote or lay out: commas, double quotes, line ends of both kinds, a time
// other than midnight, and a document with no date, body or addressee.
QList<FullDoc> awkward_docs() {
    return {
        {QStringLiteral("关于召开2002年度工作会议的通知"),
         QStringLiteral("府发〔2002〕1号"),
         QStringLiteral("各乡镇, 各部门"),
         QStringLiteral("会议,通知"),
         QStringLiteral("市政府办公室"),
         QDateTime(QDate(2002, 1, 5), QTime(0, 0)),
         QByteArray("市政府决定召开会议。\r\n请各单位于\"1月10日\"前报名。"),
         {}},
        {QStringLiteral("引号\"标题\"测试"),
         QStringLiteral("A,B-2"),
         QStringLiteral("第一行\n第二行"),
         QString(),
         QStringLiteral("财政局"),
         QDateTime(QDate(2002, 2, 28), QTime(14, 30, 5)),
         QByteArray("only, one line"),
         {}},
        {QStringLiteral("无日期无正文"),
         QStringLiteral("3"),
         QString(),
         QString(),
         QString(),
         QDateTime(),
         QByteArray(),
         {}},
    };
}

void print_previews_to(TestApp& app, const QString& pdf) {
    // The path is captured by value because the handler runs after this function has returned.
    app.drive_modal = [pdf](QDialog& dialog) {
        auto* preview = qobject_cast<QPrintPreviewDialog*>(&dialog);
        QVERIFY(preview);
        QPrinter* printer = preview->printer();
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        // Emitting the signal by hand makes the connected code draw its pages on the printer, so
        // format and file name must be set first.
        Q_EMIT preview->paintRequested(printer);
    };
}

QByteArray run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    // -1 waits without a time limit. A program that cannot be started, crashes or exits with a
    // code other than 0 gives an empty result.
    if (!process.waitForFinished(-1) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning() << program << arguments << process.readAllStandardError();
        return {};
    }
    return process.readAllStandardOutput();
}

// The final "-" sends the text to standard output, where run_tool collects it.
QString pdf_text(const QString& pdf) {
    return QString::fromUtf8(
        run_tool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), QStringLiteral("-enc"),
                                               QStringLiteral("UTF-8"), pdf, QStringLiteral("-")}));
}

int pdf_pages(const QString& pdf) {
    const QString info = QString::fromUtf8(run_tool(QStringLiteral("pdfinfo"), {pdf}));
    // The multiline option lets ^ match at the start of each line, since the page count stands
    // among other lines.
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(info);
    return pages.hasMatch() ? pages.captured(1).toInt() : -1;
}

QString pdf_fonts(const QString& pdf) {
    return QString::fromUtf8(run_tool(QStringLiteral("pdffonts"), {pdf}));
}

// Each search starts behind the previous match, so a repeated text needs a further occurrence. In
// "A B A", the list A, B, A passes and gives a null string; B, A, A returns the second A, as
// nothing is left after position 5.
QString first_out_of_order(const QString& text, const QStringList& texts) {
    qsizetype from = 0;
    for (const QString& wanted : texts) {
        const qsizetype at = text.indexOf(wanted, from);
        if (at < 0)
            return wanted;
        from = at + wanted.size();
    }
    return QString();
}

} // namespace korvane::test
