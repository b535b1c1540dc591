#include "base/formats.h"

#include <cmath>

namespace base {
namespace {
QString g_shortDate = QStringLiteral("dd.MM.yyyy");
} // namespace

QLocale programLocale()
{
    return QLocale(QLocale::Czech, QLocale::CzechRepublic);
}

QString shortDateFormat()
{
    return g_shortDate;
}

void setShortDateFormat(const QString& qtPattern)
{
    g_shortDate = qtPattern;
}

QString formatShortDate(const QDate& date)
{
    return date.toString(shortDateFormat());
}

QString longTimeFormat()
{
    return QStringLiteral("H:mm:ss");
}

QString formatLongTime(const QTime& time)
{
    return time.toString(longTimeFormat());
}

QChar decimalSeparator()
{
    return QLatin1Char(',');
}

QChar groupSeparator()
{
    return QChar(0x00A0);
}

QString currencySymbol()
{
    return QStringLiteral("Kč");
}

QString generalNumber(double value, QChar decimalSeparator)
{
    if (value == 0)
        return QStringLiteral("0");
    QString s = QString::number(value, 'g', 15);
    if (decimalSeparator != QLatin1Char('.'))
        s.replace(QLatin1Char('.'), decimalSeparator);
    return s;
}

QString displayNumber(double value)
{
    return generalNumber(value, decimalSeparator());
}

QString sqlDate(const QDate& date)
{
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

long long roundHalfEven(double value)
{
    return static_cast<long long>(std::nearbyint(value)); // default rounding mode: to nearest, ties to even
}

} // namespace base
