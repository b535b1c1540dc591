#include "db/listquery.h"

#include "db/connection.h"

#include <mysql.h>

#include <cstring>

namespace db {

// One row per register number, the first row (lowest id) of numbers that several rows share,
// ascending by register number. The document mark joins the documents' register numbers,
// grouped from their index, under the name `dokladya`, so selection lines on `dokladya.typ`
// keep working; the server reads that grouping whole for the list and only for the listed
// numbers when a few rows are read. The duplicate register numbers are dropped by an
// anti-join on the register number index. Neither needs the server to group the invoices.
QStringList listQueryLines(const QString& selection)
{
    return {
        QStringLiteral("SELECT ledrana.*, IF((castka = zaplaceno) and (castka <> 0), \"A\", \"N\") as ZAPL, "
                       "if(dokladya.typ is null, \"\", \"D\") as typ  FROM ledrana "),
        QStringLiteral("LEFT JOIN (select por_cis, 1 as typ from dokladya group by por_cis) as dokladya   "
                       "ON ledrana.por_cis=dokladya.por_cis "
                       "LEFT JOIN (select id as drivejsi_id, por_cis as drivejsi_por_cis from ledrana) as drivejsi "
                       "ON drivejsi.drivejsi_por_cis <=> ledrana.por_cis and drivejsi.drivejsi_id < ledrana.id "
                       "JOIN (select 1 as jeden) as jeden ON drivejsi.drivejsi_id is null"),
        selection,
        QStringLiteral("order by ledrana.por_cis"),
        QString(),
    };
}

namespace {

// Per-statement settings need MariaDB 10.4 or later (the switch below came with 10.3).
bool perStatementSwitches(Connection& connection)
{
    MYSQL* my = connection.handle();
    const char* info = mysql_get_server_info(my);
    return info && std::strstr(info, "MariaDB") && mysql_get_server_version(my) >= 100400;
}

// The joins of the list for reading it whole: the same marks, and the duplicates dropped
// against the register numbers that several rows share (usually few), with the lowest id of
// each. Both groupings are read whole from their indexes in one pass, which costs less than
// a look-up in the register number index for each of a million rows. (Grouped this way for
// a few rows only, as in a selection, the server does better with the anti-join.)
QString wholeListJoins()
{
    return QStringLiteral("LEFT JOIN (select por_cis, 1 as typ from dokladya group by por_cis) as dokladya   "
                          "ON ledrana.por_cis=dokladya.por_cis "
                          "LEFT JOIN (select por_cis as drivejsi_por_cis, min(id) as drivejsi_id from ledrana "
                          "group by por_cis having count(*) > 1) as drivejsi "
                          "ON drivejsi.drivejsi_por_cis <=> ledrana.por_cis "
                          "JOIN (select 1 as jeden) as jeden "
                          "ON drivejsi.drivejsi_id is null or drivejsi.drivejsi_id = ledrana.id");
}

} // namespace

FullRead fullRead(Connection& connection, const QStringList& lines)
{
    const QStringList list = listQueryLines();
    const bool isList = lines.size() > kOrderLine && lines[0] == list[0] && lines[1] == list[1] &&
                        lines[kOrderLine] == list[kOrderLine];
    if (!isList)
        return {lines.join(QLatin1Char('\n')), false};
    QStringList sent = lines;
    sent[kOrderLine].clear();
    // The whole list: the groupings must be read whole, never prepared for reading them
    // number by number (which the server otherwise does through a temporary table).
    const bool whole = lines[kSelectionLine].trimmed().isEmpty() && perStatementSwitches(connection);
    if (whole)
        sent[1] = wholeListJoins();
    QString text = sent.join(QLatin1Char('\n'));
    if (whole)
        text.prepend(QStringLiteral("SET STATEMENT optimizer_switch='split_materialized=off' FOR "));
    return {text, true};
}

} // namespace db
