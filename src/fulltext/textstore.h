#pragma once

#include "db/connection.h"
#include "fulltext/extract.h"

#include <QString>

#include <vector>

// The text of stored documents in the database: `dokladya_text` holds one row per document key
// (`ico`, `por_cis`, `typ`, as `dokladya` keys them) with the extracted text and its folded copy
// under a FULLTEXT index; `dokladya_text_prace` holds the claims of the workstations that are
// extracting a document right now, each with a lease.
namespace fulltext {

// Creates both tables when they are missing (safe from several workstations at once).
void ensureTextTables(db::Connection& connection);

struct PendingDocument
{
    long long id = 0; // `dokladya`.`id`
    QString ico;
    long long porCis = 0;
    int typ = 0;
};

// Documents without text yet, or whose key holds a newer document than the one whose text is
// kept (the store replaces a document by a new row); only the newest row of each key. In id order.
std::vector<PendingDocument> pendingDocuments(db::Connection& connection);

// Takes the document for holder until the lease ends; false when another holder's lease is
// still running (or a cluster refused the write in favour of another node's).
bool claimDocument(db::Connection& connection, long long documentId, const QString& holder, int leaseSeconds);
// Gives the claim up (only holder's own).
void releaseDocument(db::Connection& connection, long long documentId, const QString& holder);

// Whether the document still exists, is the newest of its key and has no text yet.
bool needsText(db::Connection& connection, long long documentId);

// The document's whole content; empty when it is gone.
QByteArray documentContent(db::Connection& connection, long long documentId);

// Keeps the text of the document under its key (a newer document's text is never replaced
// by an older one's).
void storeText(db::Connection& connection, const PendingDocument& document, const Extraction& extraction);

// Removes kept text whose document is gone.
void dropOrphanText(db::Connection& connection);

// The selection line that narrows the invoice list to the invoices with a document holding
// every word of `words` (as a word or the start of one, with or without diacritics). Empty
// (the whole list) when `words` holds no word.
QString searchCondition(const QString& words);

} // namespace fulltext
