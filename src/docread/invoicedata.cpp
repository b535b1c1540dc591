#include "docread/invoicedata.h"

namespace docread {

QString sourceName(SourceKind kind)
{
    switch (kind) {
    case SourceKind::QrFaktura:
        return QStringLiteral("QR Faktura");
    case SourceKind::QrPlatba:
        return QStringLiteral("QR Platba");
    case SourceKind::Isdoc:
        return QStringLiteral("ISDOC");
    }
    return QString();
}

} // namespace docread
