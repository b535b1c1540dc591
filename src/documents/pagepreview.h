#pragma once

#include <QImage>

class QWidget;

namespace documents {

// A scanned page in the report preview (zoom, pages, print, save as PDF), laid on an A4
// sheet without margins, fitted with its shape kept and centred: shown modally and
// maximised at 100 % zoom until the user closes it. Throws report::ReportError when the
// page report cannot be prepared.
void showPagePreview(const QImage& page, QWidget* parent);

} // namespace documents
