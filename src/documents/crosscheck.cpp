#include "documents/crosscheck.h"

#include "app/messagedialog.h"
#include "db/dataset.h"
#include "db/sqltext.h"
#include "docread/crosscheck.h"
#include "docread/reader.h"

#include <QApplication>
#include <QCursor>

namespace documents {

QString documentDifferences(db::Connection& connection, const Invoice& invoice, const QString& documentFile)
{
    const docread::ReadResult read = docread::readDocument(documentFile);
    if (!read.data)
        return {};
    docread::InvoiceData data = *read.data;
    const QString currency = data.currency.trimmed().toUpper();
    if (!currency.isEmpty() && currency != QLatin1String("CZK"))
        data.amount.reset();

    bool ok = false;
    const long long porCis = invoice.porCis.toLongLong(&ok);
    if (!ok)
        return {};
    db::Dataset q(connection);
    q.setSql(QStringLiteral("select ico, cis_fak, castka, odeslani, splatnost from ledrana where ico = %1 and "
                            "por_cis = %2 order by id limit 1")
                 .arg(db::quote(invoice.ico), db::number(porCis)));
    q.open();
    if (q.isEmpty())
        return {};
    docread::RecordValues record;
    record.ico = q.asString(QStringLiteral("ico"));
    record.invoiceNumber = q.asString(QStringLiteral("cis_fak"));
    if (!q.isNull(QStringLiteral("castka")))
        record.amount = q.asFloat(QStringLiteral("castka"));
    record.issueDate = q.asDate(QStringLiteral("odeslani"));
    record.dueDate = q.asDate(QStringLiteral("splatnost"));
    return docread::differencesMessage(docread::compareWithRecord(data, record));
}

bool confirmDocumentMatches(QWidget* parent, db::Connection& connection, const Invoice& invoice,
                            const QString& documentFile)
{
    QString message;
    {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        struct Restore
        {
            ~Restore() { QApplication::restoreOverrideCursor(); }
        } restore;
        message = documentDifferences(connection, invoice, documentFile);
    }
    if (message.isEmpty())
        return true;
    return app::MessageDialog::question(parent, message, {QStringLiteral("pokračovat"), QStringLiteral("storno")},
                                        app::MessageDialog::Icon::Warning) == app::MessageDialog::Answer::First;
}

} // namespace documents
