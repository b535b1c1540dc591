#include "app/qttranslation.h"

#include <QLibraryInfo>
#include <QLocale>

namespace app {

std::unique_ptr<QTranslator> czechQtTranslator()
{
    auto translator = std::make_unique<QTranslator>();
    const QLocale czech(QLocale::Czech, QLocale::CzechRepublic);
    if (!translator->load(czech, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        return nullptr;
    return translator;
}

} // namespace app
