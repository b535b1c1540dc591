#pragma once

#include <QByteArray>
#include <QString>

namespace docread {

// The ISDOC document attached inside a PDF (an embedded file whose name ends ".isdoc"; the
// ISDOC.PDF form of an e-invoice). Returns false, with *error (when given) saying why, when the
// bytes are no readable PDF or carry no such attachment. The attachment's size is limited
// while it is decoded.
bool extractIsdocFromPdf(const QByteArray& pdf, QByteArray* isdoc, QString* error = nullptr);

} // namespace docread
