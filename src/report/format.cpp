#include "report/format.h"

#include <cmath>

namespace report {

namespace {

// Splits a picture at ';' outside quotes.
QStringList splitSections(const QString& picture)
{
    QStringList out;
    QString cur;
    QChar quote;
    for (QChar c : picture) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u';') {
            out << cur;
            cur.clear();
            continue;
        }
        cur += c;
    }
    out << cur;
    return out;
}

QString groupDigits(const QString& digits, const QString& sep)
{
    QString out;
    const int n = digits.size();
    for (int i = 0; i < n; ++i) {
        out += digits[i];
        int fromRight = n - 1 - i;
        if (fromRight > 0 && fromRight % 3 == 0)
            out += sep;
    }
    return out;
}

QString formatSection(const QString& section, double absValue, bool negative, const FormatSettings& fs);

// Where E+, E-, e+ or e- stands in a section outside quotes (scientific notation), or -1.
qsizetype exponentAt(const QString& section)
{
    QChar quote;
    for (qsizetype i = 0; i + 1 < section.size(); ++i) {
        const QChar c = section[i];
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'\'' || c == u'"') {
            quote = c;
        } else if ((c == u'E' || c == u'e') && (section[i + 1] == u'+' || section[i + 1] == u'-')) {
            return i;
        }
    }
    return -1;
}

// Scientific notation: the mantissa as the picture before the E, with as many integer digits
// as that picture has places; E+ signs every exponent, E- only negative ones; up to four 0s
// after it give the exponent's least digits.
QString formatScientific(const QString& section, qsizetype at, double absValue, bool negative, const FormatSettings& fs)
{
    const QString mantissaPicture = section.left(at);
    int intPlaces = 0, decPlaces = 0;
    bool seenPoint = false;
    for (QChar c : mantissaPicture) {
        if (c == u'.')
            seenPoint = true;
        else if (c == u'0' || c == u'#')
            ++(seenPoint ? decPlaces : intPlaces);
    }
    intPlaces = std::max(intPlaces, 1);
    int exponent = 0;
    double mantissa = absValue;
    if (absValue > 0) {
        // rounded to its significant digits in decimal (1234.5 to four digits is 1235), then
        // split: the first intPlaces digits before the point
        const QString e = QString::number(absValue, 'e', std::min(intPlaces - 1 + decPlaces, 30));
        const qsizetype mark = e.indexOf(u'e');
        QString digits = e.left(mark);
        digits.remove(u'.');
        if (digits.size() < intPlaces) // more places than digits asked for: the rest are zeros
            digits = digits.leftJustified(intPlaces, u'0');
        exponent = e.mid(mark + 1).toInt() - (intPlaces - 1);
        mantissa = (digits.left(intPlaces) + u'.' + digits.mid(intPlaces)).toDouble();
    }
    qsizetype p = at + 2;
    int digits = 0;
    while (p < section.size() && section[p] == u'0' && digits < 4) {
        ++digits;
        ++p;
    }
    QString exponentText = QString::number(std::abs(exponent)).rightJustified(digits, u'0');
    if (exponent < 0)
        exponentText.prepend(u'-');
    else if (section[at + 1] == u'+')
        exponentText.prepend(u'+');
    QString rest;
    for (QChar c : section.mid(p))
        if (c != u'\'' && c != u'"')
            rest += c;
    return formatSection(mantissaPicture, mantissa, negative, fs) + section[at] + exponentText + rest;
}

QString formatSection(const QString& section, double absValue, bool negative, const FormatSettings& fs)
{
    if (const qsizetype at = exponentAt(section); at >= 0)
        return formatScientific(section, at, absValue, negative, fs);
    // First pass: count placeholders.
    int intPlaces = 0, firstIntZero = -1, decPlaces = 0, lastDecZero = -1;
    bool seenPoint = false, grouping = false;
    QChar quote;
    for (QChar c : section) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
            continue;
        }
        if (c == u'\'' || c == u'"') {
            quote = c;
        } else if (c == u'0' || c == u'#') {
            if (seenPoint) {
                if (c == u'0')
                    lastDecZero = decPlaces;
                ++decPlaces;
            } else {
                if (c == u'0' && firstIntZero < 0)
                    firstIntZero = intPlaces;
                ++intPlaces;
            }
        } else if (c == u'.' && !seenPoint) {
            seenPoint = true;
        } else if (c == u',' && !seenPoint) {
            grouping = true;
        }
    }
    if (intPlaces == 0 && decPlaces == 0) {
        // A section without digits prints as its literal text.
        QString out;
        for (QChar c : section)
            if (c != u'\'' && c != u'"')
                out += c;
        return out;
    }

    const int minInt = firstIntZero < 0 ? 0 : intPlaces - firstIntZero;
    const int minDec = lastDecZero + 1;
    QString fixed = QString::number(absValue, 'f', decPlaces);
    QString intDigits = fixed.section(u'.', 0, 0);
    QString decDigits = decPlaces > 0 ? fixed.section(u'.', 1, 1) : QString();
    while (decDigits.size() > minDec && decDigits.endsWith(u'0'))
        decDigits.chop(1);
    while (intDigits.startsWith(u'0') && intDigits.size() > 0)
        intDigits.remove(0, 1);
    while (intDigits.size() < minInt)
        intDigits.prepend(u'0');
    if (intDigits.isEmpty() && decDigits.isEmpty())
        negative = false; // nothing left to be negative
    bool allZero = true;
    for (QChar c : intDigits + decDigits)
        if (c != u'0')
            allZero = false;
    if (allZero)
        negative = false;

    QString out;
    if (negative)
        out += u'-';
    const int L = intDigits.size();
    bool started = false; // an integer digit has been written
    bool inInt = true;
    int k = 0, j = 0;
    auto putIntDigit = [&](int p) {
        out += intDigits[L - 1 - p];
        started = true;
        if (grouping && p > 0 && p % 3 == 0)
            out += fs.thousandSeparator;
    };
    for (int i = 0; i < section.size(); ++i) {
        QChar c = section[i];
        if (c == u'\'' || c == u'"') {
            int end = section.indexOf(c, i + 1);
            if (end < 0)
                end = section.size();
            if (!inInt || started || k == 0)
                out += section.mid(i + 1, end - i - 1);
            i = end;
            continue;
        }
        if (inInt) {
            if (c == u'0' || c == u'#') {
                const int p = intPlaces - 1 - k;
                if (k == 0)
                    for (int q = L - 1; q > p; --q)
                        putIntDigit(q);
                if (p < L)
                    putIntDigit(p);
                ++k;
            } else if (c == u'.') {
                inInt = false;
                if (intPlaces == 0)
                    for (int q = L - 1; q >= 0; --q)
                        putIntDigit(q);
                if (!decDigits.isEmpty())
                    out += fs.decimalSeparator;
            } else if (c == u',') {
                // grouping flag only
            } else if (started || k == 0) {
                out += c;
            }
        } else {
            if (c == u'0' || c == u'#') {
                if (j < decDigits.size())
                    out += decDigits[j];
                ++j;
            } else {
                out += c;
            }
        }
    }
    return out;
}

QString fixedText(double v, int prec, bool grouping, const FormatSettings& fs)
{
    QString s = QString::number(std::fabs(v), 'f', prec);
    QString intPart = s.section(u'.', 0, 0);
    QString decPart = prec > 0 ? s.section(u'.', 1, 1) : QString();
    if (grouping)
        intPart = groupDigits(intPart, fs.thousandSeparator);
    QString out = intPart;
    if (!decPart.isEmpty())
        out += fs.decimalSeparator + decPart;
    bool zero = true;
    for (QChar c : s)
        if (c.isDigit() && c != u'0')
            zero = false;
    if (v < 0 && !zero)
        out.prepend(u'-');
    return out;
}

} // namespace

QString formatFloat(const QString& picture, double value, const FormatSettings& fs)
{
    if (std::isnan(value) || std::isinf(value))
        return {};
    if (picture.isEmpty())
        return numberText(value, fs);
    const QStringList sections = splitSections(picture);
    if (value == 0 && sections.size() >= 3 && !sections[2].isEmpty())
        return formatSection(sections[2], 0, false, fs);
    if (value < 0 && sections.size() >= 2 && !sections[1].isEmpty())
        return formatSection(sections[1], -value, false, fs);
    return formatSection(sections[0], std::fabs(value), value < 0, fs);
}

namespace {

// Format's specifiers over a list of arguments: each takes the next one, or the one its
// "n:" index names (the following ones then go on from there). With one argument and
// repeat set, every specifier shows that one value, as a display format does.
QString formatSpecifiers(const QString& pattern, const std::vector<Value>& args, bool repeat, const FormatSettings& fs)
{
    QString out;
    size_t nextArg = 0;
    for (int i = 0; i < pattern.size(); ++i) {
        QChar c = pattern[i];
        if (c != u'%') {
            out += c;
            continue;
        }
        if (i + 1 < pattern.size() && pattern[i + 1] == u'%') {
            out += u'%';
            ++i;
            continue;
        }
        int p = i + 1;
        int colon = p;
        size_t index = 0;
        while (colon < pattern.size() && pattern[colon].isDigit())
            index = std::min<size_t>(index * 10 + pattern[colon++].digitValue(), 1000000);
        if (colon > p && colon < pattern.size() && pattern[colon] == u':') {
            p = colon + 1;
            nextArg = index;
        }
        bool left = false;
        if (p < pattern.size() && pattern[p] == u'-') {
            left = true;
            ++p;
        }
        // Widths and precisions beyond what a page can show are cut, not allocated.
        constexpr int kMaxWidth = 255;
        int width = 0;
        while (p < pattern.size() && pattern[p].isDigit())
            width = std::min(width * 10 + pattern[p++].digitValue(), kMaxWidth);
        int prec = -1;
        if (p < pattern.size() && pattern[p] == u'.') {
            prec = 0;
            ++p;
            while (p < pattern.size() && pattern[p].isDigit())
                prec = std::min(prec * 10 + pattern[p++].digitValue(), kMaxWidth);
        }
        if (p >= pattern.size()) {
            out += pattern.mid(i);
            break;
        }
        const QChar type = pattern[p].toLower();
        static const Value missing;
        const Value& value = repeat && args.size() == 1 ? args.front()
                             : nextArg < args.size()    ? args[nextArg]
                                                        : missing; // shows as nothing
        ++nextArg;
        const double v = value.toNumber();
        QString text;
        switch (type.unicode()) {
        case 'f':
            text = fixedText(v, prec < 0 ? 2 : prec, false, fs);
            break;
        case 'n':
            text = fixedText(v, prec < 0 ? 2 : prec, true, fs);
            break;
        case 'm': {
            text = fixedText(v, prec < 0 ? 2 : prec, true, fs);
            if (!fs.currencySymbol.isEmpty())
                text += QChar(0x00A0) + fs.currencySymbol;
            break;
        }
        case 'g': {
            text = QString::number(v, 'g', prec <= 0 ? 15 : prec);
            if (!text.contains(u'e'))
                text.replace(u'.', fs.decimalSeparator);
            break;
        }
        case 'e': {
            text = QString::number(v, 'E', prec < 0 ? 15 : std::max(prec - 1, 0));
            text.replace(u'.', fs.decimalSeparator);
            break;
        }
        case 'd': {
            const qint64 n = toInt64(std::round(v));
            text = QString::number(std::llabs(n));
            if (prec > 0)
                text = text.rightJustified(prec, u'0');
            if (n < 0)
                text.prepend(u'-');
            break;
        }
        case 'x':
            text = QString::number(toInt64(std::round(v)), 16).toUpper();
            if (prec > 0)
                text = text.rightJustified(prec, u'0');
            break;
        case 's':
            text = value.toString(fs);
            if (prec >= 0)
                text = text.left(prec);
            break;
        default:
            text = pattern.mid(i, p - i + 1);
            break;
        }
        if (text.size() < width)
            text = left ? text.leftJustified(width) : text.rightJustified(width);
        out += text;
        i = p;
    }
    return out;
}

} // namespace

QString formatPattern(const QString& pattern, const Value& value, const FormatSettings& fs)
{
    return formatSpecifiers(pattern, {value}, true, fs);
}

QString formatPattern(const QString& pattern, const std::vector<Value>& args, const FormatSettings& fs)
{
    return formatSpecifiers(pattern, args, false, fs);
}

namespace {

// nested: inside the expansion of c, ddddd or t, where these stand for themselves, so that a
// date or time format that contains them cannot expand without end.
QString formatDateTimeIn(const QString& picture, const QDateTime& dt, const FormatSettings& fs, bool nested)
{
    if (!dt.isValid())
        return {};
    const QDate d = dt.date();
    const QTime t = dt.time();
    const QString pic = picture.isEmpty() ? fs.shortDateFormat : picture;
    const bool hasAmPm = pic.contains(QLatin1String("am/pm"), Qt::CaseInsensitive) ||
                         pic.contains(QLatin1String("a/p"), Qt::CaseInsensitive);
    QString out;
    bool lastWasHour = false;
    for (int i = 0; i < pic.size();) {
        const QChar c = pic[i];
        const QChar lc = c.toLower();
        if (c == u'\'' || c == u'"') {
            int end = pic.indexOf(c, i + 1);
            if (end < 0)
                end = pic.size();
            out += pic.mid(i + 1, end - i - 1);
            i = end + 1;
            continue;
        }
        // am/pm and a/p print in the case they are written in (AM/PM gives PM)
        if (pic.mid(i, 5).compare(QLatin1String("am/pm"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? pic.mid(i, 2) : pic.mid(i + 3, 2);
            i += 5;
            continue;
        }
        if (pic.mid(i, 3).compare(QLatin1String("a/p"), Qt::CaseInsensitive) == 0) {
            out += t.hour() < 12 ? pic[i] : pic[i + 2];
            i += 3;
            continue;
        }
        int n = 1;
        while (i + n < pic.size() && pic[i + n].toLower() == lc)
            ++n;
        bool hour = false;
        switch (lc.unicode()) {
        case 'd':
            if (n == 1)
                out += QString::number(d.day());
            else if (n == 2)
                out += QString::number(d.day()).rightJustified(2, u'0');
            else if (n == 3)
                out += fs.locale.dayName(d.dayOfWeek(), QLocale::ShortFormat);
            else if (n == 4)
                out += fs.locale.dayName(d.dayOfWeek(), QLocale::LongFormat);
            else if (!nested)
                out += formatDateTimeIn(fs.shortDateFormat, dt, fs, true);
            else
                out += QString(n, c);
            break;
        case 'm':
            if (lastWasHour && n <= 2)
                out += QString::number(t.minute()).rightJustified(n, u'0');
            else if (n == 1)
                out += QString::number(d.month());
            else if (n == 2)
                out += QString::number(d.month()).rightJustified(2, u'0');
            else if (n == 3)
                out += fs.locale.monthName(d.month(), QLocale::ShortFormat);
            else
                out += fs.locale.standaloneMonthName(d.month(), QLocale::LongFormat);
            break;
        case 'y':
            if (n <= 2)
                out += QString::number(d.year() % 100).rightJustified(2, u'0');
            else
                out += QString::number(d.year());
            break;
        case 'h': {
            int h = t.hour();
            if (hasAmPm) {
                h %= 12;
                if (h == 0)
                    h = 12;
            }
            out += QString::number(h).rightJustified(n >= 2 ? 2 : 1, u'0');
            hour = true;
            break;
        }
        case 'n':
            out += QString::number(t.minute()).rightJustified(n >= 2 ? 2 : 1, u'0');
            break;
        case 's':
            out += QString::number(t.second()).rightJustified(n >= 2 ? 2 : 1, u'0');
            break;
        case 'z':
            out += QString::number(t.msec()).rightJustified(n >= 3 ? 3 : 1, u'0');
            break;
        case 'c':
            if (nested) {
                out += QString(n, c);
                break;
            }
            out += formatDateTimeIn(fs.shortDateFormat, dt, fs, true);
            if (t != QTime(0, 0))
                out += u' ' + formatDateTimeIn(fs.longTimeFormat, dt, fs, true);
            break;
        case 't':
            if (nested)
                out += QString(n, c);
            else
                out += formatDateTimeIn(n >= 2 ? fs.longTimeFormat : QStringLiteral("h:nn"), dt, fs, true);
            break;
        case '/': {
            // the locale's date separator: the first non-letter of its short date format
            QChar sep = u'.';
            for (QChar s : fs.shortDateFormat)
                if (!s.isLetter()) {
                    sep = s;
                    break;
                }
            out += QString(n, sep);
            break;
        }
        default:
            out += QString(n, c);
            break;
        }
        if (lc != u' ')
            lastWasHour = hour;
        i += n;
    }
    return out;
}

} // namespace

QString formatDateTime(const QString& picture, const QDateTime& dt, const FormatSettings& fs)
{
    return formatDateTimeIn(picture, dt, fs, false);
}

QString formatNumeric(const QString& formatStr, const Value& value, const FormatSettings& fs)
{
    if (value.isNull())
        return {};
    if (formatStr.contains(u'#') || formatStr.startsWith(u'0'))
        return formatFloat(formatStr, value.toNumber(), fs);
    if (formatStr.isEmpty())
        return numberText(value.toNumber(), fs);
    return formatPattern(formatStr, value, fs);
}

QString formatValue(const DisplayFormat& format, const Value& value, const FormatSettings& fsIn)
{
    if (format.kind == DisplayFormat::Kind::Text || value.isNull())
        return value.toString(fsIn);
    FormatSettings fs = fsIn;
    if (!format.decimalSeparator.isEmpty())
        fs.decimalSeparator = format.decimalSeparator;
    switch (format.kind) {
    case DisplayFormat::Kind::Numeric:
        if (value.isString()) {
            double d = 0;
            if (!parseNumber(value.toString(fs), &d))
                return value.toString(fs);
        }
        return formatNumeric(format.formatStr, value, fs);
    case DisplayFormat::Kind::DateTime: {
        QDateTime dt = value.toDateTime();
        if (!dt.isValid())
            return value.toString(fs);
        return formatDateTime(format.formatStr, dt, fs);
    }
    case DisplayFormat::Kind::Boolean: {
        const QString no = format.formatStr.section(u',', 0, 0);
        const QString yes = format.formatStr.section(u',', 1);
        if (format.formatStr.isEmpty())
            return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
        return value.toBool() ? yes : no;
    }
    case DisplayFormat::Kind::Text:
        break;
    }
    return value.toString(fs);
}

} // namespace report
