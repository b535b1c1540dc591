#include "report/barcode.h"

#include <zint.h>

#include <memory>

namespace report {

bool barcodeTypeOf(const QString& barType, BarcodeType* type)
{
    static const struct
    {
        const char* name;
        BarcodeType type;
    } kNames[] = {
        {"bcCode128", BarcodeType::Code128},       {"bcCode128A", BarcodeType::Code128},
        {"bcCode128B", BarcodeType::Code128},      {"bcCode128C", BarcodeType::Code128},
        {"bcCodeEAN128", BarcodeType::Code128},    {"bcCode39", BarcodeType::Code39},
        {"bcCode39Extended", BarcodeType::Code39}, {"bcCodeEAN13", BarcodeType::Ean13},
        {"bcCodeEAN8", BarcodeType::Ean8},         {"bcCode_2_5_interleaved", BarcodeType::Interleaved2of5},
        {"bcCodeQR", BarcodeType::QrCode},         {"bcQRCode", BarcodeType::QrCode},
    };
    for (const auto& n : kNames)
        if (barType.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0) {
            *type = n.type;
            return true;
        }
    return false;
}

BarcodeSymbol encodeBarcode(BarcodeType type, const QString& data)
{
    BarcodeSymbol out;
    std::unique_ptr<zint_symbol, void (*)(zint_symbol*)> symbol(ZBarcode_Create(), ZBarcode_Delete);
    if (!symbol) {
        out.error = QStringLiteral("nedostatek paměti");
        return out;
    }
    QByteArray bytes;
    switch (type) {
    case BarcodeType::Code128:
        symbol->symbology = BARCODE_CODE128;
        bytes = data.toLatin1();
        break;
    case BarcodeType::Code39:
        symbol->symbology = BARCODE_CODE39;
        bytes = data.toUpper().toLatin1();
        break;
    case BarcodeType::Ean13:
    case BarcodeType::Ean8:
        symbol->symbology = BARCODE_EANX;
        bytes = data.trimmed().toLatin1();
        break;
    case BarcodeType::Interleaved2of5:
        symbol->symbology = BARCODE_C25INTER;
        bytes = data.trimmed().toLatin1();
        break;
    case BarcodeType::QrCode:
        symbol->symbology = BARCODE_QRCODE;
        symbol->input_mode = UNICODE_MODE;
        bytes = data.toUtf8();
        out.twoDimensional = true;
        break;
    }
    if (bytes.isEmpty()) {
        out.error = QStringLiteral("prázdný kód");
        return out;
    }
    // EAN-8 data is seven digits, or eight with the check digit; a given check digit is verified.
    if (type == BarcodeType::Ean8 && bytes.size() > 8)
        bytes = bytes.left(8);
    if (symbol->symbology == BARCODE_EANX && (bytes.size() == 8 || bytes.size() == 13))
        symbol->symbology = BARCODE_EANX_CHK;
    symbol->show_hrt = 0;
    symbol->height = 50;
    const int rc = ZBarcode_Encode(symbol.get(), reinterpret_cast<const unsigned char*>(bytes.constData()),
                                   static_cast<int>(bytes.size()));
    if (rc >= ZINT_ERROR) {
        out.error = QString::fromLatin1(symbol->errtxt);
        return out;
    }
    if (ZBarcode_Buffer_Vector(symbol.get(), 0) >= ZINT_ERROR || !symbol->vector) {
        out.error = QString::fromLatin1(symbol->errtxt);
        return out;
    }
    out.size = QSizeF(symbol->vector->width, symbol->vector->height);
    for (const zint_vector_rect* r = symbol->vector->rectangles; r; r = r->next)
        if (r->colour <= 0 || r->colour == 7) // the foreground (or explicit black)
            out.bars.append(QRectF(r->x, r->y, r->width, r->height));
    return out;
}

} // namespace report
