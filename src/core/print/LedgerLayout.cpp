#include "core/print/LedgerLayout.h"

#include <QRegularExpression>

#include <algorithm>

namespace korvane {

LedgerPages ledger_pages(const QList<double>& row_heights, double room) {
    LedgerPages pages;
    pages.rows = int(row_heights.size());
    double used = 0;
    for (int row = 0; row < pages.rows; ++row) {
        const double height = row_heights.at(row);
        // A page that already holds a row takes the next one only when it fits whole.
        if (used > 0 && used + height > room) {
            pages.starts.append(row);
            used = 0;
        }
        used += height;
    }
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
    static const QList<double> weights = {5, 3.4, 3, 3, 3, 2.4, 5};
    return weights.mid(0, std::clamp<qsizetype>(columns, 0, weights.size()));
}

QString ledger_cell_text(const QString& grid_text, bool body) {
    QString text = grid_text;
    if (body) {
        const qsizetype end = text.indexOf(QRegularExpression(QStringLiteral("[\\r\\n]")));
        if (end >= 0)
            text.truncate(end);
        return text;
    }
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace korvane
