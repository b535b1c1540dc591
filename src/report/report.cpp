#include "report/report.h"

#include "report/engine.h"
#include "report/fr3.h"
#include "report/pdfwriter.h"
#include "report/steppedlayout.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace report {

Report::Report() = default;
Report::~Report()
{
    dropPrepared();
}

void Report::dropPrepared()
{
    m_stepped.reset(); // first: its worker reads the prepared report
    m_prepared.reset();
}

namespace {

// Whether any text or condition of the design reads the page total, which is known only when
// every page is laid out.
bool readsPageTotal(const Design& design)
{
    auto reads = [](const QString& text) { return text.contains(QLatin1String("TotalPages"), Qt::CaseInsensitive); };
    auto objectReads = [&](const ReportObject& o) {
        return reads(o.text) || reads(o.expression) || reads(o.highlight.condition);
    };
    for (const auto& v : design.variables)
        if (reads(v.value))
            return true;
    for (const auto& page : design.pages) {
        for (const auto& o : page->objects)
            if (objectReads(*o))
                return true;
        for (const auto& band : page->bands) {
            if (reads(band->condition))
                return true;
            for (const auto& o : band->objects)
                if (objectReads(*o))
                    return true;
        }
    }
    return false;
}

} // namespace

Design& Report::design()
{
    dropPrepared();
    return m_design;
}

bool Report::loadFromFile(const QString& path)
{
    dropPrepared();
    QFileInfo info(path);
    if (!info.exists()) {
        m_design.clear();
        m_fileName.clear();
        return false;
    }
    QFile file(path);
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        throw ReportError(QStringLiteral("Šablonu sestavy „%1“ nelze načíst: %2.")
                              .arg(path, info.isDir() ? QStringLiteral("je to adresář") : file.errorString()));
    loadFromData(file.readAll(), path);
    return true;
}

void Report::loadFromData(const QByteArray& data, const QString& fileName)
{
    dropPrepared();
    Design loaded;
    readFr3(data, loaded, fileName);
    m_design.clear();
    m_fileName = fileName;
    m_design.version = loaded.version;
    m_design.rootExtra = loaded.rootExtra;
    m_design.dataPageExtra = loaded.dataPageExtra;
    m_design.hasDataPage = loaded.hasDataPage;
    m_design.datasets = loaded.datasets;
    m_design.variables = loaded.variables;
    m_design.pages = std::move(loaded.pages);
}

void Report::saveToFile(const QString& path) const
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(saveToData()) < 0 || !file.flush())
        throw ReportError(QStringLiteral("Šablonu sestavy „%1“ nelze uložit: %2.").arg(path, file.errorString()));
}

QByteArray Report::saveToData() const
{
    return writeFr3(m_design);
}

void Report::clear()
{
    dropPrepared();
    m_fileName.clear();
    m_design.clear();
}

void Report::setVariable(const QString& name, const QString& expression)
{
    dropPrepared();
    m_design.setVariable(name, expression);
}

QString Report::quoted(const QString& text)
{
    QString s = text;
    s.replace(u'\'', QLatin1String("''"));
    return u'\'' + s + u'\'';
}

void Report::setValue(const QString& name, const QVariant& value)
{
    dropPrepared();
    m_values.insert(name, value);
}

void Report::setFormatSettings(const FormatSettings& formats)
{
    dropPrepared();
    m_formats = formats;
}

void Report::bindDataSource(const QString& alias, const DataSource* source)
{
    dropPrepared();
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it) {
        if (it->first.compare(alias, Qt::CaseInsensitive) == 0) {
            if (source)
                it->second = source;
            else
                m_sources.erase(it);
            return;
        }
    }
    if (source)
        m_sources.emplace_back(alias, source);
}

void Report::setRelation(const QString& detailAlias, const QString& masterAlias,
                         const QList<QPair<QString, QString>>& fields)
{
    m_prepared.reset();
    std::erase_if(m_relations,
                  [&](const Relation& r) { return r.detail.compare(detailAlias, Qt::CaseInsensitive) == 0; });
    if (!fields.isEmpty())
        m_relations.push_back({detailAlias, masterAlias, fields});
}

bool Report::setPicture(const QString& objectName, const QImage& image)
{
    ReportObject* obj = findObject(objectName);
    if (!obj || obj->kind != ReportObject::Kind::Picture)
        return false;
    obj->picture = image;
    return true;
}

void Report::prepare()
{
    dropPrepared();
    std::vector<PreparedReport::Source> sources;
    for (const auto& [alias, source] : m_sources) {
        PreparedReport::Source s{alias, source, {}, {}};
        for (const Relation& r : m_relations)
            if (r.detail.compare(alias, Qt::CaseInsensitive) == 0) {
                s.master = r.master;
                s.keys = r.fields;
            }
        sources.push_back(s);
    }
    try {
        const FormatSettings formats = m_formats ? *m_formats : FormatSettings::current();
        m_prepared = m_deferLayout ? std::make_unique<PreparedReport>(m_design, sources, m_values, formats,
                                                                      PreparedReport::Deferred{})
                                   : std::make_unique<PreparedReport>(m_design, sources, m_values, formats);
    } catch (const ReportError& e) {
        if (m_fileName.isEmpty())
            throw;
        throw ReportError(QStringLiteral("Šablona sestavy „%1“: %2").arg(m_fileName, e.message()));
    }
}

void Report::ensurePrepared()
{
    if (!m_prepared)
        prepare();
    else if (m_stepped)
        finishPreparing();
}

void Report::failPreparing(const ReportError& e)
{
    dropPrepared();
    if (m_fileName.isEmpty())
        throw e;
    throw ReportError(QStringLiteral("Šablona sestavy „%1“: %2").arg(m_fileName, e.message()));
}

void Report::prepareFirstPage()
{
    if (readsPageTotal(m_design)) {
        prepare();
        return;
    }
    // Compiled as prepare() compiles, the layout left to the steps.
    struct Defer
    {
        bool& flag;
        explicit Defer(bool& f) : flag(f) { flag = true; }
        ~Defer() { flag = false; }
    };
    {
        const Defer defer(m_deferLayout);
        prepare();
    }
    m_stepped = std::make_unique<SteppedLayout>(*m_prepared);
    try {
        m_stepped->advance(1);
    } catch (const ReportError& e) {
        failPreparing(e);
    }
    if (m_stepped->done())
        m_stepped.reset();
}

bool Report::continuePreparing(int milliseconds)
{
    if (!m_stepped)
        return false;
    try {
        m_stepped->advance(1 << 30, milliseconds);
    } catch (const ReportError& e) {
        failPreparing(e);
    }
    if (!m_stepped->done())
        return true;
    m_stepped.reset();
    return false;
}

void Report::finishPreparing()
{
    try {
        m_stepped->finish();
    } catch (const ReportError& e) {
        failPreparing(e);
    }
    m_stepped.reset();
}

bool Report::isPreparing() const
{
    return m_stepped != nullptr;
}

int Report::pageCount() const
{
    if (m_stepped)
        return m_stepped->readyPages();
    return m_prepared ? m_prepared->pageCount() : 0;
}

QSizeF Report::pageSizeMm(int page) const
{
    return m_prepared ? m_prepared->pageSizeMm(page) : QSizeF(210, 297);
}

QPageLayout Report::pageLayout(int page) const
{
    const QSizeF sizeMm = pageSizeMm(page);
    const bool landscape = sizeMm.width() > sizeMm.height();
    const QSizeF portrait = landscape ? sizeMm.transposed() : sizeMm;
    return QPageLayout(QPageSize(portrait, QPageSize::Millimeter, QString(), QPageSize::ExactMatch),
                       landscape ? QPageLayout::Landscape : QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                       QPageLayout::Millimeter);
}

QStringList Report::unsupported() const
{
    return m_prepared ? m_prepared->unsupported() : QStringList();
}

void Report::paintPage(int page, QPainter& painter) const
{
    if (m_prepared)
        m_prepared->paintPage(page, painter);
}

QImage Report::renderPage(int page, double dpi) const
{
    const QSizeF size = pageSizeMm(page) / 25.4 * dpi;
    QImage img(size.toSize(), QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter painter(&img);
    painter.scale(dpi / 96.0, dpi / 96.0);
    paintPage(page, painter);
    return img;
}

QStringList Report::pageTexts(int page) const
{
    return m_prepared ? m_prepared->pageTexts(page) : QStringList();
}

void Report::exportPdf(const QString& path, const PdfOptions& options)
{
    ensurePrepared();
    // Written directly: one text operator per run of glyphs keeps long lists quick.
    {
        PdfWriter writer(path, {{"Title", options.title},
                                {"Author", options.author},
                                {"Subject", options.subject},
                                {"Creator", options.creator}});
        if (!writer.open())
            throw ReportError(QStringLiteral("Soubor „%1“ nelze zapsat: %2.").arg(path, writer.errorString()));
        for (int i = 0; i < pageCount() && !writer.unsupportedFont(); ++i) {
            writer.beginPage(pageSizeMm(i));
            m_prepared->paintPage(i, writer);
            writer.endPage();
        }
        if (writer.finish())
            return;
        if (!writer.unsupportedFont())
            throw ReportError(QStringLiteral("Soubor „%1“ nelze zapsat: %2.").arg(path, writer.errorString()));
    }
    // A font that cannot be embedded as TrueType: let Qt's PDF engine write the file, into
    // memory first, so that a failed write is seen and leaves no half-written file.
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QPdfWriter writer(&buffer);
    writer.setResolution(600);
    writer.setTitle(options.title);
    writer.setCreator(options.creator);
    writer.setPageLayout(pageLayout(0));
    QPainter painter;
    if (!painter.begin(&writer))
        throw ReportError(QStringLiteral("Soubor „%1“ nelze zapsat.").arg(path));
    const double scale = writer.resolution() / 96.0;
    for (int i = 0; i < pageCount(); ++i) {
        if (i > 0) {
            writer.setPageLayout(pageLayout(i));
            writer.newPage();
        }
        painter.save();
        painter.scale(scale, scale);
        paintPage(i, painter);
        painter.restore();
    }
    painter.end();
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw ReportError(QStringLiteral("Soubor „%1“ nelze zapsat: %2.").arg(path, file.errorString()));
}

} // namespace report
