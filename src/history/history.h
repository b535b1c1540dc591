#pragma once

#include "db/connection.h"
#include "db/dataset.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <vector>

// The change history of invoice rows. The server records it: AFTER INSERT and AFTER UPDATE
// triggers on `ledrana` write one row per changed column into `ledrana_historie`, whichever
// client made the change. Nothing is ever removed from that table.
namespace history {

constexpr const char* kTable = "ledrana_historie";
constexpr const char* kInsertTrigger = "ledrana_historie_ai";
constexpr const char* kUpdateTrigger = "ledrana_historie_au";

// Creates the history table and the two triggers when they are missing, and recreates a
// trigger whose body no longer matches the columns of `ledrana`. Safe to run from several
// workstations at once and at every start-up. Needs the TRIGGER privilege on the database.
void ensureHistory(db::Connection& connection);

// The statements ensureHistory() would run for the given columns of `ledrana`, in order:
// the table, then each trigger (exposed so the body can be compared with the server's).
QString tableStatement();
QString insertTriggerBody(const QStringList& columns, const QStringList& textColumns);
QString updateTriggerBody(const QStringList& columns, const QStringList& textColumns);

struct Change
{
    long long id = 0;       // the history row
    QDateTime when;         // the server's time of the change
    QString user;           // USER() of the changing session: "name@host"
    long long recordId = 0; // `ledrana`.`id`
    QChar action;           // 'I' inserted, 'U' updated
    QString column;         // lower-case column name
    QVariant oldValue;      // as text; null for NULL (and for every column of an insert)
    QVariant newValue;      // as text; null for NULL
};

// The history of one invoice row, newest first (changes of one statement in column order).
std::vector<Change> recordHistory(db::Connection& connection, long long recordId);

// A history value (text as the server wrote it: "yyyy-mm-dd", "1500.50") as the entry query's
// field of that kind takes it: a QDate, a double, an integer, text; null stays null, and a
// text that is no value of the kind gives null too.
QVariant typedValue(const QVariant& stored, db::FieldKind kind);

// The statement that writes one history value back into its invoice row: `column` is checked
// against the columns of `ledrana`, the value quoted (NULL stays NULL). The entry panel normally
// puts the value into its field instead, so it is saved with the usual checks.
QString restoreStatement(db::Connection& connection, const Change& change, bool useOldValue = true);

} // namespace history
