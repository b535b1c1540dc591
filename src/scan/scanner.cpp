#include "scan/scanner.h"

namespace scan {

bool Scanner::editSettings(QWidget*)
{
    return false;
}

QString scanErrorText(const QString& reason)
{
    const QString text = QStringLiteral("Chyba skenování dokladu!");
    return reason.isEmpty() ? text : text + QStringLiteral("\n\n") + reason;
}

} // namespace scan
