/*
 * Builds one HTML document from the parsed blocks of a note. html() opens a body with the ink
 * colour and base size, then appends what block() returns for each block in order. Inline markup
 * is converted by InlineMarkdown::toHtml, so block() adds just the line's own layout, marker and
 * colours.
 */
#include "ui/presentation/note_reading_view.h"

#include "ui/presentation/inline_markdown.h"

namespace kelvra::NoteReadingView {
namespace {

QString block(const MarkdownBlock& b, const LumraPalette& palette, qreal body)
{
    const QString text = InlineMarkdown::toHtml(b.text);
    // The pre-wrap setting keeps runs of spaces in the note. Both places must be filled by a
    // single two-argument arg() call: chained calls would also replace a "%1" that occurs in the
    // note's own text.
    const QString paragraph = QStringLiteral("<p style=\"margin-top:0px; margin-bottom:4px; white-space:pre-wrap; %1\">%2</p>");
    switch (b.kind) {
    case MarkdownBlock::Kind::heading: {
        const qreal size = b.headingLevel == 1 ? 34 : b.headingLevel == 2 ? 27 : 18;
        const int weight = b.headingLevel >= 3 ? 500 : 400;
        // The note's text goes in last, so no later arg() can mistake a "%2" in it for a place to
        // fill.
        return QStringLiteral("<p style=\"margin-top:6px; margin-bottom:6px; white-space:pre-wrap; font-family:serif; "
                              "font-size:%1px; font-weight:%2;\">%3</p>")
            .arg(size)
            .arg(weight)
            .arg(text);
    }
    case MarkdownBlock::Kind::bullet:
        // The negative indent cancels the margin on the first line, so the dash hangs at the left
        // and wrapped lines align 20 pixels in.
        return paragraph.arg(QStringLiteral("margin-left:20px; text-indent:-20px;"),
                             QStringLiteral("<span style=\"color:%1;\">\u2014</span>&nbsp;&nbsp;").arg(palette.faint.name()) + text);
    case MarkdownBlock::Kind::task: {
        const QString box = b.done ? QStringLiteral("<span style=\"color:%1;\">\u2611</span>").arg(palette.vermilion.name())
                                   : QStringLiteral("<span style=\"color:%1;\">\u2610</span>").arg(palette.muted.name());
        const QString label = b.done ? QStringLiteral("<s style=\"color:%1;\">%2</s>").arg(palette.secondary.name(), text) : text;
        return paragraph.arg(QStringLiteral("margin-left:22px; text-indent:-22px; font-size:%1px;").arg(body - 1), box + QStringLiteral("&nbsp;&nbsp;") + label);
    }
    case MarkdownBlock::Kind::paragraph:
        return paragraph.arg(QString(), text);
    case MarkdownBlock::Kind::blank:
        break;
    }
    // Blank lines end here; the non-breaking space gives the small paragraph something to lay out.
    return QStringLiteral("<p style=\"margin:0px; font-size:6px; line-height:6px;\">&nbsp;</p>");
}

} // namespace

QString html(const QVector<MarkdownBlock>& blocks, const LumraPalette& palette, qreal bodyPointSize)
{
    QString out = QStringLiteral("<html><body style=\"color:%1; font-size:%2px;\">").arg(palette.ink.name()).arg(bodyPointSize);
    for (const MarkdownBlock& b : blocks) {
        out += block(b, palette, bodyPointSize);
    }
    out += QStringLiteral("</body></html>");
    return out;
}

} // namespace kelvra::NoteReadingView
