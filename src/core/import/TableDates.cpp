#include "core/import/TableDates.h"

#include "core/platform/Values.h"

#include <QRegularExpression>

#include <cmath>

namespace korvane {

namespace {

constexpr double LAST_SERIAL_1900 = 2958465; // 9999-12-31

QString ascii_digits(const QString& text) {
    QString out = text;
    for (QChar& c : out) {
        if (c.unicode() >= 0xFF10 && c.unicode() <= 0xFF19)
            c = QChar(u'0' + (c.unicode() - 0xFF10));
        else if (c.unicode() == 0x3000)
            c = QLatin1Char(' ');
        else if (c == QChar(0xFF0E)) // full-width full stop
            c = QLatin1Char('.');
        else if (c == QChar(0xFF0F) || c == QChar(0xFF0D) || c == QChar(0xFF1A))
            c = c == QChar(0xFF1A) ? QLatin1Char(':')
                                   : (c == QChar(0xFF0F) ? QLatin1Char('/') : QLatin1Char('-'));
    }
    return out.trimmed();
}

QDateTime at(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    if (!date.isValid() || !time.isValid())
        return {};
    return QDateTime(date, time);
}

} // namespace

QDateTime serial_to_date(double serial, bool date1904) {
    if (!std::isfinite(serial))
        return {};
    double whole = std::floor(serial);
    QDate base;
    if (date1904) {
        if (whole < 0 || whole > LAST_SERIAL_1900 - 1462)
            return {};
        base = QDate(1904, 1, 1);
    } else {
        if (whole < 1 || whole > LAST_SERIAL_1900 || whole == 60)
            return {};
        // Up to day 59 the days count from 1899-12-31; from day 61 on, one less, for the
        // day 60 that never was.
        base = whole < 60 ? QDate(1899, 12, 31) : QDate(1899, 12, 30);
    }
    const QDate day = base.addDays(qint64(whole));
    const qint64 seconds = std::llround((serial - whole) * 86400.0);
    if (seconds >= 86400)
        return QDateTime(day.addDays(1), QTime(0, 0));
    return QDateTime(day, QTime(0, 0).addSecs(int(seconds)));
}

QDateTime date_of_number(double number, bool date1904) {
    if (number == std::floor(number) && number >= 10000101 && number <= 99991231) {
        const qint64 n = qint64(number);
        return at(int(n / 10000), int(n / 100 % 100), int(n % 100));
    }
    return serial_to_date(number, date1904);
}

QDateTime date_of_text(const QString& raw) {
    const QString text = ascii_digits(raw);
    if (text.isEmpty())
        return {};
    static const QRegularExpression separated(
        QStringLiteral("^(\\d{4})\\s*[./\\-年]\\s*(\\d{1,2})\\s*[./\\-月]\\s*(\\d{1,2})\\s*[日号]?"
                       "(?:[\\sT]+(\\d{1,2})[:时](\\d{1,2})(?:[:分](\\d{1,2})秒?)?分?)?$"));
    static const QRegularExpression compact(
        QStringLiteral("^(\\d{4})(\\d{2})(\\d{2})(?:\\s+(\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
    for (const QRegularExpression* form : {&separated, &compact}) {
        const QRegularExpressionMatch m = form->match(text);
        if (m.hasMatch())
            return at(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(),
                      m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    }
    // What the program shows of a date reads back as that date.
    if (date_text_readable(text)) {
        const QDateTime shown = date_from_text(text);
        if (shown.isValid())
            return shown;
    }
    return {};
}

} // namespace korvane
