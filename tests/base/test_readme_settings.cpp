// The settings example of the README, read with the program's INI reader: copied as it stands,
// it must give clean values (the reader keeps text after a value as part of the value).
#include "base/inifile.h"
#include "testenv.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

// The indented block of the README that begins with "[LogOn]", without its indentation.
QString readmeSettingsExample()
{
    QFile readme(testenv::sourceDir() + QStringLiteral("/README.md"));
    if (!readme.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = QString::fromUtf8(readme.readAll()).split(QLatin1Char('\n'));
    QStringList block;
    for (const QString& line : lines) {
        if (block.isEmpty() && line.trimmed() != QLatin1String("[LogOn]"))
            continue;
        if (!line.startsWith(QLatin1String("    ")))
            break;
        block << line.mid(4);
    }
    return block.join(QLatin1Char('\n'));
}

} // namespace

TEST(ReadmeSettings, ExampleGivesCleanValues)
{
    const QString example = readmeSettingsExample();
    ASSERT_TRUE(example.startsWith(QLatin1String("[LogOn]"))) << "no settings example in README.md";
    const QString path = testenv::tmpDir() + QStringLiteral("/ledrana.ini");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(example.toUtf8());
    }
    const base::IniFile ini(path);
    EXPECT_EQ(ini.value(QStringLiteral("LogOn"), QStringLiteral("IP")), QStringLiteral("db.example.lan"));
    EXPECT_EQ(ini.value(QStringLiteral("LogOn"), QStringLiteral("Sqlport")), QStringLiteral("3306"));
    EXPECT_EQ(ini.value(QStringLiteral("LogOn"), QStringLiteral("FTP")), QString());
    EXPECT_EQ(ini.value(QStringLiteral("LogOn"), QStringLiteral("FTPpassive")), QStringLiteral("True"));
    EXPECT_EQ(ini.value(QStringLiteral("Nastaveni"), QStringLiteral("Prvni_FP")), QStringLiteral("150001"));
    EXPECT_EQ(ini.value(QStringLiteral("Nastaveni"), QStringLiteral("Jen_cteni")), QStringLiteral("ne"));
    EXPECT_EQ(ini.value(QStringLiteral("Firma"), QStringLiteral("Nazev")), QStringLiteral("Our company s.r.o."));

    // No other value carries a comment along either.
    for (const QString& section : {QStringLiteral("LogOn"), QStringLiteral("Nastaveni"), QStringLiteral("Firma")}) {
        const QStringList keys = ini.keys(section);
        EXPECT_FALSE(keys.isEmpty()) << section.toStdString();
        for (const QString& key : keys)
            EXPECT_FALSE(ini.value(section, key).contains(QLatin1Char(';')))
                << section.toStdString() << "/" << key.toStdString();
    }
}
