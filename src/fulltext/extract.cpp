#include "fulltext/extract.h"

#include <poppler-qt6.h>
#include <tesseract/baseapi.h>

#include <memory>

namespace fulltext {

namespace {

// A page whose text layer has fewer letters than this is taken for a scan.
constexpr int kMinLayerLetters = 3;
// Resolution at which a scanned PDF page is rendered for OCR.
constexpr double kOcrDpi = 300.0;

int letters(const QString& text)
{
    int n = 0;
    for (const QChar ch : text)
        if (ch.isLetter())
            ++n;
    return n;
}

QString ocrWith(const QImage& gray, const char* language)
{
    tesseract::TessBaseAPI api;
    if (api.Init(nullptr, language) != 0)
        return {};
    api.SetPageSegMode(tesseract::PSM_AUTO);
    api.SetImage(gray.constBits(), gray.width(), gray.height(), 1, int(gray.bytesPerLine()));
    const int dpi = gray.dotsPerMeterX() > 0 ? qRound(gray.dotsPerMeterX() * 0.0254) : 0;
    api.SetSourceResolution(dpi >= 70 ? dpi : 300);
    std::unique_ptr<char[]> text(api.GetUTF8Text());
    api.End();
    return text ? QString::fromUtf8(text.get()).trimmed() : QString();
}

} // namespace

QString recognise(const QImage& image)
{
    if (image.isNull())
        return {};
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    QString text = ocrWith(gray, "ces");
    if (letters(text) == 0)
        text = ocrWith(gray, "eng");
    return letters(text) == 0 ? QString() : text;
}

Extraction extractText(const QByteArray& content, const std::function<bool()>& beforePage)
{
    Extraction result;
    const auto goOn = [&] {
        if (!beforePage || beforePage())
            return true;
        result.abandoned = true;
        return false;
    };
    if (content.startsWith("%PDF") || content.left(1024).contains("%PDF-")) {
        std::unique_ptr<Poppler::Document> doc = Poppler::Document::loadFromData(content);
        if (!doc || doc->isLocked()) {
            result.readable = false;
            return result;
        }
        QStringList parts;
        for (int i = 0; i < doc->numPages(); ++i) {
            if (!goOn())
                return result;
            std::unique_ptr<Poppler::Page> page = doc->page(i);
            if (!page)
                continue;
            ++result.pages;
            QString text = page->text(QRectF());
            if (letters(text) < kMinLayerLetters) {
                const QImage image = page->renderToImage(kOcrDpi, kOcrDpi);
                ++result.ocrPages;
                const QString ocr = recognise(image);
                if (!ocr.isEmpty())
                    text = ocr;
            }
            if (!text.trimmed().isEmpty())
                parts << text;
        }
        result.text = parts.join(QLatin1Char('\n'));
        return result;
    }
    QImage image;
    if (!image.loadFromData(content)) {
        result.readable = false;
        return result;
    }
    if (!goOn())
        return result;
    result.pages = 1;
    result.ocrPages = 1;
    result.text = recognise(image);
    return result;
}

} // namespace fulltext
