// Display formats: FormatFloat pictures, Format patterns, dates and booleans, Czech locale.
#include "report/format.h"

#include "reporttest.h"

#include <gtest/gtest.h>

using report::DisplayFormat;
using report::Value;
using Kind = DisplayFormat::Kind;

namespace {

// One row of the table: kind picks the formatter's branch, and an empty decimalSeparator keeps the
// locale's comma, while "." replaces it (1234.5 → 1~234.50).
struct FormatCase
{
    Kind kind;
    const char* formatStr;
    const char* decimalSeparator;
    Value value;
    const char* expected; // UTF-8; "~" stands for the no-break space of Czech grouping
};

QString expectedText(const char* s)
{
    return QString::fromUtf8(s).replace(u'~', QChar(0x00A0));
}

} // namespace

// The Czech locale must be set before FormatSettings::current() is read below, because the comma,
// the grouping space and the currency Kč in the expected texts all come from it.
TEST(ReportFormat, DisplayFormatsGiveTheTextsOfTheTable)
{
    reporttest::useCzechLocale();
    // Midnight gives 12 am on the 12-hour clock; afternoon, 14:07:09, gives 2:07 PM and two-digit
    // fields that show zero padding.
    const QDateTime march5(QDate(2024, 3, 5), QTime(0, 0));
    const QDateTime afternoon(QDate(2024, 3, 5), QTime(14, 7, 9));
    // Pictures with literal spaces group only as far as the spaces go, so 1234567890123 prints as
    // 1234567 890 123. Rounding can drop the sign (-0.4 → 0). The sections "pos;neg;zero" choose
    // their pattern by sign, so -3.1 → (3,10) and 0 → nula.
    const FormatCase cases[] = {
        // pictures: literal spaces group without the locale, ',' groups with it
        {Kind::Numeric, "### ### ##0", "", Value::fromNumber(1234567), "1 234 567"},
        {Kind::Numeric, "### ### ##0", "", Value::fromNumber(12), "12"},
        {Kind::Numeric, "### ### ##0", "", Value::fromNumber(0), "0"},
        {Kind::Numeric, "### ### ##0", "", Value::fromNumber(-1234.6), "-1 235"},
        {Kind::Numeric, "### ### ##0", "", Value::fromNumber(-0.4), "0"},
        {Kind::Numeric, "### ### ##0", "", Value::fromNumber(1234567890123.0), "1234567 890 123"},
        {Kind::Numeric, "#,##0.00", "", Value::fromNumber(1234567.5), "1~234~567,50"},
        {Kind::Numeric, "0.00", "", Value::fromNumber(0.126), "0,13"},
        {Kind::Numeric, "#.##", "", Value::fromNumber(0.5), ",5"},
        {Kind::Numeric, "000", "", Value::fromNumber(7), "007"},
        {Kind::Numeric, "0.00 'Kč'", "", Value::fromNumber(5), "5,00 Kč"},
        {Kind::Numeric, "0.00;(0.00);nula", "", Value::fromNumber(-3.1), "(3,10)"},
        {Kind::Numeric, "0.00;(0.00);nula", "", Value::fromNumber(0), "nula"},
        {Kind::Numeric, "#,##0.00", ".", Value::fromNumber(1234.5), "1~234.50"},
        // scientific notation: E+ signs every exponent, E- only negative ones
        {Kind::Numeric, "0.###E+00", "", Value::fromNumber(1234.5), "1,235E+03"},
        {Kind::Numeric, "0.00E-0", "", Value::fromNumber(-0.000123), "-1,23E-4"},
        {Kind::Numeric, "00.0e+0 'x'", "", Value::fromNumber(99960), "10,0e+4 x"},
        {Kind::Numeric, "0.0E+00", "", Value::fromNumber(0), "0,0E+00"},
        // Format patterns
        {Kind::Numeric, "%2.2n", "", Value::fromNumber(1234.5), "1~234,50"},
        {Kind::Numeric, "%2.2f", "", Value::fromNumber(1234.5), "1234,50"},
        {Kind::Numeric, "%2.2m", "", Value::fromNumber(1234.5), "1~234,50~Kč"},
        {Kind::Numeric, "%5.1f", "", Value::fromNumber(3.14159), "  3,1"},
        {Kind::Numeric, "%d ks", "", Value::fromNumber(42), "42 ks"},
        {Kind::Numeric, "%2.2n", "", Value::fromString("1234,5"), "1~234,50"},
        {Kind::Numeric, "%2.2n", "", Value(), ""},
        // dates
        {Kind::DateTime, "dd.mm.yyyy", "", Value::fromDateTime(march5), "05.03.2024"},
        {Kind::DateTime, "d.m.yy hh:nn:ss", "", Value::fromDateTime(afternoon), "5.3.24 14:07:09"},
        {Kind::DateTime, "yyyy-mm-dd", "", Value::fromString("5.3.2024"), "2024-03-05"},
        // 12-hour clock: am/pm and a/p print in the case they are written in
        {Kind::DateTime, "h:nn AM/PM", "", Value::fromDateTime(afternoon), "2:07 PM"},
        {Kind::DateTime, "hh:nn am/pm|h a/p", "", Value::fromDateTime(march5), "12:00 am|12 a"},
        {Kind::DateTime, "c", "", Value::fromDateTime(afternoon), "05.03.2024 14:07:09"},
        // booleans
        {Kind::Boolean, "Ne,Ano", "", Value::fromBool(true), "Ano"},
        {Kind::Boolean, "Ne,Ano", "", Value::fromBool(false), "Ne"},
        // no format: the default texts
        {Kind::Text, "", "", Value::fromNumber(1234.5), "1234,5"},
        {Kind::Text, "", "", Value::fromNumber(-3), "-3"},
        {Kind::Text, "", "", Value::fromDateTime(march5), "05.03.2024"},
        {Kind::Text, "", "", Value::fromBool(true), "True"},
    };
    // The settings are taken once, after the locale is set, and shared by every case.
    const report::FormatSettings fs = report::FormatSettings::current();
    for (const FormatCase& c : cases) {
        // A fresh DisplayFormat per case keeps fields from one case from leaking into the next.
        DisplayFormat f;
        f.kind = c.kind;
        f.formatStr = QString::fromUtf8(c.formatStr);
        f.decimalSeparator = QString::fromUtf8(c.decimalSeparator);
        EXPECT_EQ(report::formatValue(f, c.value, fs), expectedText(c.expected))
            << "format \"" << c.formatStr << "\" expected \"" << c.expected << "\"";
    }
}

// setShortDateFormat changes state for the whole process, so the test puts it back with an empty
// QString at the end for the tests that follow.
TEST(ReportFormat, ProgramShortDateFormatOverridesTheLocale)
{
    reporttest::useCzechLocale();
    report::setShortDateFormat(QStringLiteral("dd.mm.yyyy"));
    const Value d = Value::fromDateTime(QDateTime(QDate(2024, 3, 5), QTime(0, 0)));
    EXPECT_EQ(d.toString(report::FormatSettings::current()), QStringLiteral("05.03.2024"));
    report::setShortDateFormat(QStringLiteral("yyyy-mm-dd"));
    EXPECT_EQ(d.toString(report::FormatSettings::current()), QStringLiteral("2024-03-05"));
    // a date format naming the date formats themselves (c, ddddd, t) prints them as letters,
    // instead of expanding without end
    report::setShortDateFormat(QStringLiteral("c ddddd t d.m."));
    // Each of c and ddddd expands once into the short date format; the c, ddddd and t inside that
    // format print as letters, and only d.m. is filled in, giving 5.3.
    EXPECT_EQ(report::formatDateTime(QStringLiteral("c|ddddd"), d.toDateTime(), report::FormatSettings::current()),
              QStringLiteral("c ddddd t 5.3.|c ddddd t 5.3."));
    // An empty format returns date texts to the locale's default.
    report::setShortDateFormat(QString());
}
