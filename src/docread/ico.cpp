#include "docread/ico.h"

namespace docread {

IcoCheck icoChecksumValid(const QString& ico)
{
    const QString digits = ico.trimmed();
    if (digits.isEmpty() || digits.size() > 8)
        return IcoCheck::NotChecked;
    for (const QChar c : digits) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return IcoCheck::NotChecked;
    }
    const QString padded = digits.rightJustified(8, QLatin1Char('0'));
    int sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += (padded.at(i).unicode() - '0') * (8 - i);
    const int remainder = sum % 11;
    const int expected = remainder == 0 ? 1 : remainder == 1 ? 0 : 11 - remainder;
    return padded.at(7).unicode() - '0' == expected ? IcoCheck::Valid : IcoCheck::Invalid;
}

} // namespace docread
