#pragma once

#include <QByteArray>
#include <QImage>
#include <QStringList>

// Documents the tests store and search: made here, so their words are known.
namespace testenv {

// A one-page A5 PDF whose lines are in its text layer.
QByteArray textPdf(const QStringList& lines);
// A scanned page: black text on white at about 300 dpi, as the scanner delivers it.
QImage scanImage(const QStringList& lines, int width = 1400);
// The scanned page as a JPG.
QByteArray scanJpg(const QStringList& lines);

} // namespace testenv
