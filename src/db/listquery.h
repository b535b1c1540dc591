#pragma once

#include <QString>
#include <QStringList>

// The query behind the invoice list: five lines, the third the selection condition, the
// fourth its ordering by register number.
namespace db {

class Connection;

constexpr int kSelectionLine = 2;
constexpr int kOrderLine = 3;

QStringList listQueryLines(const QString& selection = QString());

// The statement a dataset sends to read lines whole. For the list query the ordering by
// register number is left to the client (sorting a million whole numbers costs it a fraction
// of the server's sort of whole rows), and the whole list is read with joins that give the
// same rows for less on a big register. Any other statement goes as it is, and the text
// itself (for the print table, a refresh, a selection) stays the list query's.
struct FullRead
{
    QString text;
    bool clientOrdersByNumber = false; // rows come unordered: sort them by `por_cis`
};
FullRead fullRead(Connection& connection, const QStringList& lines);

} // namespace db
