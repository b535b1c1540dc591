#pragma once

#include "report/design.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <vector>

// The lenient XML tokenizer that template files need: real templates are often not valid XML
// (code page attributes, stray end tags), so it reads what it can and fails only on broken structure.
namespace report::fr3 {

// Elements nested deeper than this are refused: templates nest four or five levels.
constexpr int kMaxElementDepth = 64;

struct Element
{
    QByteArray name;
    QList<QPair<QByteArray, QByteArray>> attrs; // raw bytes, entities not yet decoded
    std::vector<Element> children;
};

// The TfrxReport element of a template; throws ReportError naming fileName and the reason.
Element parseXml(const QByteArray& data, const QString& fileName);

// Element and attribute names as templates write them: ASCII letters, digits and . - _ :,
// not starting with a digit, '.' or '-'. The tokenizer refuses a file with any other name,
// which no XML reader (the designer's included) would take back.
bool isXmlName(const QByteArray& name);
bool isXmlName(const QString& name);
// A character an XML document may hold (tab, line breaks, and from the space up, without
// surrogates and U+FFFE/U+FFFF); others are left out of decoded texts and written ones.
bool isXmlChar(char32_t c);

// Character and numeric entities of an attribute's text replaced by their characters.
QString decodeEntities(const QString& s);
// Attribute bytes as text: UTF-8 when valid, else cp1250; entities decoded.
QString decodeText(const QByteArray& raw);

} // namespace report::fr3
