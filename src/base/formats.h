#pragma once

#include <QDate>
#include <QLocale>
#include <QString>
#include <QTime>

// Program-wide date and number formats. The program shows Czech formats whatever the system's
// locale: day.month.four-digit year, a decimal comma, a no-break space between groups of
// thousands where numbers are grouped. Statement text always uses "yyyy-mm-dd" dates and a
// period as decimal separator.
namespace base {

// The locale the program's texts follow (Czech): day and month names, separators, currency.
QLocale programLocale();

// Short date format as a Qt pattern, "dd.MM.yyyy". The update check sets it again once it has
// read the version file; it holds for the rest of the run.
QString shortDateFormat();
void setShortDateFormat(const QString& qtPattern);
QString formatShortDate(const QDate& date);

// Long time format as a Qt pattern ("H:mm:ss").
QString longTimeFormat();
QString formatLongTime(const QTime& time);

// The decimal separator the user sees (a comma).
QChar decimalSeparator();
// The separator between groups of thousands (a no-break space).
QChar groupSeparator();
// The currency symbol ("Kč").
QString currencySymbol();

// General number format: up to 15 significant digits, no thousands separator, the given
// decimal separator, a minus sign when negative (1500, 1234.5, -1250).
QString generalNumber(double value, QChar decimalSeparator = QLatin1Char('.'));
// A number as the grid, the entry panel and the sum show it: the general format with the
// program's decimal separator (1375,61).
QString displayNumber(double value);

// A date as it goes into statement text: "yyyy-mm-dd".
QString sqlDate(const QDate& date);

// Round to the nearest whole number, halves to even (0.5 -> 0, 1.5 -> 2, 2.5 -> 2).
long long roundHalfEven(double value);

} // namespace base
