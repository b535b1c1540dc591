#include "docread/qrfind.h"

#include "docread/qrtext.h"

#include <poppler-qt6.h>
#include <zbar.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace docread {

namespace {

// Pages searched at 150 dpi, and leading pages searched again at 300 dpi (with the last page).
constexpr int maxCoarsePages = 10;
constexpr int maxFineLeadingPages = 3;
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
    // The coarse pass looks at the first pages; the fine one, four times as costly, only where
    // invoices put their code: the first pages and the last.
    const int pages = document->numPages();
    std::vector<int> coarse;
    for (int i = 0; i < std::min(pages, maxCoarsePages); ++i)
        coarse.push_back(i);
    std::vector<int> fine;
    for (int i = 0; i < std::min(pages, maxFineLeadingPages); ++i)
        fine.push_back(i);
    if (pages > maxFineLeadingPages)
        fine.push_back(pages - 1);
    const std::pair<double, const std::vector<int>*> passes[] = {{150.0, &coarse}, {300.0, &fine}};
    for (const auto& [dpi, list] : passes) {
        for (const int i : *list) {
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
