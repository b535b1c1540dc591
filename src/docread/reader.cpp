#include "docread/reader.h"

#include "docread/isdoc.h"
#include "docread/isdocpdf.h"
#include "docread/isdocx.h"
#include "docread/qrfind.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>

namespace docread {

namespace {

constexpr qint64 maxFileSize = 256LL * 1024 * 1024;
// Decoded images above this many pixels are refused (a 600 dpi A4 scan is 35 million).
constexpr qint64 maxImagePixels = 80LL * 1000 * 1000;

QString suffixOf(const QString& hint)
{
    const QString name = hint.trimmed();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return (dot >= 0 ? name.mid(dot + 1) : name).toLower();
}

bool looksLikeXml(const QByteArray& bytes)
{
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    qsizetype i = bytes.startsWith("\xEF\xBB\xBF") ? 3 : 0;
    while (i < bytes.size() && (bytes[i] == ' ' || bytes[i] == '\t' || bytes[i] == '\r' || bytes[i] == '\n'))
        ++i;
    return i < bytes.size() && bytes[i] == '<';
}

QByteArray imageFormat(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader::imageFormat(&buffer);
}

// The invoice code of the first picture that carries one; an oversized picture is passed over.
void readPictures(const QList<QImage>& pictures, ReadResult& result)
{
    for (const QImage& picture : pictures) {
        if (picture.isNull() || qint64(picture.width()) * picture.height() > maxImagePixels)
            continue;
        result.data = findInvoiceQr(picture);
        if (result.data)
            return;
    }
}

void readImage(const QByteArray& bytes, ReadResult& result)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true); // a camera's orientation tag turns the picture upright
    result.documentSuffix = QString::fromLatin1(reader.format()).toLower();
    if (result.documentSuffix == QLatin1String("jpeg"))
        result.documentSuffix = QStringLiteral("jpg");
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() > maxImagePixels) {
        result.error = QStringLiteral("Obrázek je příliš velký.");
        return;
    }
    const QImage image = reader.read();
    if (image.isNull()) {
        result.error = QStringLiteral("Obrázek nelze přečíst.");
        return;
    }
    readPictures({image}, result);
    if (!result.data)
        result.error = QStringLiteral("V obrázku není QR kód s údaji faktury.");
}

void readPdf(const QByteArray& bytes, ReadResult& result)
{
    QByteArray isdoc;
    QString isdocError;
    if (extractIsdocFromPdf(bytes, &isdoc, &isdocError)) {
        result.data = parseIsdoc(isdoc, &isdocError);
        if (result.data)
            return;
    }
    QString qrError;
    result.data = findInvoiceQrInPdf(bytes, &qrError);
    if (!result.data)
        result.error = qrError;
}

void readPackage(const QByteArray& bytes, ReadResult& result)
{
    IsdocPackage package;
    if (!readIsdocPackage(bytes, &package, &result.error))
        return;
    if (!package.pdf.isEmpty()) {
        result.documentBytes = package.pdf;
        result.documentSuffix = QStringLiteral("pdf");
    }
    result.data = parseIsdoc(package.isdoc, &result.error);
}

} // namespace

DocumentKind detectKind(const QByteArray& bytes, const QString& hint)
{
    if (bytes.startsWith("%PDF-"))
        return DocumentKind::Pdf;
    if (bytes.startsWith("PK\x03\x04"))
        return DocumentKind::IsdocPackage;
    if (bytes.startsWith("\xFF\xD8\xFF") || bytes.startsWith("\x89PNG\r\n\x1A\n"))
        return DocumentKind::Image;
    if (looksLikeXml(bytes))
        return DocumentKind::Isdoc;
    // A PDF header may follow some leading bytes; readers look for it within the first kilobyte.
    if (bytes.left(1024).contains("%PDF-"))
        return DocumentKind::Pdf;
    if (!imageFormat(bytes).isEmpty())
        return DocumentKind::Image;
    const QString suffix = suffixOf(hint);
    if (suffix == QLatin1String("isdocx"))
        return DocumentKind::IsdocPackage;
    if (suffix == QLatin1String("isdoc"))
        return DocumentKind::Isdoc;
    return DocumentKind::Unknown;
}

ReadResult readDocumentBytes(const QByteArray& bytes, const QString& hint)
{
    ReadResult result;
    result.kind = detectKind(bytes, hint);
    result.documentBytes = bytes;
    try {
        switch (result.kind) {
        case DocumentKind::Pdf:
            result.documentSuffix = QStringLiteral("pdf");
            readPdf(bytes, result);
            break;
        case DocumentKind::Image:
            readImage(bytes, result);
            break;
        case DocumentKind::Isdoc:
            result.documentSuffix = QStringLiteral("isdoc");
            result.data = parseIsdoc(bytes, &result.error);
            break;
        case DocumentKind::IsdocPackage:
            result.documentSuffix = QStringLiteral("isdocx");
            readPackage(bytes, result);
            break;
        case DocumentKind::Unknown:
            result.error =
                bytes.isEmpty() ? QStringLiteral("Soubor je prázdný.") : QStringLiteral("Neznámý druh dokumentu.");
            break;
        }
    } catch (const std::exception& e) {
        result.data.reset();
        result.error = QStringLiteral("Dokument nelze přečíst: %1").arg(QString::fromLocal8Bit(e.what()));
    }
    if (result.data)
        result.error.clear();
    return result;
}

ReadResult readDocument(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ReadResult result;
        result.error = QStringLiteral("Soubor nelze otevřít: %1").arg(file.errorString());
        return result;
    }
    if (file.size() > maxFileSize) {
        ReadResult result;
        result.error = QStringLiteral("Soubor je příliš velký.");
        return result;
    }
    return readDocumentBytes(file.readAll(), QFileInfo(path).fileName());
}

ReadResult readScannedPages(const QList<QImage>& pages)
{
    ReadResult result;
    result.kind = DocumentKind::Image;
    readPictures(pages, result);
    if (!result.data)
        result.error = QStringLiteral("Na naskenovaných stranách není QR kód s údaji faktury.");
    return result;
}

} // namespace docread
