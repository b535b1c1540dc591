#pragma once

#include "documents/docstore.h"

#include <QString>

class QWidget;

namespace db {
class Connection;
}

namespace documents {

// The warning for a document about to be stored for an invoice when the invoice data the
// document carries (QR Faktura, QR Platba or ISDOC) differs from the invoice's record: the
// differing values side by side. Empty when the document carries no data, agrees, or the
// record is not found. An amount in another currency than Kč is not compared.
QString documentDifferences(db::Connection& connection, const Invoice& invoice, const QString& documentFile);

// Asks whether to store the document anyway when it differs from the record ("pokračovat"
// stores, "storno" cancels). True when it may be stored. Reads the document under a busy cursor.
bool confirmDocumentMatches(QWidget* parent, db::Connection& connection, const Invoice& invoice,
                            const QString& documentFile);

} // namespace documents
