#include "docread/isdoc.h"

#include "base/cp1250.h"

#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringList>
#include <QXmlStreamReader>

#include <cmath>

namespace docread {

namespace {

constexpr qsizetype maxXmlSize = 32 * 1024 * 1024;
constexpr int maxDepth = 64;

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The encoding named in the XML declaration, lower case; empty when there is none.
QString declaredEncoding(const QByteArray& xml)
{
    if (!xml.startsWith("<?xml"))
        return QString();
    const qsizetype end = xml.indexOf("?>");
    if (end < 0 || end > 1024)
        return QString();
    static const QRegularExpression encoding(QStringLiteral("encoding\\s*=\\s*[\"']([A-Za-z0-9._:-]+)[\"']"));
    const auto m = encoding.match(QString::fromLatin1(xml.left(end)));
    return m.hasMatch() ? m.captured(1).toLower() : QString();
}

bool isUtf(const QString& encoding)
{
    return encoding.isEmpty() || encoding == QLatin1String("utf-8") || encoding == QLatin1String("utf8") ||
           encoding.startsWith(QLatin1String("utf-16"));
}

// Gives the reader its input: bytes the reader decodes itself (a byte-order mark, UTF-8,
// UTF-16), otherwise the text decoded here from the declared single-byte encoding.
bool feed(QXmlStreamReader& reader, const QByteArray& xml, QString* decoded, QString* error)
{
    const bool hasBom = xml.startsWith("\xEF\xBB\xBF") || xml.startsWith("\xFF\xFE") || xml.startsWith("\xFE\xFF");
    const QString encoding = hasBom ? QString() : declaredEncoding(xml);
    if (isUtf(encoding)) {
        const auto utf = QStringConverter::encodingForData(xml).value_or(QStringConverter::Utf8);
        *decoded = QStringDecoder(utf).decode(xml);
        reader.addData(xml);
        return true;
    }
    QString text;
    QStringDecoder decoder(encoding.toLatin1().constData());
    if (decoder.isValid()) {
        text = decoder.decode(xml);
        if (decoder.hasError()) {
            setError(error, QStringLiteral("ISDOC obsahuje znaky mimo kódování %1.").arg(encoding));
            return false;
        }
    } else if (encoding == QLatin1String("windows-1250") || encoding == QLatin1String("cp1250")) {
        text = base::fromCp1250(xml);
    } else {
        setError(error, QStringLiteral("Nepodporované kódování ISDOC: %1.").arg(encoding));
        return false;
    }
    // The declaration still names the old encoding; the reader takes the text as it is.
    reader.addData(text);
    *decoded = text;
    return true;
}

bool isIsdocNamespace(QStringView ns)
{
    return ns == QLatin1String("http://isdoc.cz/namespace/2013") ||
           ns == QLatin1String("http://isdoc.cz/namespace/invoice");
}

QDate parseDate(const QString& text)
{
    return QDate::fromString(text.trimmed().left(10), QStringLiteral("yyyy-MM-dd"));
}

} // namespace

std::optional<InvoiceData> parseIsdoc(const QByteArray& xml, QString* error)
{
    if (xml.size() > maxXmlSize) {
        setError(error, QStringLiteral("Soubor ISDOC je příliš velký."));
        return std::nullopt;
    }
    QXmlStreamReader reader;
    QString decoded;
    if (!feed(reader, xml, &decoded, error))
        return std::nullopt;

    InvoiceData data;
    data.source = SourceKind::Isdoc;
    QStringList path; // local names from the root down
    bool rootSeen = false;
    bool amountSeen = false;
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (!rootSeen) {
                if (reader.name() != QLatin1String("Invoice") || !isIsdocNamespace(reader.namespaceUri())) {
                    setError(error, QStringLiteral("Soubor není faktura ISDOC."));
                    return std::nullopt;
                }
                rootSeen = true;
            }
            path << reader.name().toString();
            if (path.size() > maxDepth) {
                setError(error, QStringLiteral("Soubor ISDOC je příliš hluboko vnořený."));
                return std::nullopt;
            }
            const QString at = path.join(QLatin1Char('/'));
            auto text = [&] { return reader.readElementText(QXmlStreamReader::SkipChildElements).trimmed(); };
            bool consumed = true;
            if (at == QLatin1String("Invoice/ID"))
                data.invoiceNumber = text();
            else if (at == QLatin1String("Invoice/IssueDate"))
                data.issueDate = parseDate(text());
            else if (at == QLatin1String("Invoice/TaxPointDate"))
                data.taxPointDate = parseDate(text());
            else if (at == QLatin1String("Invoice/LocalCurrencyCode"))
                data.currency = text();
            else if (at == QLatin1String("Invoice/AccountingSupplierParty/Party/PartyIdentification/ID"))
                data.supplierIco = text();
            else if (at == QLatin1String("Invoice/AccountingSupplierParty/Party/PartyName/Name"))
                data.supplierName = text();
            else if (at == QLatin1String("Invoice/LegalMonetaryTotal/PayableAmount") && !amountSeen) {
                amountSeen = true;
                bool ok = false;
                const double value = QLocale::c().toDouble(text(), &ok);
                if (ok && std::isfinite(value))
                    data.amount = value;
            } else if (at == QLatin1String("Invoice/PaymentMeans/Payment/Details/PaymentDueDate") &&
                       !data.dueDate.isValid())
                data.dueDate = parseDate(text());
            else if (at == QLatin1String("Invoice/PaymentMeans/Payment/Details/VariableSymbol") &&
                     data.variableSymbol.isEmpty())
                data.variableSymbol = text();
            else
                consumed = false;
            if (consumed)
                path.removeLast(); // readElementText stopped at the element's end
        } else if (token == QXmlStreamReader::EndElement) {
            if (!path.isEmpty())
                path.removeLast();
        }
    }
    if (reader.hasError()) {
        setError(error, QStringLiteral("Soubor ISDOC nelze přečíst: %1 (řádek %2).")
                            .arg(reader.errorString())
                            .arg(reader.lineNumber()));
        return std::nullopt;
    }
    if (!rootSeen) {
        setError(error, QStringLiteral("Soubor není faktura ISDOC."));
        return std::nullopt;
    }
    data.rawText = decoded;
    return data;
}

} // namespace docread
