// The main window's doors to printing.
#include "app/guard.h"
#include "list/invoicelist.h"
#include "printing/list_design.h"
#include "printing/printing.h"
#include "report/report.h"
#include "window/tform3.h"

#include <QPushButton>

void Tform3::connectPrinting()
{
    frxReport1 = std::make_unique<report::Report>();
    printing::buildListDesign(frxReport1->design());
    printing::Context context{ZConnection1,
                              ZQuery1,
                              ZQuery2,
                              *frxReport1,
                              [this] {
                                  FormStorage1.setSection(QStringLiteral("Firma"));
                                  const QString company = FormStorage1.readString(QStringLiteral("Nazev"));
                                  FormStorage1.setSection(QString());
                                  return company;
                              },
                              [this] { return markedRows(); },
                              this,
                              [this] { m_list->reopen(); }};
    m_printing = std::make_unique<printing::Printing>(std::move(context));
    connect(ColorButton5, &QPushButton::clicked, this, [this] { app::guard(this, [&] { ColorButton5Click(); }); });
    connect(clrbutton1, &QPushButton::clicked, this, [this] { app::guard(this, [&] { clrbutton1Click(); }); });
    connect(ColorButton15, &QPushButton::clicked, this, [this] { app::guard(this, [&] { ColorButton15Click(); }); });
}

void Tform3::runReport(const QString& templateName, const db::Dataset& query)
{
    m_printing->run(templateName, query);
}

void Tform3::ColorButton5Click()
{
    m_printing->coverSheet();
}

void Tform3::clrbutton1Click()
{
    m_printing->markedCoverSheets();
}

void Tform3::ColorButton15Click()
{
    m_printing->listPrint();
}
