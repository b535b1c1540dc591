#include "entry/fromdocument.h"

#include "db/dataset.h"
#include "docread/ico.h"
#include "docread/isdocx.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImage>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <cmath>

namespace entry {

namespace {

bool isKc(const QString& currency)
{
    const QString c = currency.trimmed().toUpper();
    return c.isEmpty() || c == QLatin1String("CZK") || c == QLatin1String("KČ");
}

QString shownDate(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : QString();
}

// The invoice data as lines of text for the page of a PDF made from an ISDOC file.
QStringList dataLines(const docread::InvoiceData& d)
{
    QStringList lines{QStringLiteral("Faktura (ISDOC)"), QString()};
    auto add = [&](const char* label, const QString& value) {
        if (!value.isEmpty())
            lines << QString::fromUtf8(label) + QStringLiteral(": ") + value;
    };
    add("Dodavatel", d.supplierName);
    add("IČO", d.supplierIco);
    add("Číslo faktury", d.invoiceNumber);
    if (d.amount)
        add("Částka", QLocale(QLocale::Czech).toString(*d.amount, 'f', 2) +
                          (d.currency.isEmpty() ? QString() : QStringLiteral(" ") + d.currency));
    add("Vystaveno", shownDate(d.issueDate));
    add("DUZP", shownDate(d.taxPointDate));
    add("Splatnost", shownDate(d.dueDate));
    add("Variabilní symbol", d.variableSymbol);
    return lines;
}

// What the user is told when the document gave no invoice data.
QString unreadRemark(const docread::ReadResult& read)
{
    if (read.data)
        return {};
    return QStringLiteral("Z dokladu nelze přečíst údaje faktury, záznam vyplňte ručně; doklad bude uložen se "
                          "záznamem.\n") +
           read.error;
}

} // namespace

QStringList documentNameFilters()
{
    return {QStringLiteral("PDF (*.pdf)"), QStringLiteral("JPG (*.jpg)"), QStringLiteral("ISDOC (*.isdoc *.isdocx)")};
}

QByteArray isdocAsPdf(const QByteArray& xml, const docread::InvoiceData& data, const QString& attachmentName)
{
    QByteArray page;
    {
        QBuffer buffer(&page);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(72);
        writer.setTitle(attachmentName);
        QPainter painter(&writer);
        if (!painter.isActive())
            return {};
        QFont font(QStringLiteral("DejaVu Sans"), 12);
        painter.setFont(font);
        int y = 60;
        for (const QString& line : dataLines(data)) {
            painter.drawText(50, y, line);
            y += 20;
        }
        painter.end();
    }
    try {
        QPDF pdf;
        pdf.processMemoryFile("page", page.constData(), size_t(page.size()));
        QPDFEmbeddedFileDocumentHelper files(pdf);
        const std::string name = attachmentName.toStdString();
        auto stream = QPDFEFStreamObjectHelper::createEFStream(pdf, std::string(xml.constData(), size_t(xml.size())));
        stream.setSubtype("text/xml");
        files.replaceEmbeddedFile(name, QPDFFileSpecObjectHelper::createFileSpec(pdf, name, stream));
        QPDFWriter writer(pdf);
        writer.setOutputMemory();
        writer.write();
        auto buffer = writer.getBufferSharedPointer();
        return QByteArray(reinterpret_cast<const char*>(buffer->getBuffer()), qsizetype(buffer->getSize()));
    } catch (const std::exception&) {
        return {};
    }
}

DocumentStart readForNewRecord(const QString& path)
{
    DocumentStart start;
    start.read = docread::readDocument(path);
    start.pending.fileName = QFileInfo(path).fileName();
    start.pending.content = start.read.documentBytes;
    if (start.read.kind == docread::DocumentKind::Isdoc && start.read.data) {
        QString name = QFileInfo(path).fileName();
        if (!name.endsWith(QLatin1String(".isdoc"), Qt::CaseInsensitive))
            name += QStringLiteral(".isdoc");
        start.pending.content = isdocAsPdf(start.read.documentBytes, *start.read.data, name);
    } else if (start.read.kind == docread::DocumentKind::IsdocPackage && start.read.data &&
               !start.pending.content.startsWith("%PDF-")) {
        // A package without a PDF rendering: its ISDOC document is kept as a bare one is.
        docread::IsdocPackage package;
        if (docread::readIsdocPackage(start.read.documentBytes, &package))
            start.pending.content = isdocAsPdf(package.isdoc, *start.read.data, package.isdocName);
    }
    // The store keeps JPEG pictures; a picture in another format is kept as a JPEG.
    if (start.read.kind == docread::DocumentKind::Image && !start.pending.content.startsWith("\xFF\xD8")) {
        QImage picture;
        QByteArray jpeg;
        QBuffer buffer(&jpeg);
        if (picture.loadFromData(start.pending.content) && buffer.open(QIODevice::WriteOnly) &&
            picture.save(&buffer, "JPG", 90))
            start.pending.content = jpeg;
    }
    start.remark = unreadRemark(start.read);
    return start;
}

void ScanReading::addPage(const QImage& page)
{
    // Pages after the one that gave the data are only stored.
    if (!m_read.data)
        m_read = docread::readScannedPages({page});
}

DocumentStart ScanReading::start(const QByteArray& pdf) const
{
    DocumentStart start;
    start.read = m_read;
    start.pending.content = pdf;
    start.pending.fileName = QStringLiteral("ze skeneru");
    start.remark = unreadRemark(start.read);
    return start;
}

void fillRecord(db::Dataset& row, const docread::InvoiceData& data, QString* remark)
{
    row.setValue(QStringLiteral("druh"), QStringLiteral("FP"));
    if (!data.supplierIco.isEmpty())
        row.setValue(QStringLiteral("ico"), data.supplierIco.trimmed());
    if (!data.supplierName.isEmpty())
        row.setValue(QStringLiteral("nazev"), data.supplierName.trimmed());
    if (!data.invoiceNumber.isEmpty())
        row.setValue(QStringLiteral("cis_fak"), data.invoiceNumber.trimmed());
    if (data.amount) {
        if (isKc(data.currency))
            row.setValue(QStringLiteral("castka"), std::round(*data.amount * 100) / 100);
        else if (remark)
            *remark = QStringLiteral("Částka dokladu je v měně %1, do záznamu nebyla převzata.").arg(data.currency);
    }
    if (data.issueDate.isValid())
        row.setValue(QStringLiteral("odeslani"), data.issueDate);
    if (data.dueDate.isValid())
        row.setValue(QStringLiteral("splatnost"), data.dueDate);
}

bool recordBegun(const db::Dataset& row, const QVariantList& loaded)
{
    for (const char* name : {"ico", "nazev", "cis_fak", "d_text", "castka", "odeslani", "splatnost", "zaplaceno"}) {
        const int f = row.fieldIndex(QString::fromLatin1(name));
        if (f < 0 || f >= loaded.size())
            return true;
        if (row.value(f) != loaded[f])
            return true;
    }
    return false;
}

QString icoWarning(const QString& ico)
{
    if (docread::icoChecksumValid(ico) == docread::IcoCheck::Invalid)
        return QStringLiteral("Pozor - IČO nemá platný kontrolní součet");
    return {};
}

} // namespace entry
