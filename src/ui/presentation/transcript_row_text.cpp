/*
 * Builds the row by appending styled spans in reading order, escaping each text before it is
 * inserted.
 */
#include "ui/presentation/transcript_row_text.h"

namespace kelvra::TranscriptRowText {

QString html(const QString& time, const QString& speaker, const QString& confirmed, const QString& provisional, bool showsCursor,
             const LumraPalette& palette, const QString& monospacedFamily)
{
    const QString mono = QStringLiteral("font-family:'%1'; font-size:10px;").arg(monospacedFamily.toHtmlEscaped());
    // One arg() call fills the three places in a single pass, so a "%1" inside a value is not
    // taken for a placeholder.
    QString out = QStringLiteral("<span style=\"%1 color:%2;\">%3&nbsp;&nbsp;</span>").arg(mono, palette.secondary.name(), time.toHtmlEscaped());
    // Upper-casing comes before escaping; the other way round "&amp;" would become "&AMP;".
    out += QStringLiteral("<span style=\"%1 font-weight:600; color:%2;\">%3&nbsp;&nbsp;</span>").arg(mono, palette.vermilion.name(), speaker.toUpper().toHtmlEscaped());
    out += QStringLiteral("<span style=\"color:%1;\">%2</span>").arg(palette.ink.name(), confirmed.toHtmlEscaped());
    if (!provisional.isEmpty()) {
        out += QStringLiteral("<i style=\"color:%1;\">%2</i>").arg(palette.secondary.name(), provisional.toHtmlEscaped());
    }
    if (showsCursor) {
        QColor cursor = palette.vermilion;
        cursor.setAlphaF(0.7F);
        // HexArgb keeps the alpha set above; plain name() would drop it.
        out += QStringLiteral(" <span style=\"color:%1;\">\u258C</span>").arg(cursor.name(QColor::HexArgb));
    }
    return out;
}

} // namespace kelvra::TranscriptRowText
