#pragma once

#include "docread/invoicedata.h"

#include <QString>

#include <optional>

namespace docread {

// Reads the invoice data of a QR text: a QR Faktura ("SID*1.0*ID:…*DD:…*AM:…*") or a QR Platba
// ("SPD*1.0*…") that carries the invoice part under X-INV with its asterisks written as %2A.
// Key order and unknown keys do not matter. A CRC32 key is checked when present and the
// outcome is in InvoiceData::checksum. Returns nothing, with *error (when given) saying why,
// for any other text, including a payment code without an invoice part. Safe on any input.
std::optional<InvoiceData> parseQrText(const QString& text, QString* error = nullptr);

// The checksum of a QR text in the form the CRC32 key holds: the CRC-32 of the header, the
// version and every other key:value pair sorted by key, joined by asterisks, as eight upper-case
// hex digits. Empty when the text has no valid header.
QString qrChecksum(const QString& text);

} // namespace docread
