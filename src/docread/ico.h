#pragma once

#include <QString>

namespace docread {

enum class IcoCheck
{
    Valid,
    Invalid,
    NotChecked, // empty, foreign or not a number: nothing to check
};

// The check digit of a Czech IČO: the first seven of eight digits weighted 8 down to 2, the sum
// taken mod 11; remainder 0 gives check digit 1, remainder 1 gives 0, otherwise 11 - remainder.
// Surrounding blanks are ignored; a numeric IČO of fewer than eight digits is padded with
// leading zeros. Anything that is not one to eight digits is not checked.
IcoCheck icoChecksumValid(const QString& ico);

} // namespace docread
