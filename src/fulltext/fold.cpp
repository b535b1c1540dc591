#include "fulltext/fold.h"

namespace fulltext {

QString fold(const QString& text)
{
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    bool space = true; // no leading space
    for (const QChar ch : decomposed) {
        if (ch.category() == QChar::Mark_NonSpacing || ch.category() == QChar::Mark_SpacingCombining ||
            ch.category() == QChar::Mark_Enclosing)
            continue;
        if (ch.isLetterOrNumber()) {
            out += ch.toLower();
            space = false;
        } else if (!space) {
            out += QLatin1Char(' ');
            space = true;
        }
    }
    if (out.endsWith(QLatin1Char(' ')))
        out.chop(1);
    return out;
}

QStringList searchWords(const QString& text)
{
    QStringList words;
    for (const QString& w : fold(text).split(QLatin1Char(' '), Qt::SkipEmptyParts))
        if (!words.contains(w))
            words << w;
    return words;
}

} // namespace fulltext
