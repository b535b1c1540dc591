#pragma once

#include "docread/invoicedata.h"

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

#include <optional>

namespace docread {

// What a document file is, told by its content (its name only breaks a tie).
enum class DocumentKind
{
    Unknown,
    Pdf,
    Image,        // JPEG, PNG or another image format Qt reads
    Isdoc,        // ISDOC XML
    IsdocPackage, // .isdocx, a zip package
};

struct ReadResult
{
    DocumentKind kind = DocumentKind::Unknown;
    std::optional<InvoiceData> data;
    // Why there is no data, in Czech for a message; empty when data was found.
    QString error;
    // What to store as the record's invoice document: the file itself, except for an ISDOC
    // package, whose PDF rendering is stored when it has one.
    QByteArray documentBytes;
    QString documentSuffix; // "pdf", "jpg", "png", "isdoc", "isdocx"
};

// Reads the invoice data of a document held in memory. hint is the file name or just its
// suffix; the content decides first. A PDF is searched for an attached ISDOC first, then for a
// QR code on its pages. Never throws; sizes and nesting are limited.
ReadResult readDocumentBytes(const QByteArray& bytes, const QString& hint = QString());

// The same for a file on disk (at most 256 MB).
ReadResult readDocument(const QString& path);

// The invoice data of scanned pages, read as a picture file's: the first page carrying a QR
// Faktura or QR Platba with invoice data gives it. documentBytes stays empty: the caller keeps
// the scan.
ReadResult readScannedPages(const QList<QImage>& pages);

// The kind alone, from the first bytes and the hint.
DocumentKind detectKind(const QByteArray& bytes, const QString& hint = QString());

} // namespace docread
