#include "printing/runreport.h"

#include "base/progdir.h"
#include "printing/datasetsource.h"
#include "report/preview.h"
#include "report/report.h"

namespace printing {
namespace {
std::function<void(report::Report&)> g_previewHook;
} // namespace

void setPreviewHook(std::function<void(report::Report&)> hook)
{
    g_previewHook = std::move(hook);
}

void runReport(report::Report& report, const QString& templateName, const db::Dataset& query,
               const QString& companyName, QWidget* parent)
{
    const DatasetSource source(query);
    runReport(report, templateName, source, companyName, parent);
}

void runReport(report::Report& report, const QString& templateName, const report::DataSource& rows,
               const QString& companyName, QWidget* parent)
{
    report.loadFromFile(base::programDir() + templateName);
    // Apostrophes in the name are doubled so the expression stays one text.
    report.setVariable(QStringLiteral("firma"), report::Report::quoted(companyName));
    report.bindDataSource(QStringLiteral("frxDBDataset1"), &rows);
    // The program's Czech formats, with the short date format as the update check left it.
    report.setFormatSettings(report::FormatSettings::program());
    // Unbinding also drops the pages, and with them a layout still under way.
    struct Unbind
    {
        report::Report& r;
        ~Unbind() { r.bindDataSource(QStringLiteral("frxDBDataset1"), nullptr); }
    } unbind{report};
    report.prepareFirstPage();
    if (g_previewHook)
        g_previewHook(report);
    else
        report::showPreview(report, parent);
}

} // namespace printing
