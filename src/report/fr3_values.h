#pragma once

#include <QColor>
#include <QString>

#include <initializer_list>

// Attribute values of template files: numbers with either decimal separator, booleans, enums
// by name or number, colours; and their written forms.
namespace report::fr3 {

// A float attribute; false (out untouched) when it is not a finite number.
bool parseFloat(const QString& s, double* out);
bool parseBool(const QString& s, bool fallback);
// An integer, also $hex or a float cut to its integer part; fallback when neither.
int parseInt(const QString& s, int fallback);
// An enum written by name or as its number.
int parseEnum(const QString& s, std::initializer_list<const char*> names, int fallback);

constexpr int kColorNone = 536870911;
// A template colour (0x00BBGGRR, named, or a negative system colour); none gives an invalid colour.
QColor parseColor(const QString& s);
QString colorText(const QColor& c);
// A float as the designer writes it: at most five decimals, no trailing zeros.
QString floatText(double v);
// Frame.Typ as a number or a set of ftLeft, ftRight, ftTop, ftBottom.
int frameTyp(const QString& s);

extern const char* const kHAlign[4];
extern const char* const kVAlign[3];
extern const char* const kFrameStyle[6];
extern const char* const kShape[7];
extern const char* const kFormatKind[4];

} // namespace report::fr3
