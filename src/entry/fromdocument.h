#pragma once

#include "docread/reader.h"

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace db {
class Dataset;
}

// A new record started from a received document: what the document fills in, and the document
// that waits to be stored with the record when it is written. No windows here.
namespace entry {

// The file dialog's types for a received document: PDF and JPG as the document window loads
// them, and the two ISDOC forms.
QStringList documentNameFilters();

// The document read for a new record, kept until the record is written.
struct PendingDocument
{
    long long recordId = 0; // the row the record was allocated on
    QByteArray content;     // what becomes the record's "Faktura" document (a PDF or a JPEG)
    QString fileName;       // the chosen file's name, for messages
};

// What the record gets from the document and what the user is told.
struct DocumentStart
{
    docread::ReadResult read;
    PendingDocument pending;
    // Said to the user after the fill; empty when the document filled the record without remark.
    QString remark;
};

// Reads a document file for a new record. The content to store is the document itself, the PDF
// of an ISDOC package, or for a bare ISDOC file a PDF made of it (see isdocAsPdf). A file that
// is no document at all still gives a start, with the reason in remark.
DocumentStart readForNewRecord(const QString& path);

// Reads a document page by page as it is scanned, until a page gives invoice data.
class ScanReading
{
public:
    void addPage(const QImage& page);
    // The start for a new record: what the pages gave, and pdf (the pages laid on A4, as the
    // document window stores a scan) to store.
    DocumentStart start(const QByteArray& pdf) const;

private:
    docread::ReadResult m_read = docread::readScannedPages({});
};

// A one-page PDF that lists the invoice data and carries the ISDOC XML as its attached file
// under attachmentName, the form in which an e-invoice travels inside a PDF. The document
// store keeps PDFs and JPEGs only, so a bare ISDOC is kept this way, its XML unchanged.
// Empty on failure.
QByteArray isdocAsPdf(const QByteArray& xml, const docread::InvoiceData& data, const QString& attachmentName);

// Writes the document's values into the entry query's row (in edit state): kind "FP", IČO,
// the supplier's name when the document names it, invoice number, amount, issue and due date.
// An amount in another currency than Kč is left out and *remark (when given) says so.
void fillRecord(db::Dataset& row, const docread::InvoiceData& data, QString* remark = nullptr);

// Whether the user has begun the record: a value the user types differs from the row as it
// was loaded. The kind, its number and the date are set by the program and do not count.
bool recordBegun(const db::Dataset& row, const QVariantList& loaded);

// The warning when an IČO is left with a wrong check digit; empty when it passes or is not
// checked (empty, foreign or not a number).
QString icoWarning(const QString& ico);

} // namespace entry
