#pragma once

#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace scan {
class Scanner;
}

namespace documents {

// The scanner of this workstation: SANE with the default source and the devices' settings
// kept in section "Skener" of the program's settings file.
std::unique_ptr<scan::Scanner> programScanner();

// Scans a document page by page into documentFile, a PDF of A4 pages in scanning order. Each
// page is acquired into "_str.bmp" in the program's folder, laid on an A4 page, shown in the
// page preview and joined behind the pages before; then the user chooses "další strana",
// "hotovo" or "storno". A page that does not come asks "opakovat" or "storno". While an
// acquisition runs *acquiring (when given) holds window, so that closing the window can end
// it. pageJoined (when given) gets each page joined, as the scanner gave it, before the user
// is asked how to go on. Returns true on "hotovo" with documentFile written; false when the
// user gave up (the pages joined so far stay in documentFile).
bool scanPages(QWidget* window, scan::Scanner& scanner, const QString& documentFile,
               const std::function<void(const QImage&)>& pageJoined = {}, QWidget** acquiring = nullptr);

} // namespace documents
