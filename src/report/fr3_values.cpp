#include "report/fr3_values.h"

#include <QHash>

#include <cmath>
#include <limits>

namespace report::fr3 {

bool parseFloat(const QString& s, double* out)
{
    QString t = s.trimmed();
    t.replace(u',', u'.');
    bool ok = false;
    double d = t.toDouble(&ok);
    if (!ok || !std::isfinite(d))
        return false;
    *out = d;
    return true;
}

bool parseBool(const QString& s, bool fallback)
{
    if (s.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0 || s == QLatin1String("1"))
        return true;
    if (s.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0 || s == QLatin1String("0"))
        return false;
    return fallback;
}

int parseInt(const QString& s, int fallback)
{
    bool ok = false;
    QString t = s.trimmed();
    int v = t.startsWith(u'$') ? t.mid(1).toInt(&ok, 16) : t.toInt(&ok);
    if (!ok) {
        double d = 0;
        if (parseFloat(t, &d) && std::abs(d) < std::numeric_limits<int>::max())
            return static_cast<int>(d);
    }
    return ok ? v : fallback;
}

int parseEnum(const QString& s, std::initializer_list<const char*> names, int fallback)
{
    int i = 0;
    for (const char* n : names) {
        if (s.compare(QLatin1String(n), Qt::CaseInsensitive) == 0)
            return i;
        ++i;
    }
    bool ok = false;
    int v = s.toInt(&ok);
    return ok && v >= 0 && v < static_cast<int>(names.size()) ? v : fallback;
}

QColor parseColor(const QString& s)
{
    static const QHash<QString, int> named = {
        {"clblack", 0},         {"clwhite", 0xFFFFFF},     {"clsilver", 0xC0C0C0},        {"clgray", 0x808080},
        {"clred", 0x0000FF},    {"clgreen", 0x008000},     {"clblue", 0xFF0000},          {"clyellow", 0x00FFFF},
        {"clnone", kColorNone}, {"clwindow", -0x7FFFFFFB}, {"clwindowtext", -0x7FFFFFF8}, {"clbtnface", -0x7FFFFFF1}};
    int v = 0;
    auto it = named.find(s.trimmed().toLower());
    if (it != named.end())
        v = it.value();
    else
        v = parseInt(s, kColorNone);
    if (v == kColorNone || v == 0x1FFFFFFF)
        return {};
    if (v < 0) {
        switch (v & 0xFF) {
        case 5:
            return Qt::white; // window
        case 8:
            return Qt::black; // window text
        case 15:
            return QColor(0xF0, 0xF0, 0xF0); // button face
        default:
            return Qt::black;
        }
    }
    return QColor(v & 0xFF, (v >> 8) & 0xFF, (v >> 16) & 0xFF);
}

QString colorText(const QColor& c)
{
    if (!c.isValid())
        return QString::number(kColorNone);
    return QString::number(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QString floatText(double v)
{
    QString s = QString::number(v, 'f', 5);
    while (s.contains(u'.') && (s.endsWith(u'0') || s.endsWith(u'.'))) {
        bool dot = s.endsWith(u'.');
        s.chop(1);
        if (dot)
            break;
    }
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

const char* const kHAlign[4] = {"haLeft", "haRight", "haCenter", "haBlock"};
const char* const kVAlign[3] = {"vaTop", "vaBottom", "vaCenter"};
const char* const kFrameStyle[6] = {"fsSolid", "fsDash", "fsDot", "fsDashDot", "fsDashDotDot", "fsDouble"};
const char* const kShape[7] = {"skRectangle", "skRoundRectangle", "skEllipse",  "skTriangle",
                               "skDiamond",   "skDiagonal1",      "skDiagonal2"};
const char* const kFormatKind[4] = {"fkText", "fkNumeric", "fkDateTime", "fkBoolean"};

int frameTyp(const QString& s)
{
    bool ok = false;
    int v = s.trimmed().toInt(&ok);
    if (ok)
        return v;
    int typ = 0;
    for (const QString& part : s.split(u',', Qt::SkipEmptyParts)) {
        const QString p = part.trimmed().toLower();
        if (p == QLatin1String("ftleft"))
            typ |= 1;
        else if (p == QLatin1String("ftright"))
            typ |= 2;
        else if (p == QLatin1String("fttop"))
            typ |= 4;
        else if (p == QLatin1String("ftbottom"))
            typ |= 8;
    }
    return typ;
}

} // namespace report::fr3
