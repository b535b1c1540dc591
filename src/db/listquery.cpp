#include "db/listquery.h"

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

} // namespace db
