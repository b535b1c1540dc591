// The main window's doors to the document window.
#include "app/guard.h"
#include "documents/invoicedocuments.h"
#include "documents/tsken.h"
#include "list/invoicelist.h"
#include "window/tform3.h"

#include <QPushButton>

void Tform3::connectDocuments()
{
    m_documents = std::make_unique<documents::InvoiceDocuments>(
        ZConnection1, ZQuery1, [this] { return viewOnly(); }, this);
    // Documents stored or deleted there change the list's document marks.
    connect(m_documents->window(), &QDialog::finished, this, [this] { app::guard(this, [&] { m_list->reopen(); }); });
    connect(ColorButton10, &QPushButton::clicked, this, [this] { app::guard(this, [&] { ColorButton10Click(); }); });
    connect(ColorButton12, &QPushButton::clicked, this, [this] { app::guard(this, [&] { ColorButton12Click(); }); });
}

void Tform3::ColorButton10Click()
{
    m_documents->openForEntry();
}

void Tform3::ColorButton12Click()
{
    m_documents->openForViewing();
}
