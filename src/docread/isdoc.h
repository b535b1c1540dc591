#pragma once

#include "docread/invoicedata.h"

#include <QByteArray>
#include <QString>

#include <optional>

namespace docread {

// Reads an ISDOC invoice (XML, namespace http://isdoc.cz/namespace/2013 or the older
// http://isdoc.cz/namespace/invoice): the supplier's IČO and name, the invoice number, the
// amount payable, the issue, tax-point and due dates and the variable symbol. The bytes may
// start with a byte-order mark and declare any encoding Qt or ICU knows (windows-1250 too).
// Returns nothing, with *error (when given) saying why, for anything else; safe on any input
// (size and nesting are limited, no external entities are read).
std::optional<InvoiceData> parseIsdoc(const QByteArray& xml, QString* error = nullptr);

} // namespace docread
