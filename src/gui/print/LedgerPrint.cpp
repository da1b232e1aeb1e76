#include "gui/print/LedgerPrint.h"

#include "core/platform/Values.h"
#include "core/print/LedgerLayout.h"
#include "core/tools/ListingModel.h"
#include "gui/print/PrintPage.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QPagedPaintDevice>

namespace korvane {

namespace {

constexpr double TITLE_POINTS = 15;
constexpr double TEXT_POINTS = 8.5;
constexpr double ROW_POINTS = 16;
constexpr double CELL_PADDING_POINTS = 3;

} // namespace

LedgerPrintResult paint_ledger(QPagedPaintDevice& device, const QAbstractItemModel& grid,
                               const QString& unit, const QDate& printed,
                               const PageProgress& progress) {
    LedgerPrintResult result;
    PrintPage page(device);
    if (!page.begin())
        return result;
    result.painted = true;
    QPainter& painter = page.painter();

    const int rows = grid.rowCount();
    const int columns = grid.columnCount();
    const QRectF body = page.body_area();
    const double row_height = page.pt(ROW_POINTS);
    const double title_height = page.pt(TITLE_POINTS * 2);
    const double info_height = row_height;
    // Title, unit and date, and the column titles above the rows.
    const double head_height = title_height + info_height + row_height;
    const LedgerPages pages = ledger_pages(rows, body.height(), head_height, 0, row_height);
    result.pages = pages.pages;

    const QList<double> widths = ledger_column_widths(ledger_column_weights(columns), body.width());
    const QFont text_font = print_font(TEXT_POINTS);
    const QFont bold_font = print_font(TEXT_POINTS, true);
    const QFontMetricsF metrics(text_font, &device);
    const double padding = page.pt(CELL_PADDING_POINTS);
    const QPen rule(Qt::black, page.pt(0.4));
    const QString date_line = QStringLiteral("打印日期：%1").arg(date_text(printed.startOfDay()));

    auto draw_row = [&](double top, auto&& text_of, const QFont& font) {
        painter.setFont(font);
        double left = body.left();
        for (int column = 0; column < widths.size(); ++column) {
            const QRectF cell(left, top, widths.at(column), row_height);
            const QRectF inner = cell.adjusted(padding, 0, -padding, 0);
            painter.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter,
                             metrics.elidedText(text_of(column), Qt::ElideRight, inner.width()));
            painter.drawRect(cell);
            left += widths.at(column);
        }
    };

    for (int p = 1; p <= pages.pages; ++p) {
        if (progress && !progress(p, pages.pages))
            break;
        if (p > 1 && !page.new_page())
            break;
        page.draw_head(unit);
        painter.setPen(Qt::black);
        painter.setFont(print_font(TITLE_POINTS, true));
        double top = body.top();
        painter.drawText(QRectF(body.left(), top, body.width(), title_height), Qt::AlignCenter,
                         LEDGER_TITLE);
        top += title_height;
        painter.setFont(text_font);
        const QRectF info(body.left(), top, body.width(), info_height);
        painter.drawText(info, Qt::AlignRight | Qt::AlignVCenter, date_line);
        top += info_height;

        painter.setPen(rule);
        draw_row(
            top,
            [&grid](int column) {
                return grid.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
            },
            bold_font);
        top += row_height;
        for (int row = pages.first_row(p); row < pages.end_row(p, rows); ++row) {
            draw_row(
                top,
                [&grid, row](int column) {
                    return ledger_cell_text(
                        grid.index(row, column).data(ListingModel::PLAIN_TEXT_ROLE).toString());
                },
                text_font);
            top += row_height;
        }
        page.draw_foot(p, pages.pages);
        if (p == pages.pages)
            result.complete = true;
    }
    page.end();
    return result;
}

} // namespace korvane
