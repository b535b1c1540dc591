#pragma once

#include "docread/invoicedata.h"

#include <QDate>
#include <QList>
#include <QString>

#include <optional>

namespace docread {

// The values of an invoice record that a document is compared with, from the columns of
// `ledrana`: `ico`, `cis_fak`, `castka`, `odeslani` (issued) and `splatnost` (due).
struct RecordValues
{
    QString ico;
    QString invoiceNumber;
    std::optional<double> amount;
    QDate issueDate;
    QDate dueDate;
};

// One value on which document and record disagree, both as the user reads them.
struct FieldDifference
{
    QString field; // the entry panel's label: "IČO", "Číslo faktury", "Částka Kč", "Vystaveno", "Splatnost"
    QString documentValue;
    QString recordValue; // "(prázdné)" when the record has none
};

// The fields on which the document's data differs from the record. A field the document does
// not carry is not compared. IČOs compare as numbers padded to eight digits when numeric,
// invoice numbers without blanks and letter case, amounts to the haléř.
QList<FieldDifference> compareWithRecord(const InvoiceData& document, const RecordValues& record);

// The warning for the user: "Pozor - údaje dokladu se liší od záznamu:" and a line per field
// with the document's value beside the record's. Empty when there are no differences.
QString differencesMessage(const QList<FieldDifference>& differences);

} // namespace docread
