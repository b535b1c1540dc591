#include "printing/printing.h"

#include "app/messagedialog.h"
#include "base/formats.h"
#include "db/connection.h"
#include "db/dataset.h"
#include "printing/datasetsource.h"
#include "printing/printtable.h"
#include "printing/runreport.h"
#include "report/report.h"

namespace printing {

Printing::Printing(Context context) : m_context(std::move(context)) {}

void Printing::run(const QString& templateName, const db::Dataset& query)
{
    const QString company = m_context.companyName ? m_context.companyName() : QString();
    runReport(m_context.report, templateName, query, company, m_context.parent);
}

void Printing::coverSheet()
{
    db::Dataset& list = m_context.list;
    const db::Dataset& entry = m_context.entry;
    if (!entry.isOpen() || entry.isEmpty()) {
        app::MessageDialog::info(m_context.parent, QStringLiteral("Žádný záznam pro tisk průvodky!"));
        return;
    }
    // Typing in the panel puts its record into edit state until it is saved or dropped.
    if (entry.state() == db::Dataset::State::Edit || list.state() == db::Dataset::State::Edit) {
        app::MessageDialog::info(m_context.parent, QStringLiteral("POZOR - neuložené změny záznamu!"));
        return;
    }
    if (base::roundHalfEven(list.asFloat(QStringLiteral("castka"))) == 0) {
        app::MessageDialog::info(m_context.parent, QStringLiteral("POZOR - nulová částka v záznamu!"));
        return;
    }
    if (list.asString(QStringLiteral("druh")) == QLatin1String("FV")) {
        app::MessageDialog::info(m_context.parent, QStringLiteral("Pouze u přijatých faktur!"));
        return;
    }
    run(QStringLiteral("pruvodka.fr3"), m_context.entry);
}

void Printing::markedCoverSheets()
{
    const QList<int> marked = m_context.markedRows ? m_context.markedRows() : QList<int>();
    if (marked.isEmpty()) {
        app::MessageDialog::info(m_context.parent, QStringLiteral("Žádné vybrané záznamy pro tisk průvodky!"));
        return;
    }
    db::Dataset& list = m_context.list;
    db::Dataset print(m_context.connection);
    buildPrintTable(m_context.connection, list.sql(), QStringLiteral("N"));
    // The marked rows of the list, found in the print table by id. The list's own row
    // and marks stay as they are.
    const int idField = list.requireField(QStringLiteral("id"));
    QList<long long> ids;
    for (int row : marked)
        ids << list.valueAt(row, idField).toLongLong();
    markPrintRows(m_context.connection, ids);
    print.setSql(QStringLiteral("select * from _protisk where textm1 = \"A\" and druh = \"FP\" order by cis_fak"));
    print.open();
    if (print.isEmpty()) {
        app::MessageDialog::info(m_context.parent, QStringLiteral("Žádný záznam o přijaté faktuře pro tisk průvodky!"));
        return;
    }
    run(QStringLiteral("pruvodka.fr3"), print);
}

void Printing::listPrint()
{
    db::Dataset& list = m_context.list;
    // The list's own rows, brought up to date, are the print's rows: the same invoices, order
    // and marks as the print table would give, without copying the list on the server and
    // reading it back.
    if (list.isOpen() && list.state() == db::Dataset::State::Browse) {
        if (m_context.refreshList)
            m_context.refreshList();
        const ListRowsSource rows(list, QStringLiteral("A"));
        const QString company = m_context.companyName ? m_context.companyName() : QString();
        runReport(m_context.report, QStringLiteral("seznam.fr3"), rows, company, m_context.parent);
        return;
    }
    // A closed list, or one holding unsaved values: print what the table holds.
    db::Dataset print(m_context.connection);
    buildPrintTable(m_context.connection, list.sql(), QStringLiteral("A"));
    print.sql() = QStringList{QStringLiteral("select * from _protisk where castka <> 0")};
    if (!list.sortKeys().isEmpty())
        print.sql() << QStringLiteral("order by ") + list.sortKeys();
    print.open();
    run(QStringLiteral("seznam.fr3"), print);
}

} // namespace printing
