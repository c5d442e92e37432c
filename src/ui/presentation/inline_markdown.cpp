/*
 * Renders a small part of Markdown (escapes, code spans, links, strong and emphasised text) either
 * as HTML or as plain text. One Renderer walks the text from left to right; at each special
 * character it looks ahead for the matching end and, if there is one, consumes the whole span.
 * Labels and emphasised text are rendered by recursion on a part of the same view. Markup that has
 * no matching end is kept as ordinary text, so no input is rejected. Both output forms share this
 * walk and differ only in tags and escaping.
 */
#include "ui/presentation/inline_markdown.h"

#include <QUrl>

namespace kelvra::InlineMarkdown {
namespace {

bool isAsciiPunctuation(QChar c)
{
    // QChar::isPunct() leaves out characters that Unicode classes as symbols, so the ASCII ones
    // are listed by hand.
    return (c.unicode() < 128 && c.isPunct()) || QStringLiteral("$+<=>^`|~").contains(c);
}

// Renders a span of Markdown; `html` false gives the plain text.
class Renderer {
public:
    // The view does not own its characters: the string behind it must outlive the Renderer.
    Renderer(QStringView text, bool html) : m_text(text), m_html(html) {}

    QString render() { return render(0, m_text.size()); }

private:
    QString escaped(QStringView text) const { return m_html ? text.toString().toHtmlEscaped() : text.toString(); }

    qsizetype runLength(qsizetype i, qsizetype end, QChar c) const
    {
        qsizetype n = 0;
        while (i + n < end && m_text[i + n] == c) ++n;
        return n;
    }

    // The closing backtick run of exactly `length` at or after `from`, or -1.
    qsizetype closingCodeRun(qsizetype from, qsizetype end, qsizetype length) const
    {
        for (qsizetype i = from; i < end;) {
            if (m_text[i] == QLatin1Char('`')) {
                const qsizetype n = runLength(i, end, QLatin1Char('`'));
                if (n == length) return i;
                // The run is skipped as a whole, so the last two backticks of a run of three
                // cannot close a span opened by two.
                i += n;
            } else {
                ++i;
            }
        }
        return -1;
    }

    // Where a closing run of `width` delimiters `c` starts: not escaped, not inside a code span,
    // after a non-blank, and for '_' not followed by a letter or digit. A longer run closes with its
    // last characters ("***" closes "*" inside "**"); a pair never closes a single delimiter.
    qsizetype closingDelimiter(qsizetype from, qsizetype end, QChar c, qsizetype width) const
    {
        for (qsizetype i = from; i < end;) {
            const QChar here = m_text[i];
            if (here == QLatin1Char('\\')) {
                // This may step past `end` when the backslash is the last character; the loop
                // condition then ends the search.
                i += 2;
                continue;
            }
            if (here == QLatin1Char('`')) {
                const qsizetype n = runLength(i, end, here);
                const qsizetype close = closingCodeRun(i + n, end, n);
                // Delimiters inside a code span are stepped over. If the backticks never close,
                // only the run itself is skipped and the text after it is still searched.
                i = close < 0 ? i + n : close + n;
                continue;
            }
            if (here != c) {
                ++i;
                continue;
            }
            const qsizetype run = runLength(i, end, c);
            const qsizetype after = i + run;
            // `i > from` refuses an empty span. The character after the run is looked up in the
            // whole text, not just up to `end`, so a '_' at the end of a nested span still sees
            // the letter that follows it.
            const bool closes = i > from && !m_text[i - 1].isSpace() && run >= width && !(width == 1 && run == 2) &&
                                !(c == QLatin1Char('_') && after < m_text.size() && m_text[after].isLetterOrNumber());
            // In "**a *b***" the run of three starts at 6 and ends before 9, so the strong span
            // closes at 7. The '*' at 6 stays inside it and closes the inner emphasis.
            if (closes) return after - width;
            i = after;
        }
        return -1;
    }

    // The ']' that closes a link label opened just before `from`, or -1.
    qsizetype closingBracket(qsizetype from, qsizetype end) const
    {
        int depth = 0;
        for (qsizetype i = from; i < end; ++i) {
            const QChar c = m_text[i];
            if (c == QLatin1Char('\\')) {
                ++i;
            } else if (c == QLatin1Char('[')) {
                ++depth;
            } else if (c == QLatin1Char(']')) {
                // Nested brackets are counted, so in "[a [b] c]" the label ends at the last
                // bracket, not after b.
                if (depth == 0) return i;
                --depth;
            }
        }
        return -1;
    }

    // The length up to the ')' that ends a link destination starting at `from` (parentheses inside
    // it must balance), or -1.
    qsizetype closingParenthesis(qsizetype from, qsizetype end) const
    {
        int depth = 0;
        for (qsizetype i = from; i < end; ++i) {
            if (m_text[i] == QLatin1Char('(')) {
                ++depth;
            } else if (m_text[i] == QLatin1Char(')')) {
                // Returns a length relative to `from`, unlike the other searches, which return a
                // position. For "a(b)c)" it is 5.
                if (depth == 0) return i - from;
                --depth;
            }
        }
        return -1;
    }

    // A strong or emphasised span opening at `i`: appends it and moves `i` past it.
    bool emphasis(qsizetype& i, qsizetype end, QString& out)
    {
        const QChar c = m_text[i];
        const qsizetype n = runLength(i, end, c);
        // An opening run must be followed by a non-blank, so the star in "2 * 3" stays text. A '_'
        // right after a letter or digit does not open either, which keeps names such as snake_case
        // whole.
        const bool leftFlanking = i + n < end && !m_text[i + n].isSpace() &&
                                  !(c == QLatin1Char('_') && i > 0 && m_text[i - 1].isLetterOrNumber());
        if (!leftFlanking) return false;
        // Strong is tried first, then single. "**a*" has no closing pair, so the first star opens
        // an emphasis that closes at 3, and its content "*a" keeps the second star as text.
        for (const qsizetype width : {qsizetype(2), qsizetype(1)}) {
            if (n < width) continue;
            const qsizetype close = closingDelimiter(i + width, end, c, width);
            if (close < 0) continue;
            // The inner range is shorter than the current one, so the recursion ends.
            const QString inner = render(i + width, close);
            if (!m_html) {
                out += inner;
            } else if (width == 2) {
                out += QStringLiteral("<b>") + inner + QStringLiteral("</b>");
            } else {
                out += QStringLiteral("<i>") + inner + QStringLiteral("</i>");
            }
            i = close + width;
            return true;
        }
        return false;
    }

    // Renders the half-open range from `begin` to `end`. The indexes refer to the whole text, so
    // tests on the previous character also work at the start of a nested span. A branch either
    // consumes its span and continues, or falls through to the literal copy at the bottom.
    QString render(qsizetype begin, qsizetype end)
    {
        QString out;
        qsizetype i = begin;
        while (i < end) {
            const QChar c = m_text[i];
            // Before any other character, or at the end of the range, the backslash itself is kept
            // as text.
            if (c == QLatin1Char('\\') && i + 1 < end && isAsciiPunctuation(m_text[i + 1])) {
                out += escaped(m_text.mid(i + 1, 1));
                i += 2;
                continue;
            }
            if (c == QLatin1Char('`')) {
                const qsizetype n = runLength(i, end, c);
                const qsizetype close = closingCodeRun(i + n, end, n);
                if (close < 0) {
                    // The whole run is written out at once; otherwise its shorter tail would be
                    // tried as an opening run.
                    out += escaped(m_text.mid(i, n));
                    i += n;
                } else {
                    // Code is escaped but not rendered, so stars and brackets in it stay as typed.
                    const QString code = escaped(m_text.mid(i + n, close - i - n));
                    out += m_html ? QStringLiteral("<code>") + code + QStringLiteral("</code>") : code;
                    i = close + n;
                }
                continue;
            }
            if (c == QLatin1Char('[')) {
                const qsizetype close = closingBracket(i + 1, end);
                if (close > 0 && close + 1 < end && m_text[close + 1] == QLatin1Char('(')) {
                    const qsizetype urlEnd = closingParenthesis(close + 2, end);
                    if (urlEnd >= 0) {
                        const QString url = m_text.mid(close + 2, urlEnd).trimmed().toString();
                        // A destination with a space inside is not taken as a link: the '[' is
                        // copied as text and the rest is rendered as usual.
                        if (!url.contains(QLatin1Char(' '))) {
                            const QString label = render(i + 1, close);
                            // Other destinations keep their label but get no anchor. The address
                            // is escaped because a quote in it would end the href attribute early.
                            if (m_html && isOpenableLink(url)) {
                                out += QStringLiteral("<a href=\"") + url.toHtmlEscaped() + QStringLiteral("\">") + label + QStringLiteral("</a>");
                            } else {
                                out += label;
                            }
                            // For "[a](b)" close is 2 and urlEnd is 1, so i becomes 6, just past
                            // the ')'.
                            i = close + 2 + urlEnd + 1;
                            continue;
                        }
                    }
                }
            }
            if ((c == QLatin1Char('*') || c == QLatin1Char('_')) && emphasis(i, end, out)) {
                continue;
            }
            out += escaped(m_text.mid(i, 1));
            ++i;
        }
        return out;
    }

    QStringView m_text;
    bool m_html;
};

} // namespace

bool isOpenableLink(const QString& url)
{
    // A relative address has an empty scheme and is therefore not openable.
    const QString scheme = QUrl(url).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

QString toHtml(const QString& text) { return Renderer(text, true).render(); }

QString toPlainText(const QString& text) { return Renderer(text, false).render(); }

} // namespace kelvra::InlineMarkdown
