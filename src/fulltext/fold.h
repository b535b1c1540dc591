#pragma once

#include <QString>
#include <QStringList>

// Text as the document index keeps it and the search compares it: lower case, diacritics
// removed, every run of other characters than letters and digits one space.
namespace fulltext {

QString fold(const QString& text);

// The words of a search as the index knows them (folded, in order, without repeats).
QStringList searchWords(const QString& text);

} // namespace fulltext
