#pragma once

#include "core/scan/TiffPages.h"

#include <QBuffer>
#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPdfWriter>
#include <QStringList>

namespace korvane::test {

// Documents made at test time: PDFs written by Qt's PDF writer, with a text layer (text
// drawn as text) or without one (pages drawn as pictures), TIFFs of several pages, and small
// PDFs put together by hand for what no writer makes on purpose (a password, a page the size
// of a field, scripts and attachments, thousands of pages).

inline QFont document_font(int pixels) {
    QFont font(QStringLiteral("AR PL UMing CN"));
    font.setPixelSize(pixels);
    return font;
}

// An A4 PDF whose pages hold these lines as text. ink: the text's colour (white leaves the
// text layer alone on a blank-looking page).
inline QByteArray pdf_with_text(const QList<QStringList>& pages, QColor ink = Qt::black) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    painter.setFont(document_font(60));
    painter.setPen(ink);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        for (qsizetype i = 0; i < pages[p].size(); ++i)
            painter.drawText(150, 300 + 120 * int(i), pages[p][i]);
    }
    painter.end();
    return bytes;
}

// An A4 PDF whose pages are these pictures only: no text layer.
inline QByteArray pdf_of_pictures(const QList<QImage>& pages) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setPageSize(QPageSize(QPageSize::A4));
    writer.setResolution(300);
    QPainter painter(&writer);
    for (qsizetype p = 0; p < pages.size(); ++p) {
        if (p > 0)
            writer.newPage();
        painter.drawImage(QPointF(0, 0), pages[p]);
    }
    painter.end();
    return bytes;
}

inline QByteArray tiff_of(const QList<QImage>& pages) {
    return write_tiff_pages(pages).bytes;
}

// A PDF put together from its objects (1 ... n, in order), with a correct cross-reference
// table; trailer_extra goes into the trailer dictionary.
inline QByteArray pdf_from_objects(const QList<QByteArray>& objects,
                                   const QByteArray& trailer_extra = {}) {
    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    for (qsizetype i = 0; i < objects.size(); ++i) {
        offsets << pdf.size();
        pdf += QByteArray::number(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype offset : offsets)
        pdf += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(objects.size() + 1) + " /Root 1 0 R " +
           trailer_extra + " >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// pages empty pages of the given size in points; extra_catalog goes into the catalogue.
inline QByteArray hand_made_pdf(int pages, double width = 595, double height = 842,
                                const QByteArray& extra_catalog = {},
                                const QList<QByteArray>& extra_objects = {},
                                const QByteArray& trailer_extra = {}) {
    QList<QByteArray> objects;
    QByteArray kids;
    const int first_page = 3 + int(extra_objects.size());
    for (int p = 0; p < pages; ++p)
        kids += QByteArray::number(first_page + p) + " 0 R ";
    objects << "<< /Type /Catalog /Pages 2 0 R " + extra_catalog + " >>";
    objects << "<< /Type /Pages /Kids [" + kids + "] /Count " + QByteArray::number(pages) + " >>";
    objects << extra_objects;
    for (int p = 0; p < pages; ++p)
        objects << "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + QByteArray::number(width) +
                       " " + QByteArray::number(height) + "] >>";
    return pdf_from_objects(objects, trailer_extra);
}

// A PDF that asks for a password: its /U entry matches no password, the empty one neither.
inline QByteArray locked_pdf() {
    const QByteArray filler(32, 'x');
    const QByteArray encrypt = "<< /Filter /Standard /V 1 /R 2 /Length 40 /P -44 /O <" +
                               filler.toHex() + "> /U <" + QByteArray(32, 'y').toHex() + "> >>";
    return hand_made_pdf(1, 595, 842, {}, {encrypt},
                         "/Encrypt 3 0 R /ID [<0123456789abcdef0123456789abcdef>"
                         " <0123456789abcdef0123456789abcdef>]");
}

// A PDF that would run a script when opened and carries an attached file.
inline QByteArray pdf_with_script_and_attachment() {
    const QList<QByteArray> extra = {
        "<< /S /JavaScript /JS (app.alert\\('opened'\\);) >>",
        "<< /Names [(run) 3 0 R] >>",
        "<< /Type /EmbeddedFile /Length 5 >>\nstream\nhello\nendstream",
        "<< /Type /Filespec /F (a.txt) /EF << /F 5 0 R >> >>",
        "<< /Names [(a.txt) 6 0 R] >>",
    };
    return hand_made_pdf(1, 595, 842,
                         "/OpenAction 3 0 R /Names << /JavaScript 4 0 R /EmbeddedFiles 7 0 R >>",
                         extra);
}

} // namespace korvane::test
