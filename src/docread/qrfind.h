#pragma once

#include "docread/invoicedata.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <optional>

namespace docread {

// The texts of all QR codes zbar finds in the image (any rotation), in the order found.
QStringList decodeQrCodes(const QImage& image);

// The first QR code in the image that reads as a QR Faktura or a QR Platba with invoice data.
// When the image as given yields none, an enlarged copy (for coarse, low-resolution scans) and
// a reduced one (for very large scans) are tried.
std::optional<InvoiceData> findInvoiceQr(const QImage& image);

// The same for a PDF: the first ten pages are rendered with poppler at 150 dpi; when none carries
// an invoice code, the first three and the last page again at 300 dpi. Returns nothing, with
// *error (when given) saying why, when the PDF cannot be opened or no page carries one.
std::optional<InvoiceData> findInvoiceQrInPdf(const QByteArray& pdf, QString* error = nullptr);

} // namespace docread
