#include "documents/pagepreview.h"

#include "report/design.h"
#include "report/preview.h"
#include "report/report.h"

#include <QGuiApplication>
#include <QScreen>

namespace documents {

void showPagePreview(const QImage& page, QWidget* parent)
{
    report::Report pageReport;
    report::ReportPage& sheet = pageReport.design().addPage(QStringLiteral("Page1"));
    sheet.leftMargin = sheet.rightMargin = sheet.topMargin = sheet.bottomMargin = 0;
    report::Band& band =
        sheet.addBand(report::Band::Kind::ReportTitle, QStringLiteral("ReportTitle1"), report::mm(sheet.paperHeight));
    report::ReportObject& picture = band.addPicture(
        QStringLiteral("Picture1"), {0, 0, report::mm(sheet.paperWidth), report::mm(sheet.paperHeight)});
    picture.center = true;
    picture.stretched = true;
    picture.keepAspectRatio = true;
    pageReport.setPicture(QStringLiteral("Picture1"), page);
    pageReport.prepare();

    report::PreviewDialog preview(pageReport, parent);
    preview.setObjectName(QStringLiteral("pagePreview"));
    preview.setZoom(1.0);
    // Fill the screen also where no window manager maximises windows.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        preview.setGeometry(screen->availableGeometry());
    preview.setWindowState(preview.windowState() | Qt::WindowMaximized);
    preview.exec();
}

} // namespace documents
