#include "docread/qrfind.h"

#include "docread/qrtext.h"

#include <poppler-qt6.h>
#include <zbar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace docread {

namespace {

constexpr int maxPages = 20;
// An A4 page at 300 dpi is about 8.7 million pixels; larger pages are rendered at less.
constexpr double maxPagePixels = 12e6;
// Images larger than this are also tried at half size (zbar finds big modules more easily).
constexpr int largeImageSide = 3000;
// Images smaller than this are also tried at double size (a coarse scan's modules are few pixels).
constexpr int smallImageSide = 1600;

std::optional<InvoiceData> firstInvoice(const QStringList& texts)
{
    for (const QString& text : texts) {
        if (auto data = parseQrText(text))
            return data;
    }
    return std::nullopt;
}

} // namespace

QStringList decodeQrCodes(const QImage& image)
{
    QStringList texts;
    if (image.isNull() || image.width() <= 0 || image.height() <= 0)
        return texts;
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const int width = grey.width();
    const int height = grey.height();
    // zbar wants the rows packed without the padding QImage may add to each line.
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y)
        std::memcpy(pixels.data() + static_cast<size_t>(y) * width, grey.constScanLine(y), static_cast<size_t>(width));

    zbar::ImageScanner scanner;
    scanner.set_config(zbar::ZBAR_NONE, zbar::ZBAR_CFG_ENABLE, 0);
    scanner.set_config(zbar::ZBAR_QRCODE, zbar::ZBAR_CFG_ENABLE, 1);
    zbar::Image zimage(static_cast<unsigned>(width), static_cast<unsigned>(height), "Y800", pixels.data(),
                       static_cast<unsigned long>(pixels.size()));
    if (scanner.scan(zimage) <= 0)
        return texts;
    for (auto symbol = zimage.symbol_begin(); symbol != zimage.symbol_end(); ++symbol) {
        if (symbol->get_type() == zbar::ZBAR_QRCODE)
            texts << QString::fromStdString(symbol->get_data());
    }
    return texts;
}

std::optional<InvoiceData> findInvoiceQr(const QImage& image)
{
    if (image.isNull())
        return std::nullopt;
    if (auto data = firstInvoice(decodeQrCodes(image)))
        return data;
    const int side = std::max(image.width(), image.height());
    if (side < smallImageSide) {
        const QImage larger =
            image.scaled(image.width() * 2, image.height() * 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (auto data = firstInvoice(decodeQrCodes(larger)))
            return data;
    }
    if (side > largeImageSide) {
        const QImage smaller =
            image.scaled(image.width() / 2, image.height() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        if (auto data = firstInvoice(decodeQrCodes(smaller)))
            return data;
    }
    return std::nullopt;
}

std::optional<InvoiceData> findInvoiceQrInPdf(const QByteArray& pdf, QString* error)
{
    std::unique_ptr<Poppler::Document> document = Poppler::Document::loadFromData(pdf);
    if (!document || document->isLocked()) {
        if (error)
            *error = QStringLiteral("PDF nelze otevřít.");
        return std::nullopt;
    }
    document->setRenderHint(Poppler::Document::Antialiasing, true);
    document->setRenderHint(Poppler::Document::TextAntialiasing, true);
    const int pages = std::min(document->numPages(), maxPages);
    for (const double dpi : {150.0, 300.0}) {
        for (int i = 0; i < pages; ++i) {
            std::unique_ptr<Poppler::Page> page = document->page(i);
            if (!page)
                continue;
            const QSizeF points = page->pageSizeF();
            double resolution = dpi;
            const double pixels = points.width() * points.height() * (dpi / 72.0) * (dpi / 72.0);
            if (!(pixels > 0))
                continue;
            if (pixels > maxPagePixels)
                resolution = dpi * std::sqrt(maxPagePixels / pixels);
            const QImage image = page->renderToImage(resolution, resolution);
            if (auto data = firstInvoice(decodeQrCodes(image)))
                return data;
        }
    }
    if (error)
        *error = QStringLiteral("V PDF není QR kód s údaji faktury.");
    return std::nullopt;
}

} // namespace docread
