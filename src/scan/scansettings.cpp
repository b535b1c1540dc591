#include "scan/scansettings.h"

#include <QSettings>

namespace scan {
namespace {

const char* modeKey(ColourMode mode)
{
    switch (mode) {
    case ColourMode::Colour:
        return "barevne";
    case ColourMode::Grey:
        return "sede";
    case ColourMode::LineArt:
        return "cernobile";
    case ColourMode::Device:
        break;
    }
    return "";
}

// Values may hold the separators of the line: those and '%' are percent-encoded.
QString escaped(const QString& value)
{
    QString out;
    for (QChar c : value) {
        if (c == u'%' || c == u';' || c == u'=')
            out += QStringLiteral("%%1").arg(c.unicode(), 2, 16, QLatin1Char('0')).toUpper();
        else
            out += c;
    }
    return out;
}

QString unescaped(const QString& value)
{
    return QString::fromUtf8(QByteArray::fromPercentEncoding(value.toUtf8()));
}

class IniStore final : public SettingsStore
{
public:
    explicit IniStore(const QString& file) : m_file(file) {}

    QString read(const QString& key) const override { return settings()->value(path(key)).toString(); }

    void write(const QString& key, const QString& value) override
    {
        auto s = settings();
        s->setValue(path(key), value);
        s->sync();
    }

private:
    std::unique_ptr<QSettings> settings() const
    {
        return m_file.isEmpty() ? std::make_unique<QSettings>()
                                : std::make_unique<QSettings>(m_file, QSettings::IniFormat);
    }
    // Device names may hold '/', which QSettings takes for a group.
    static QString path(const QString& key)
    {
        QString k = key;
        k.replace(QLatin1Char('%'), QLatin1String("%25"))
            .replace(QLatin1Char('/'), QLatin1String("%2F"))
            .replace(QLatin1Char('\\'), QLatin1String("%5C"));
        return QStringLiteral("Skener/") + k;
    }

    QString m_file;
};

} // namespace

QString ScanSettings::toText() const
{
    QStringList parts;
    if (!source.isEmpty())
        parts << QStringLiteral("zdroj=") + escaped(source);
    if (mode != ColourMode::Device)
        parts << QStringLiteral("rezim=") + QLatin1String(modeKey(mode));
    if (dpi > 0)
        parts << QStringLiteral("dpi=%1").arg(dpi);
    parts << QStringLiteral("format=") + escaped(pageSize);
    return parts.join(QLatin1Char(';'));
}

ScanSettings ScanSettings::fromText(const QString& text)
{
    ScanSettings s;
    for (const QString& part : text.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString key = part.section(QLatin1Char('='), 0, 0).trimmed();
        const QString value = unescaped(part.section(QLatin1Char('='), 1));
        if (key == QLatin1String("zdroj")) {
            s.source = value;
        } else if (key == QLatin1String("rezim")) {
            for (ColourMode m : {ColourMode::Colour, ColourMode::Grey, ColourMode::LineArt})
                if (value == QLatin1String(modeKey(m)))
                    s.mode = m;
        } else if (key == QLatin1String("dpi")) {
            bool ok = false;
            const int dpi = value.toInt(&ok);
            if (ok && dpi > 0)
                s.dpi = dpi;
        } else if (key == QLatin1String("format")) {
            if (scan::pageSize(value).key == value)
                s.pageSize = value;
        }
    }
    return s;
}

const QList<PageSize>& pageSizes()
{
    static const QList<PageSize> sizes{
        {QStringLiteral("A4"), QStringLiteral("A4 (210 × 297 mm)"), QSizeF(210, 297)},
        {QStringLiteral("A5"), QStringLiteral("A5 (148 × 210 mm)"), QSizeF(148, 210)},
        {QStringLiteral("A6"), QStringLiteral("A6 (105 × 148 mm)"), QSizeF(105, 148)},
        {QStringLiteral("Letter"), QStringLiteral("Letter (216 × 279 mm)"), QSizeF(215.9, 279.4)},
        {QStringLiteral("Legal"), QStringLiteral("Legal (216 × 356 mm)"), QSizeF(215.9, 355.6)},
        {QStringLiteral("max"), QStringLiteral("Celá plocha skeneru"), QSizeF()},
    };
    return sizes;
}

PageSize pageSize(const QString& key)
{
    for (const PageSize& p : pageSizes())
        if (p.key == key)
            return p;
    return pageSizes().front();
}

QString sourceCaption(const QString& source)
{
    const QString s = source.toLower();
    if (s == QLatin1String("flatbed"))
        return QStringLiteral("Plochý skener (sklo)");
    if (s == QLatin1String("adf") || s == QLatin1String("automatic document feeder") || s == QLatin1String("adf front"))
        return QStringLiteral("Podavač dokumentů");
    if (s == QLatin1String("adf duplex"))
        return QStringLiteral("Podavač dokumentů, oboustranně");
    if (s == QLatin1String("transparency adapter") || s == QLatin1String("transparency unit"))
        return QStringLiteral("Nástavec pro průhledné předlohy");
    return source;
}

QString modeCaption(ColourMode mode)
{
    switch (mode) {
    case ColourMode::Colour:
        return QStringLiteral("Barevně");
    case ColourMode::Grey:
        return QStringLiteral("Odstíny šedi");
    case ColourMode::LineArt:
        return QStringLiteral("Černobíle (perokresba)");
    case ColourMode::Device:
        break;
    }
    return QStringLiteral("Podle skeneru");
}

std::unique_ptr<SettingsStore> iniSettingsStore(const QString& file)
{
    return std::make_unique<IniStore>(file);
}

} // namespace scan
