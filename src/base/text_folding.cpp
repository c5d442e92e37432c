#include "base/text_folding.h"

namespace kelvra::TextFolding {

QString folded(const QString& text, const QLocale& locale)
{
    const QString decomposed = locale.toLower(text).toCaseFolded().normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category category = c.category();
        if (category != QChar::Mark_NonSpacing && category != QChar::Mark_SpacingCombining && category != QChar::Mark_Enclosing) {
            out.append(c);
        }
    }
    // Qt folds one character to one; the sharp s is the common letter whose full folding is two.
    out.replace(QChar(0x00DF), QLatin1String("ss"));
    return out;
}

bool contains(const QString& haystack, const QString& needle, const QLocale& locale)
{
    return folded(haystack, locale).contains(folded(needle, locale));
}

} // namespace kelvra::TextFolding
