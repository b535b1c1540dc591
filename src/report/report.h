#pragma once

#include "report/datasource.h"
#include "report/design.h"
#include "report/value.h"

#include <QHash>
#include <QImage>
#include <QPageLayout>
#include <QSizeF>
#include <QVariant>

#include <memory>
#include <optional>

class QPainter;

namespace report {

class PreparedReport;
class SteppedLayout;

// Document information written into exported PDFs.
struct PdfOptions
{
    QString title;
    QString author;
    QString subject;
    QString creator;
};

// A report: a design (loaded from a .fr3 template or built in code), its data sources,
// variables and program values, and the prepared pages that preview, print and export show.
class Report
{
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // The design to change; prepared pages are dropped, as they point into it.
    Design& design();
    const Design& design() const { return m_design; }

    // Loads a template, replacing the design. A file that does not exist clears the design and
    // returns false (no error); a file that cannot be read or is not a template throws ReportError.
    bool loadFromFile(const QString& path);
    void loadFromData(const QByteArray& data, const QString& fileName);
    // Saves the design as a version 5+ template; throws ReportError when the file cannot be written.
    void saveToFile(const QString& path) const;
    QByteArray saveToData() const;
    void clear();

    // Sets a report variable to an expression, adding it when the design has none of that name.
    void setVariable(const QString& name, const QString& expression);
    // A text as an expression literal: 'O''Brien'.
    static QString quoted(const QString& text);
    // A value supplied by the program, read by its name in expressions.
    void setValue(const QString& name, const QVariant& value);
    // The date and number formats of the pages prepared from now on; without it, those of
    // FormatSettings::current() at the time of preparing.
    void setFormatSettings(const FormatSettings& formats);
    // Binds the rows read through a dataset alias ("frxDBDataset1"); nullptr unbinds.
    void bindDataSource(const QString& alias, const DataSource* source);
    // Links the rows of a dataset to the current record of another, as a master-detail link of
    // the data components does: a data band over detailAlias prints, for each record of the
    // master, only the rows whose fields equal the master's ({detail field, master field}
    // pairs). An empty list removes the link.
    void setRelation(const QString& detailAlias, const QString& masterAlias,
                     const QList<QPair<QString, QString>>& fields);

    ReportObject* findObject(const QString& name) const { return m_design.findObject(name); }
    // Sets the image of a picture object; false when no picture of that name exists.
    bool setPicture(const QString& objectName, const QImage& image);

    // Compiles and lays out the pages, discarding those prepared before; throws ReportError
    // (naming the template file when the design was read from one).
    void prepare();
    bool isPrepared() const { return m_prepared != nullptr; }
    int pageCount() const;
    QSizeF pageSizeMm(int page) const;
    // The page's paper with no margins, for printers and PDF engines.
    QPageLayout pageLayout(int page) const;
    // Paints a page; the painter's coordinates are pixels at 96 dpi from the paper's corner.
    void paintPage(int page, QPainter& painter) const;
    // A page as an image at the given resolution, on white.
    QImage renderPage(int page, double dpi) const;
    // The memo texts of a page in print order.
    QStringList pageTexts(int page) const;

    // Objects and bands of the design that the prepared pages leave out, each once, as
    // "Name (class)"; empty when everything prints.
    QStringList unsupported() const;

    // Writes the prepared pages (preparing first when needed) to a PDF; throws ReportError.
    // The file is written under a temporary name and renamed when complete, so a failed export
    // leaves an earlier file of that name as it was.
    void exportPdf(const QString& path, const PdfOptions& options = {});

    // Prepares the pages unless they are prepared already, finishing pages still to come;
    // throws ReportError.
    void ensurePrepared();

    // Prepares the first page only and leaves the rest to continuePreparing(), or to whatever
    // needs all pages (export, print, ensurePrepared()); until then pageCount() counts the
    // pages ready so far. A design that prints the page total is prepared whole at once.
    // Throws ReportError.
    void prepareFirstPage();
    // Lays out more pages for about the given time; false once every page is prepared.
    // Throws ReportError (and drops the pages).
    bool continuePreparing(int milliseconds);
    // True while pages are still to come.
    bool isPreparing() const;

private:
    Design m_design;
    QString m_fileName; // the template the design was read from, named in errors
    std::vector<std::pair<QString, const DataSource*>> m_sources;
    struct Relation
    {
        QString detail, master;
        QList<QPair<QString, QString>> fields;
    };
    std::vector<Relation> m_relations;
    QHash<QString, QVariant> m_values;
    std::optional<FormatSettings> m_formats;
    std::unique_ptr<PreparedReport> m_prepared;
    std::unique_ptr<SteppedLayout> m_stepped; // the rest of a report prepared page by page
    bool m_deferLayout = false;               // prepare() compiles only, for prepareFirstPage()

    void dropPrepared();
    [[noreturn]] void failPreparing(const ReportError& e);
    void finishPreparing();
};

} // namespace report
