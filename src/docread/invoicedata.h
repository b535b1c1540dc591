#pragma once

#include <QDate>
#include <QString>

#include <optional>

namespace docread {

// Where the invoice data of a document came from.
enum class SourceKind
{
    QrFaktura, // a standalone "SID*" code
    QrPlatba,  // a payment code "SPD*" carrying the invoice part under X-INV
    Isdoc,     // an ISDOC XML document (bare, from a package or attached in a PDF)
};

// The result of the optional checksum a QR text may carry.
enum class ChecksumState
{
    Absent,
    Valid,
    Invalid,
};

// What a received document says about its invoice. Fields the document does not carry stay
// empty (null dates, no amount).
struct InvoiceData
{
    SourceKind source = SourceKind::QrFaktura;
    QString supplierIco;  // the supplier's company identification number
    QString supplierName; // only ISDOC carries it
    QString invoiceNumber;
    std::optional<double> amount; // the amount payable
    QString currency;
    QDate issueDate;
    QDate taxPointDate;
    QDate dueDate;
    QString variableSymbol;
    ChecksumState checksum = ChecksumState::Absent;
    QString rawText; // the QR text or the ISDOC XML as read
};

// A short Czech name of the source ("QR Faktura", "QR Platba", "ISDOC") for messages.
QString sourceName(SourceKind kind);

} // namespace docread
