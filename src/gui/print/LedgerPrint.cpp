#include "gui/print/LedgerPrint.h"

#include "core/platform/Values.h"
#include "core/print/LedgerLayout.h"
#include "core/tools/ListingModel.h"
#include "gui/print/PrintPage.h"

#include <QAbstractItemModel>
#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPaintEngine>
#include <QPrinter>
#include <QTextLayout>

#include <algorithm>

namespace korvane {

namespace {

constexpr double TITLE_POINTS = 15;
constexpr double TEXT_POINTS = 8.5;
constexpr double ROW_POINTS = 16; // a row of one line
constexpr double CELL_PADDING_POINTS = 3;
// How often the measuring of the rows tells the progress.
constexpr int MEASURE_STEP_ROWS = 64;

// The cells of one row, each broken into the lines that fit its column.
using RowLines = QList<QStringList>;

// The lines a text takes in width: broken between words where it can and anywhere else
// where it must (a document number or a title has no spaces), each paragraph on a line of
// its own. With most_lines, what does not fit ends the last line with an ellipsis.
QStringList cell_lines(const QString& text, const QFont& font, QPaintDevice* device,
                       const QFontMetricsF& metrics, double width, int most_lines = 0) {
    QStringList lines;
    if (text.isEmpty())
        return lines;
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    const QStringList paragraphs = text.split(QLatin1Char('\n'));
    for (const QString& paragraph : paragraphs) {
        QTextLayout layout(paragraph, font, device);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            if (most_lines > 0 && lines.size() == most_lines - 1) {
                // The last line allowed holds the rest, cut to the width.
                const QString rest = paragraph.mid(line.textStart());
                lines.append(metrics.elidedText(rest, Qt::ElideRight, width));
                layout.endLayout();
                return lines;
            }
            lines.append(paragraph.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        if (paragraph.isEmpty())
            lines.append(QString());
    }
    return lines;
}

// Stops a printer's job where the printer can: what was painted so far goes nowhere. The
// print preview paints on pictures of its own, which are not a job and must not be aborted
// (Qt's preview frees its pages then, and the printer's end reads them).
void abort_job(QPagedPaintDevice& device) {
    auto* printer = dynamic_cast<QPrinter*>(&device);
    const QPaintEngine* engine = device.paintEngine();
    if (printer && engine && engine->type() != QPaintEngine::Picture)
        printer->abort();
}

} // namespace

LedgerPrintResult paint_ledger(QPagedPaintDevice& device, const QAbstractItemModel& grid,
                               const QString& unit, const QDate& printed,
                               const PrintProgress& progress) {
    LedgerPrintResult result;
    PrintPage page(device);
    if (!page.begin())
        return result;
    result.painted = true;
    QPainter& painter = page.painter();

    const int rows = grid.rowCount();
    const int columns = grid.columnCount();
    const int steps = std::max(1, 2 * rows);
    const QRectF body = page.body_area();
    const double one_line_height = page.pt(ROW_POINTS);
    const double title_height = page.pt(TITLE_POINTS * 2);
    const double info_height = one_line_height;

    const QList<double> widths = ledger_column_widths(ledger_column_weights(columns), body.width());
    const QFont text_font = print_font(TEXT_POINTS);
    const QFont bold_font = print_font(TEXT_POINTS, true);
    const QFontMetricsF metrics(text_font, &device);
    const QFontMetricsF bold_metrics(bold_font, &device);
    const double padding = page.pt(CELL_PADDING_POINTS);
    const QPen rule(Qt::black, page.pt(0.4));
    const QString date_line = QStringLiteral("打印日期：%1").arg(date_text(printed.startOfDay()));

    auto lines_of = [&](auto&& text_of, const QFont& font, const QFontMetricsF& font_metrics) {
        RowLines cells;
        for (int column = 0; column < widths.size(); ++column) {
            const bool body_column = column == LEDGER_BODY_COLUMN;
            cells.append(cell_lines(text_of(column, body_column), font, &device, font_metrics,
                                    widths.at(column) - 2 * padding,
                                    body_column ? LEDGER_BODY_LINES : 0));
        }
        return cells;
    };
    auto height_of = [&](const RowLines& cells, const QFontMetricsF& font_metrics) {
        qsizetype lines = 1;
        for (const QStringList& cell : cells)
            lines = std::max(lines, cell.size());
        return one_line_height + double(lines - 1) * font_metrics.lineSpacing();
    };
    auto row_lines = [&grid, &lines_of, &text_font, &metrics](int row) {
        return lines_of(
            [&grid, row](int column, bool body_column) {
                return ledger_cell_text(
                    grid.index(row, column).data(ListingModel::PLAIN_TEXT_ROLE).toString(),
                    body_column);
            },
            text_font, metrics);
    };
    const RowLines heading = lines_of(
        [&grid](int column, bool) {
            return ledger_cell_text(
                grid.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString(), false);
        },
        bold_font, bold_metrics);
    const double heading_height = height_of(heading, bold_metrics);

    // The rows' heights first: the page count is printed on every page.
    QList<double> heights;
    heights.reserve(rows);
    for (int row = 0; row < rows; ++row) {
        if (progress && row % MEASURE_STEP_ROWS == 0 && !progress(row, steps)) {
            result.cancelled = true;
            abort_job(device);
            page.end();
            return result;
        }
        heights.append(height_of(row_lines(row), metrics));
    }
    const double room = body.height() - title_height - info_height - heading_height;
    const LedgerPages pages = ledger_pages(heights, room);
    result.pages = pages.pages();

    auto draw_row = [&](double top, double height, const RowLines& cells, const QFont& font,
                        const QFontMetricsF& font_metrics) {
        painter.setFont(font);
        const double spacing = font_metrics.lineSpacing();
        double left = body.left();
        for (int column = 0; column < widths.size(); ++column) {
            const QRectF cell(left, top, widths.at(column), height);
            const QStringList& lines = cells.at(column);
            // One line sits in the middle of the row, as several do together.
            const double text_height = lines.size() <= 1 ? height : spacing * double(lines.size());
            double y = top + (height - text_height) / 2;
            for (const QString& line : lines) {
                painter.drawText(QRectF(cell.left() + padding, y, cell.width() - 2 * padding,
                                        lines.size() <= 1 ? height : spacing),
                                 Qt::AlignLeft | Qt::AlignVCenter, line);
                y += spacing;
            }
            painter.drawRect(cell);
            left += widths.at(column);
        }
    };

    for (int p = 1; p <= pages.pages(); ++p) {
        if (progress && !progress(rows + pages.first_row(p), steps)) {
            result.cancelled = true;
            abort_job(device);
            break;
        }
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
        draw_row(top, heading_height, heading, bold_font, bold_metrics);
        top += heading_height;
        for (int row = pages.first_row(p); row < pages.end_row(p); ++row) {
            const double height = heights.at(row);
            draw_row(top, height, row_lines(row), text_font, metrics);
            top += height;
        }
        page.draw_foot(p, pages.pages());
        if (p == pages.pages())
            result.complete = true;
    }
    page.end();
    return result;
}

} // namespace korvane
