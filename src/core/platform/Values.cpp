/*
 * Turns values into display text, reads dates back from text, and measures date intervals and text
 * lengths. Both date readers rest on parse_date, whose optional separates a blank text (an invalid
 * date-time) from an unreadable one (nullopt). Intervals are computed from calendar fields, and
 * truncation uses the same per-character cost as the length count.
 */
#include "core/platform/Values.h"

#include <QRegularExpression>

#include <limits>

namespace korvane {

namespace {

const QString kDateFormat = QStringLiteral("yyyy年MM月dd日");
const QString kDateTimeFormat = QStringLiteral("yyyy年MM月dd日 HH:mm:ss");

QDateTime make_date_time(int year, int month, int day, int hour = 0, int minute = 0,
                         int second = 0) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

// Reads one of the accepted forms; nullopt when the text is in none of them.
std::optional<QDateTime> parse_date(const QString& raw) {
    const QString text = raw.trimmed();
    // Blank text is a successful read of the empty date, so date_text_readable accepts it.
    if (text.isEmpty())
        return QDateTime();

    static const QRegularExpression compact(QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})$"));
    // Separators may be mixed, and month, day and time parts may have one digit: "2002年1月5日 9:30"
    // reads as 09:30:00.
    static const QRegularExpression written(QStringLiteral(
        "^(\\d{4})\\s*(?:年|-|/|\\.)\\s*(\\d{1,2})\\s*(?:月|-|/|\\.)\\s*(\\d{1,2})\\s*日?"
        "(?:\\s*(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?)?$"));

    QRegularExpressionMatch m = compact.match(text);
    if (!m.hasMatch())
        m = written.match(text);
    if (!m.hasMatch())
        return std::nullopt;

    // A group that is absent or did not take part gives an empty string and so 0, which puts a
    // date without a time at midnight.
    auto number = [&m](int group) { return m.captured(group).toInt(); };
    const QDateTime value =
        make_date_time(number(1), number(2), number(3), number(4), number(5), number(6));
    // Catches texts of the right shape that name no real date, such as 2002-02-30.
    if (!value.isValid())
        return std::nullopt;
    return value;
}

int char_bytes(char32_t ch) {
    return ch < 0x80 ? 1 : 2;
}

} // namespace

// Midnight is written without its time. Nothing is lost on reading back, since parse_date fills in
// 0:00:00.
QString value_text(const QDateTime& value) {
    if (!value.isValid())
        return QString();
    if (value.time() == QTime(0, 0))
        return value.toString(kDateFormat);
    return value.toString(kDateTimeFormat);
}

QString value_text(qint64 value) {
    return QString::number(value);
}

QString value_text(const QVariant& value) {
    switch (value.typeId()) {
    case QMetaType::QDateTime:
        return value_text(value.toDateTime());
    case QMetaType::QDate:
        return value_text(value.toDate().startOfDay());
    case QMetaType::QByteArray:
        return QString::fromUtf8(value.toByteArray());
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return QString::number(value.toLongLong());
    default:
        return value.toString();
    }
}

QString date_text(const QDateTime& value) {
    return value.isValid() ? value.toString(kDateFormat) : QString();
}

QDateTime date_from_text(const QString& text) {
    return parse_date(text).value_or(QDateTime());
}

bool date_text_readable(const QString& text) {
    return parse_date(text).has_value();
}

double date_interval_days(const QDateTime& first, const QDateTime& second) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (!first.isValid() || !second.isValid()) {
        // Two empty dates are equal. With just one empty, the result is infinite, so it lies
        // beyond every finite limit.
        if (first.isValid() == second.isValid())
            return 0.0;
        return first.isValid() ? inf : -inf;
    }
    // Wall-clock difference: a calendar day is always one day, whatever the time zone does.
    const double days = double(first.date().toJulianDay() - second.date().toJulianDay());
    // May be negative, and then takes back part of a day: 2 January 06:00 minus 1 January 18:00 is
    // 1 - 0.5 = 0.5.
    const double msecs =
        double(first.time().msecsSinceStartOfDay() - second.time().msecsSinceStartOfDay());
    return days + msecs / 86400000.0;
}

double date_interval_months(const QDateTime& first, const QDateTime& second) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (!first.isValid() || !second.isValid()) {
        if (first.isValid() == second.isValid())
            return 0.0;
        return first.isValid() ? inf : -inf;
    }
    const QDate a = first.date();
    const QDate b = second.date();
    // Months are numbered from year 0, so 2002-02-01 minus 2002-01-31 is 24026 - 24025 = 1,
    // although only one day has passed.
    return double((a.year() * 12 + a.month()) - (b.year() * 12 + b.month()));
}

int codepage_length(const QString& text) {
    int bytes = 0;
    for (char32_t ch : text.toUcs4())
        bytes += char_bytes(ch);
    return bytes;
}

// bytes counts code-page bytes while end counts UTF-16 units. For "a年月" with a limit of 3, the
// cost runs 1, 3, then 5, so "a年" is kept. A limit of zero or less gives the empty text.
QString codepage_truncate(const QString& text, int max_bytes) {
    int bytes = 0;
    qsizetype end = 0;
    while (end < text.size()) {
        // A surrogate pair is taken as one two-byte character and end moves past both halves, so
        // the cut never falls between them.
        const bool pair = text.at(end).isHighSurrogate() && end + 1 < text.size() &&
                          text.at(end + 1).isLowSurrogate();
        const char32_t ch = pair ? QChar::surrogateToUcs4(text.at(end), text.at(end + 1))
                                 : char32_t(text.at(end).unicode());
        if (bytes + char_bytes(ch) > max_bytes)
            break;
        bytes += char_bytes(ch);
        end += pair ? 2 : 1;
    }
    return text.left(end);
}

} // namespace korvane
