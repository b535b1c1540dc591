#pragma once

#include <QDate>
#include <QString>
#include <QVariantList>

namespace db {
class Connection;
class Dataset;
} // namespace db

// The record operations of the entry panel and the list, without the window.
namespace entry {

// Why Zapsat refuses a record, tested in this order.
enum class SaveRefusal
{
    None,
    ZeroAmount, // the amount field is empty or the amount is 0
    Incomplete, // IČO, kind or invoice number missing
    NoChange    // the entry query is not in edit state
};
// amountText is the text of the amount field; entry is the entry query (may be closed).
SaveRefusal checkSave(const QString& amountText, const db::Dataset& entry);
QString refusalText(SaveRefusal refusal);

// The values of the current row of a dataset, field by field.
QVariantList rowValues(const db::Dataset& dataset);

// What the panel knows of the record it holds besides the entry query: the row as it was
// loaded and the numbers handed out to this panel in this entry. Only a number handed out
// here is ever given anew at save; a record loaded for editing or made as a copy keeps its
// register number, its number within the kind and its invoice number unless its kind is
// changed in this edit (copies keep their source's number, and old duplicates exist).
struct EntrySession
{
    QVariantList loaded;    // the entry query's row as loaded (rowValues)
    bool allocated = false; // the row was handed out by the new-record allocation for this entry
    // The number within the kind that the kind check handed out in this entry, and its kind;
    // null when none was (a record loaded for editing whose kind stays).
    QVariant cisloGiven;
    QString kindGiven;
};

// A session for a record just loaded into the entry query: by the allocation
// (allocated = true) or for editing a listed record.
EntrySession startSession(const db::Dataset& entry, bool allocated);

// Leaving the kind box: writes the number within the kind (and for "FV" the invoice number)
// into the entry query's row. A new record, or one whose kind differs from the kind it was
// loaded with, gets the highest number of its kind + 1 (recorded in the session as handed
// out); a record edited back to its loaded kind gets its loaded numbers back, and one whose
// kind stays keeps them. Returns whether it wrote anything.
bool applyKind(db::Connection& connection, db::Dataset& entry, EntrySession& session, const QString& firstFP,
               const QString& firstFV);

struct SaveOutcome
{
    // Nothing was written: the row changed in the table since it was loaded (another
    // workstation saved it). theirs holds the row as the table has it now, in the entry
    // query's field order (empty when the row is gone).
    bool conflict = false;
    QVariantList theirs;

    long long id = 0;            // the row the record was written to
    bool movedToNewRow = false;  // its row had been taken over by another workstation
    long long porCis = 0;        // register number as written
    long long oldPorCis = 0;     // the register number it had before
    bool porCisAssigned = false; // the record had none, or its number was taken: the next was given
    long long cislo = 0;         // number within the kind as written
    long long oldCislo = 0;
    bool renumbered = false; // the number handed out in this entry was taken meanwhile: the next was given
};

// Writes the record held in the entry query (edit state) to its row, in one transaction
// retried whole after a conflict, and lets go of holder's hold:
// - only the columns changed against session.loaded are written, and only when the row in
//   the table still has the loaded values; otherwise the outcome is a conflict and nothing is
//   written (see overwriteRecord, takeTheirs);
// - an allocated row that meanwhile another workstation took (holds it, or filled it) is not
//   overwritten: the record goes to a new row with the next register number;
// - a record without a register number gets the next one; a register number or a number
//   within the kind handed out in this entry that another row has meanwhile is given anew
//   (an "FV" invoice number that repeats the old number follows it). Nothing else is
//   renumbered.
// The entry query itself is not changed.
SaveOutcome saveRecord(db::Connection& connection, const QString& holder, const db::Dataset& entry,
                       const EntrySession& session, const QString& firstFP, const QString& firstFV, const QDate& today);

// After a conflict, when the user chooses to overwrite: saves the record over the values the
// table held (conflict.theirs), which become the session's loaded values. Another change in
// between is a conflict again.
SaveOutcome overwriteRecord(db::Connection& connection, const QString& holder, const db::Dataset& entry,
                            EntrySession& session, const SaveOutcome& conflict, const QString& firstFP,
                            const QString& firstFV, const QDate& today);

// After a conflict, when the user takes the other values: reloads the entry query's row from
// the table (browse state) and starts the session on it anew, keeping session.allocated.
void takeTheirs(db::Dataset& entry, EntrySession& session);

// The conflict question: which values the other workstation wrote, each with the panel's own.
// The window asks it with the buttons "přepsat" (1: overwriteRecord), "zpět" (2, also Esc and
// closing: nothing written, the panel keeps its values) and "převzít" (6: takeTheirs).
QString conflictText(const db::Dataset& entry, const SaveOutcome& conflict, const QVariantList& loaded);

// What the user is told after a save that gave a number anew, naming the old and the new one.
QStringList saveMessages(const SaveOutcome& out, const QString& kind);

// Oprava on a row another panel holds: that holder's name (empty when no other live hold).
QString rowHeldElsewhere(db::Connection& connection, const QString& holder, long long id);
// The warning shown then, naming the other workstation.
QString heldElsewhereText(const QString& otherHolder);

// Values that Zrušit obsah writes: an unfilled row without a register number. The record's
// stored documents would otherwise turn up on the next invoice that gets the same IČO and
// register number (documents are keyed by them), so in the same transaction they are set
// aside under the negated register number, which no invoice has: kept whole and findable,
// shown on no invoice. Documents whose key another row still has stay with it. Returns the
// number of documents set aside (the window tells the user, see setAsideText).
int clearRecord(db::Connection& connection, long long id);
// The same through a dataset standing on the row (the list), written at once.
int clearCurrentRow(db::Dataset& dataset);
// What the user is told when clearing set documents aside.
QString setAsideText(int count, const QString& ico, long long porCis);

// Copies row sourceId as a new record through the temporary table _kopie: its own id, the
// next register number, today's date, amount 0, no issue or due date; every other column
// as the table holds it. _kopie is dropped also when a step fails. Returns the new id.
long long copyRecord(db::Connection& connection, long long sourceId, const QDate& today);

// A name beginning with "Výmaz" marks a deleted record (letter case counts).
bool isDeleteMarked(const QString& name);
// Marks the dataset's current row as deleted and writes it at once: the name
// "Výmaz dne: <short date> IČO: <former IČO>", the IČO empty, the amount 0, and the
// number within the kind, text, due date, supplier, second IČO and advance cleared.
void markDeleted(db::Dataset& dataset, const QDate& today);

} // namespace entry
