#include "gui/print/RecordCardPrint.h"

#include "gui/print/PrintPage.h"

#include "core/scan/ScanDocument.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImageReader>
#include <QPagedPaintDevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QTextTable>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace korvane {

namespace {

constexpr double TITLE_POINTS = 16;
constexpr double NUMBER_POINTS = 11;
constexpr double TEXT_POINTS = 10.5;
constexpr double CAPTION_POINTS = 10;
// Scans are decoded no finer than this, however large they are stored: enough for paper,
// and an 8000 x 8000 scan never has to sit in memory at full size.
constexpr double SCAN_DPI = 300;

// The card as a document laid out for the page body's width and height. Gives the number of
// the body's first block: the body's blocks follow the table to the document's end.
int build_card(QTextDocument& doc, const RecordCard& card) {
    doc.setDocumentMargin(0);
    doc.setDefaultFont(print_font(TEXT_POINTS));
    QTextCursor cursor(&doc);

    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    QTextCharFormat title_format;
    title_format.setFont(print_font(TITLE_POINTS, true));
    cursor.setBlockFormat(centred);
    cursor.insertText(card.title, title_format);
    QTextCharFormat number_format;
    number_format.setFont(print_font(NUMBER_POINTS));
    QTextBlockFormat number_block = centred;
    number_block.setBottomMargin(12);
    cursor.insertBlock(number_block);
    cursor.insertText(card.number, number_format);

    QTextTableFormat table_format;
    table_format.setBorder(0.5);
    table_format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
    table_format.setCellPadding(4);
    table_format.setCellSpacing(0);
    table_format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
    table_format.setColumnWidthConstraints({QTextLength(QTextLength::PercentageLength, 18),
                                            QTextLength(QTextLength::PercentageLength, 82)});
    QTextCharFormat label_format;
    label_format.setFont(print_font(TEXT_POINTS, true));
    QTextCharFormat value_format;
    value_format.setFont(print_font(TEXT_POINTS));
    QTextTable* table = cursor.insertTable(int(card.fields.size()), 2, table_format);
    for (int row = 0; row < card.fields.size(); ++row) {
        table->cellAt(row, 0).firstCursorPosition().insertText(card.fields.at(row).label,
                                                               label_format);
        table->cellAt(row, 1).firstCursorPosition().insertText(card.fields.at(row).value,
                                                               value_format);
    }
    cursor.movePosition(QTextCursor::End);

    QTextBlockFormat body_block;
    body_block.setTopMargin(12);
    cursor.insertBlock(body_block);
    const int body_block_number = cursor.block().blockNumber();
    // insertText turns the body's line breaks into paragraphs of the document.
    QString body = card.body;
    body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    body.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    cursor.insertText(body, value_format);
    return body_block_number;
}

// The scan as a picture no finer than the paper needs, or the note that takes its place.
QImage read_scan_image(const QByteArray& bytes, QSizeF target_points, QString* note) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    // The size is asked for before the pixels are read, while a smaller reading size can still be
    // set.
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        *note = unreadable_scan_note();
        return {};
    }
    // A room of 480 x 720 points allows 2000 x 3000 pixels at 300 dpi, so a 4000 x 4000 scan is
    // read at 2000 x 2000, while one of 1000 x 1000 is read as stored.
    const QSize most = (target_points * (SCAN_DPI / 72.0)).toSize();
    if (stored.width() > most.width() || stored.height() > most.height())
        reader.setScaledSize(stored.scaled(most, Qt::KeepAspectRatio));
    // A JPEG is decoded straight at the smaller size; other formats are decoded whole first,
    // which the reader's allocation limit refuses for the largest scans rather than let
    // them take hundreds of megabytes.
    QImage image = reader.read();
    if (image.isNull())
        *note = oversized_scan_note();
    return image;
}

} // namespace

QString unreadable_scan_note() {
    return QStringLiteral("此影印文件不是可读的图像，未能打印。");
}

QString oversized_scan_note() {
    return QStringLiteral("此影印图像过大，无法读出，未能打印。");
}

bool paint_record_card(QPagedPaintDevice& device, const RecordCard& card, const QString& unit) {
    PrintPage page(device);
    if (!page.begin())
        return false;
    const QRectF body_area = page.body_area();
    QTextDocument doc;
    doc.documentLayout()->setPaintDevice(&device);
    const int body_block_number = build_card(doc, card);
    doc.setPageSize(body_area.size());
    const int pages = std::max(1, doc.pageCount());
    const QTextBlock body_start = doc.findBlockByNumber(body_block_number);
    const double body_top = body_start.layout()->position().y();
    QPainter& painter = page.painter();
    painter.setPen(Qt::black);
    for (int p = 1; p <= pages; ++p) {
        if (p > 1 && !page.new_page())
            return false;
        page.draw_head(unit);
        painter.save();
        const QRectF slice(0, (p - 1) * body_area.height(), body_area.width(), body_area.height());
        painter.translate(body_area.left(), body_area.top() - slice.top());
        painter.setClipRect(slice);
        // The layout draws every block that meets its clip whole, with each of its lines, so
        // a paragraph over a page break would stay in the text layer of both pages, out of
        // sight. The head and the table are drawn by the layout above the body; the body's
        // lines one by one, only those on this page. A line the break moved to the next
        // page starts right at this page's end: a clip a point inside the page leaves it.
        const QRectF on_page = slice.adjusted(0, page.pt(1), 0, -page.pt(1));
        const QRectF head = on_page.intersected(QRectF(0, 0, slice.width(), body_top - page.pt(1)));
        if (!head.isEmpty()) {
            QAbstractTextDocumentLayout::PaintContext context;
            context.clip = head;
            context.palette.setColor(QPalette::Text, Qt::black);
            doc.documentLayout()->draw(&painter, context);
        }
        for (QTextBlock block = body_start; block.isValid(); block = block.next()) {
            const QTextLayout* layout = block.layout();
            const QRectF rect = layout->boundingRect().translated(layout->position());
            if (rect.top() > on_page.bottom())
                break;
            if (rect.bottom() < on_page.top())
                continue;
            // Line by line: QTextLayout::draw with a clip takes the line above it too.
            for (int i = 0; i < layout->lineCount(); ++i) {
                const QTextLine line = layout->lineAt(i);
                const double top = layout->position().y() + line.y();
                if (top > on_page.bottom())
                    break;
                if (top + line.height() >= on_page.top())
                    line.draw(&painter, layout->position());
            }
        }
        painter.restore();
        page.draw_foot(p, pages);
    }
    return page.end();
}

bool paint_scans(QPagedPaintDevice& device, const QList<ScanPage>& scans, const QString& unit) {
    PrintPage page(device);
    if (!page.begin())
        return false;
    // Every page of every scan: a PDF or a TIFF of several pages prints them all, each with
    // its scan's caption and its page within the scan.
    struct Sheet {
        qsizetype scan = 0;
        int page = -1; // a page of documents[scan]; -1: the scan as one picture
    };
    std::vector<std::unique_ptr<ScanDocument>> documents;
    std::vector<Sheet> sheets;
    for (qsizetype k = 0; k < scans.size(); ++k) {
        auto document = std::make_unique<ScanDocument>(scans.at(k).bytes);
        const bool pages = document->ok() && (document->kind() == ScanDocument::Kind::Pdf ||
                                              document->page_count() > 1);
        for (int p = 0; p < (pages ? document->page_count() : 1); ++p)
            sheets.push_back({k, pages ? p : -1});
        documents.push_back(std::move(document));
    }
    QPainter& painter = page.painter();
    const int count = int(sheets.size());
    for (int k = 0; k < count; ++k) {
        if (k > 0 && !page.new_page())
            return false;
        const Sheet& sheet = sheets[size_t(k)];
        const ScanDocument& document = *documents[size_t(sheet.scan)];
        page.draw_head(unit);
        const QRectF body = page.body_area();
        const QRectF caption(body.left(), body.top(), body.width(), page.pt(CAPTION_POINTS * 2));
        painter.setFont(print_font(CAPTION_POINTS));
        painter.setPen(Qt::black);
        QString caption_text = scans.at(sheet.scan).caption;
        if (sheet.page >= 0)
            caption_text +=
                QStringLiteral("  第 %1/%2 页").arg(sheet.page + 1).arg(document.page_count());
        painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, caption_text);
        const QRectF room = body.adjusted(0, caption.height(), 0, 0);
        QString note;
        QImage image;
        if (sheet.page >= 0) {
            const QSize most = (room.size() / page.pt(1) * (SCAN_DPI / 72.0)).toSize();
            QString problem;
            image = document.page_image(sheet.page, most, &problem);
            if (image.isNull())
                note = QStringLiteral("此页未能打印：%1").arg(problem);
        } else if (!document.ok() && document.kind() == ScanDocument::Kind::Pdf) {
            note = QStringLiteral("此影印文件未能打印：%1").arg(document.problem());
        } else {
            image = read_scan_image(scans.at(sheet.scan).bytes, room.size() / page.pt(1), &note);
        }
        if (image.isNull()) {
            painter.drawText(room, Qt::AlignCenter | Qt::TextWordWrap, note);
        } else {
            QSizeF fitted = QSizeF(image.size()).scaled(room.size(), Qt::KeepAspectRatio);
            const QRectF target(room.left() + (room.width() - fitted.width()) / 2, room.top(),
                                fitted.width(), fitted.height());
            painter.drawImage(target, image);
        }
        page.draw_foot(k + 1, count);
    }
    return page.end();
}

} // namespace korvane
