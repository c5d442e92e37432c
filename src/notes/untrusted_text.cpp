/*
 * Fences outside text into tagged prompt blocks and escapes tag look-alikes within it.
 */
#include "notes/untrusted_text.h"

#include <QRegularExpression>

namespace kelvra::UntrustedText {

QString neutralised(const QString& text)
{
    // The lookahead matches only the "<", so the rest of the tag keeps its case and spacing.
    static const QRegularExpression tag(QStringLiteral("<(?=\\s*/?\\s*untrusted_)"), QRegularExpression::CaseInsensitiveOption);
    QString safe = text;
    return safe.replace(tag, QStringLiteral("&lt;"));
}

// The tag is written as given; neutralised() covers only names that begin with "untrusted_".
QString block(const QString& tag, const QString& text)
{
    return QLatin1Char('<') + tag + QStringLiteral(">\n") + neutralised(text) + QStringLiteral("\n</") + tag + QLatin1Char('>');
}

} // namespace kelvra::UntrustedText
