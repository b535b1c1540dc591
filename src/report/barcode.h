#pragma once

#include <QList>
#include <QRectF>
#include <QString>

namespace report {

enum class BarcodeType
{
    Code128,
    Code39,
    Ean13,
    Ean8,
    Interleaved2of5,
    QrCode
};

// A barcode's dark modules as rectangles in a symbol of the given size (module units).
struct BarcodeSymbol
{
    QList<QRectF> bars;
    QSizeF size;
    QString error; // why the data cannot be encoded; bars are then empty
    bool twoDimensional = false;
};

// The type a template names in BarType (bcCode128, bcCode39, bcCodeEAN13, bcCodeEAN8,
// bcCode_2_5_interleaved, bcCodeQR, …); false for types not printed.
bool barcodeTypeOf(const QString& barType, BarcodeType* type);

// Encodes data (UTF-8 for QR codes) into bars.
BarcodeSymbol encodeBarcode(BarcodeType type, const QString& data);

} // namespace report
