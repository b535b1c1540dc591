#include "docread/qrtext.h"

#include <QLocale>
#include <QRegularExpression>

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace docread {

namespace {

// Longer than any QR code can hold; anything beyond is not a QR text.
constexpr qsizetype maxTextLength = 8000;

struct Field
{
    QString key;
    QString rawValue; // as written, still escaped
};

struct Parsed
{
    QString header;  // "SID" or "SPD"
    QString version; // "1.0"
    std::vector<Field> fields;

    // The first value of a key, %2A turned back into '*'.
    QString value(QLatin1String key) const
    {
        for (const Field& f : fields) {
            if (f.key == key)
                return unescape(f.rawValue);
        }
        return QString();
    }
    bool has(QLatin1String key) const
    {
        return std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.key == key; });
    }
    static QString unescape(QString raw)
    {
        return raw.replace(QLatin1String("%2A"), QLatin1String("*"), Qt::CaseInsensitive);
    }
};

std::optional<Parsed> split(const QString& text)
{
    if (text.size() > maxTextLength)
        return std::nullopt;
    const QStringList parts = text.trimmed().split(QLatin1Char('*'));
    if (parts.size() < 2)
        return std::nullopt;
    Parsed p;
    p.header = parts.at(0).trimmed().toUpper();
    p.version = parts.at(1).trimmed();
    if (p.header != QLatin1String("SID") && p.header != QLatin1String("SPD"))
        return std::nullopt;
    static const QRegularExpression versionForm(QStringLiteral("^\\d+\\.\\d+$"));
    if (!versionForm.match(p.version).hasMatch())
        return std::nullopt;
    for (qsizetype i = 2; i < parts.size(); ++i) {
        const QString& part = parts.at(i);
        const qsizetype colon = part.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue; // an empty or malformed piece: tolerated
        // Line breaks that a generator put between pairs are not part of a key.
        p.fields.push_back({part.left(colon).trimmed().toUpper(), part.mid(colon + 1)});
    }
    return p;
}

QString checksumOf(const Parsed& p)
{
    std::vector<const Field*> sorted;
    for (const Field& f : p.fields) {
        if (f.key != QLatin1String("CRC32"))
            sorted.push_back(&f);
    }
    std::stable_sort(sorted.begin(), sorted.end(), [](const Field* a, const Field* b) { return a->key < b->key; });
    QString canonical = p.header + QLatin1Char('*') + p.version + QLatin1Char('*');
    for (size_t i = 0; i < sorted.size(); ++i) {
        if (i > 0)
            canonical += QLatin1Char('*');
        canonical += sorted[i]->key + QLatin1Char(':') + sorted[i]->rawValue;
    }
    const QByteArray bytes = canonical.toUtf8();
    const uLong crc =
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.constData()), static_cast<uInt>(bytes.size()));
    return QStringLiteral("%1").arg(static_cast<quint32>(crc), 8, 16, QLatin1Char('0')).toUpper();
}

ChecksumState checkChecksum(const Parsed& p)
{
    if (!p.has(QLatin1String("CRC32")))
        return ChecksumState::Absent;
    bool ok = false;
    const quint32 given = p.value(QLatin1String("CRC32")).trimmed().toUInt(&ok, 16);
    if (!ok)
        return ChecksumState::Invalid;
    return given == checksumOf(p).toUInt(nullptr, 16) ? ChecksumState::Valid : ChecksumState::Invalid;
}

QDate parseDate(const QString& text)
{
    return QDate::fromString(text.trimmed(), QStringLiteral("yyyyMMdd"));
}

std::optional<double> parseAmount(const QString& text)
{
    bool ok = false;
    const double value = QLocale::c().toDouble(text.trimmed(), &ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

// The supplier's IČO: INI, else the digits of a legal person's VAT number "CZ" + eight digits.
QString supplierIco(const Parsed& sid)
{
    const QString ini = sid.value(QLatin1String("INI")).trimmed();
    if (!ini.isEmpty())
        return ini;
    static const QRegularExpression legalPersonVat(QStringLiteral("^CZ(\\d{8})$"));
    const auto m = legalPersonVat.match(sid.value(QLatin1String("VII")).trimmed().toUpper());
    return m.hasMatch() ? m.captured(1) : QString();
}

// The invoice fields of a SID text; amount, due date, currency and variable symbol may come
// from the payment part instead (the integrated form moves them there).
void fillFromSid(const Parsed& sid, InvoiceData& data)
{
    data.supplierIco = supplierIco(sid);
    data.invoiceNumber = sid.value(QLatin1String("ID")).trimmed();
    data.issueDate = parseDate(sid.value(QLatin1String("DD")));
    data.taxPointDate = parseDate(sid.value(QLatin1String("DUZP")));
    if (!data.amount)
        data.amount = parseAmount(sid.value(QLatin1String("AM")));
    if (!data.dueDate.isValid())
        data.dueDate = parseDate(sid.value(QLatin1String("DT")));
    if (data.currency.isEmpty())
        data.currency = sid.value(QLatin1String("CC")).trimmed();
    if (data.variableSymbol.isEmpty())
        data.variableSymbol = sid.value(QLatin1String("VS")).trimmed();
}

bool hasInvoiceData(const InvoiceData& data)
{
    return !data.invoiceNumber.isEmpty() || !data.supplierIco.isEmpty() || data.amount.has_value();
}

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace

QString qrChecksum(const QString& text)
{
    const auto p = split(text);
    return p ? checksumOf(*p) : QString();
}

std::optional<InvoiceData> parseQrText(const QString& text, QString* error)
{
    const auto outer = split(text);
    if (!outer) {
        setError(error, QStringLiteral("Text kódu není QR Faktura ani QR Platba."));
        return std::nullopt;
    }
    InvoiceData data;
    data.rawText = text;
    data.checksum = checkChecksum(*outer);
    if (outer->header == QLatin1String("SID")) {
        data.source = SourceKind::QrFaktura;
        fillFromSid(*outer, data);
    } else {
        data.source = SourceKind::QrPlatba;
        const QString inner = outer->value(QLatin1String("X-INV"));
        const auto sid = split(inner);
        if (!sid || sid->header != QLatin1String("SID")) {
            setError(error, QStringLiteral("QR Platba nenese údaje faktury."));
            return std::nullopt;
        }
        data.amount = parseAmount(outer->value(QLatin1String("AM")));
        data.dueDate = parseDate(outer->value(QLatin1String("DT")));
        data.currency = outer->value(QLatin1String("CC")).trimmed();
        data.variableSymbol = outer->value(QLatin1String("X-VS")).trimmed();
        fillFromSid(*sid, data);
        // A checksum of the invoice part itself counts when the payment code has none.
        if (data.checksum == ChecksumState::Absent)
            data.checksum = checkChecksum(*sid);
    }
    if (!hasInvoiceData(data)) {
        setError(error, QStringLiteral("QR kód neobsahuje číslo faktury, IČO ani částku."));
        return std::nullopt;
    }
    return data;
}

} // namespace docread
