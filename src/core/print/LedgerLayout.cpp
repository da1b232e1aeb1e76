#include "core/print/LedgerLayout.h"

#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace korvane {

int LedgerPages::end_row(int page, int rows) const {
    return std::min(rows, first_row(page) + rows_per_page);
}

LedgerPages ledger_pages(int rows, double page_height, double head_height, double foot_height,
                         double row_height) {
    LedgerPages pages;
    const double room = page_height - head_height - foot_height;
    // A page too small for a single row still takes one, or nothing would ever print.
    pages.rows_per_page = std::max(1, int(std::floor(room / row_height)));
    pages.pages = std::max(1, (rows + pages.rows_per_page - 1) / pages.rows_per_page);
    return pages;
}

QList<double> ledger_column_widths(const QList<double>& weights, double total) {
    double sum = 0;
    for (double weight : weights)
        sum += weight;
    QList<double> widths;
    for (double weight : weights)
        widths.append(sum > 0 ? total * weight / sum : 0);
    return widths;
}

QList<double> ledger_column_weights(int columns) {
    // 文名, 文号, 主送, 主题词, 发文人, 发文时, 原文 (its first line)
    static const QList<double> weights = {5, 3, 3, 3, 3, 2.4, 5};
    return weights.mid(0, std::clamp<qsizetype>(columns, 0, weights.size()));
}

QString ledger_cell_text(const QString& grid_text) {
    QString text = grid_text;
    const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
    if (end >= 0)
        text.truncate(end);
    return text;
}

} // namespace korvane
