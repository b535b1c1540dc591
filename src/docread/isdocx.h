#pragma once

#include <QByteArray>
#include <QString>

namespace docread {

// The parts of an ISDOC package (.isdocx, a zip file) that matter here.
struct IsdocPackage
{
    QByteArray isdoc;  // the main ISDOC document
    QString isdocName; // its name inside the package
    QByteArray pdf;    // the invoice's PDF rendering, empty when the package has none
};

// Opens a package held in memory. The main document is the one manifest.xml names, else the
// first entry ending ".isdoc"; the PDF is a supplementary document ending ".pdf" (the manifest's
// first, else the first in the package). Returns false, with *error (when given) saying why,
// when the bytes are no zip file or hold no ISDOC document. Entry count and sizes are limited,
// whatever the zip directory claims.
bool readIsdocPackage(const QByteArray& zip, IsdocPackage* package, QString* error = nullptr);

} // namespace docread
