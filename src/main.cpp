// Ledrana: the register of received and issued invoices.
#include "app/qttranslation.h"
#include "app/skin.h"
#include "update/ip_misc.h"
#include "window/tform3.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ledrana"));
    QApplication::setOrganizationName(QStringLiteral("Ledrana"));
    const auto qtTexts = app::czechQtTranslator();
    if (qtTexts)
        QApplication::installTranslator(qtTexts.get());
    app::registerFonts();
    update::startNetwork();
    Tform3 form3;
    form3.show();
    const int result = application.exec();
    update::stopNetwork();
    return result;
}
