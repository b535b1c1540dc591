#include "documents/invoicedocuments.h"

#include "app/messagedialog.h"
#include "base/formats.h"
#include "db/dataset.h"
#include "documents/tsken.h"

namespace documents {

namespace {

bool hasRow(const db::Dataset& list)
{
    return list.isOpen() && !list.isEmpty() && list.recNo() >= 0;
}

} // namespace

InvoiceDocuments::InvoiceDocuments(db::Connection& connection, const db::Dataset& list, std::function<bool()> viewOnly,
                                   QWidget* parent)
    : m_list(list), m_parent(parent)
{
    Context context{connection,
                    [&list] {
                        Invoice invoice;
                        if (hasRow(list)) {
                            invoice.ico = list.asString(QStringLiteral("ico"));
                            invoice.porCis = list.asString(QStringLiteral("por_cis"));
                            invoice.cisFak = list.asString(QStringLiteral("cis_fak"));
                        }
                        return invoice;
                    },
                    std::move(viewOnly)};
    m_sken = new Tsken(std::move(context), parent);
}

InvoiceDocuments::~InvoiceDocuments()
{
    delete m_sken;
}

bool InvoiceDocuments::listSaved() const
{
    if (m_list.state() == db::Dataset::State::Edit) {
        app::MessageDialog::info(m_parent, QStringLiteral("POZOR - neuložené změny záznamu!"));
        return false;
    }
    return true;
}

void InvoiceDocuments::openForEntry()
{
    if (!listSaved())
        return;
    const double castka = hasRow(m_list) ? m_list.asFloat(QStringLiteral("castka")) : 0.0;
    if (base::roundHalfEven(castka) == 0) {
        app::MessageDialog::info(m_parent, QStringLiteral("POZOR - nulová částka v záznamu!"));
        return;
    }
    m_sken->exec();
}

void InvoiceDocuments::openForViewing()
{
    if (!listSaved())
        return;
    // An empty list has no invoice whose documents could be shown.
    if (m_list.isOpen() && !m_list.isEmpty())
        m_sken->exec();
}

} // namespace documents
