#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>

// The words of a stored document: the text layer of each PDF page, and OCR of pages without
// one (scans joined into a PDF) and of JPG images.
namespace fulltext {

struct Extraction
{
    QString text;
    int pages = 0;          // pages (or images) looked at
    int ocrPages = 0;       // of those, read by OCR
    bool readable = true;   // false when the content is neither a PDF nor an image we can open
    bool abandoned = false; // beforePage ended it early: the text is incomplete
};

// Extracts the text of a document's content (PDF or JPG, as the document store keeps it).
// Runs for seconds on scanned pages; call it off the window thread. beforePage, when given,
// is asked before each page whether to go on.
Extraction extractText(const QByteArray& content, const std::function<bool()>& beforePage = {});

// OCR of one image in Czech (with English as a fallback when Czech finds nothing). Empty when
// nothing legible is on it or the language data is missing.
QString recognise(const QImage& image);

} // namespace fulltext
