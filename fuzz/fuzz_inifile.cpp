// The INI reader and writer: any file reads; writing one key changes that key alone, and the
// file read again gives the new value and every other key's old value.
#include "base/inifile.h"
#include "fuzzsupport.h"

#include <QFile>
#include <QRegularExpression>

#include <tuple>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::init();
    const QString path = fuzz::writeInput(data, size, QStringLiteral("ledrana.ini"));
    const QString section = QStringLiteral("Fuzz"), key = QStringLiteral("Klic");
    const QString value = QStringLiteral("Příliš žluťoučký kůň = 5 %");

    // The sections the reader sees: every bracketed line is a candidate.
    std::vector<std::tuple<QString, QString, QString>> before;
    base::IniFile ini(path);
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data), qsizetype(size));
    static const QRegularExpression header(QStringLiteral("^\\s*\\[([^\\r\\n]*)\\]\\s*$"),
                                           QRegularExpression::MultilineOption);
    for (auto it = header.globalMatch(text); it.hasNext();) {
        const QString name = it.next().captured(1).trimmed();
        if (!ini.hasSection(name))
            continue;
        for (const QString& k : ini.keys(name)) {
            if (!ini.hasKey(name, k))
                fuzz::fail("a listed key is found", name + QLatin1Char('/') + k);
            before.emplace_back(name, k, ini.value(name, k));
        }
    }
    if (!ini.setValue(section, key, value))
        return 0;

    const base::IniFile after(path);
    if (after.value(section, key) != value)
        fuzz::fail("a written key reads back", after.value(section, key));
    for (const auto& [s, k, v] : before) {
        if (s.compare(section, Qt::CaseInsensitive) == 0 && k.compare(key, Qt::CaseInsensitive) == 0)
            continue;
        if (after.value(s, k, QStringLiteral("\x01missing")) != v)
            fuzz::fail("writing one key keeps the others", s + QLatin1Char('/') + k + QStringLiteral(": ") + v +
                                                               QStringLiteral(" -> ") + after.value(s, k));
    }
    return 0;
}
