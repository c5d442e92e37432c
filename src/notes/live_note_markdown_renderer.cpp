/*
 * Builds the Markdown text of a live note by collecting lines in a list, joining them with line
 * feeds and trimming the line breaks at both ends. Sections without content are passed over, so a
 * heading that has received no items yet does not show. Paragraphs and bullets share one helper
 * for their links.
 */
#include "notes/live_note_markdown_renderer.h"

#include <QStringList>

namespace kelvra::LiveNoteMarkdownRenderer {
namespace {

// A link's label as Markdown link text: its brackets and backslashes escaped, so that no label
// (model output) can close the link early and smuggle in a destination of its own.
QString linkLabel(const QString& label)
{
    QString escaped;
    escaped.reserve(label.size());
    for (const QChar c : label) {
        // The label a[1] comes out as a\[1\]; the backslash must be escaped too, or one in the
        // label would cancel the escape placed after it.
        if (c == QLatin1Char('\\') || c == QLatin1Char('[') || c == QLatin1Char(']')) escaped.append(QLatin1Char('\\'));
        escaped.append(c);
    }
    return escaped;
}

QString withLinks(const QString& text, const QVector<Ref>& refs)
{
    QString line = text;
    for (const Ref& ref : refs) {
        // A ref lacking a label or a url adds nothing; the text itself still appears.
        if (!ref.label.isEmpty() && !ref.url.isEmpty()) {
            line += QStringLiteral(" [") + linkLabel(ref.label) + QStringLiteral("](") + ref.url + QLatin1Char(')');
        }
    }
    return line;
}

// Depth is bounded by kMaxBulletDepth.
void appendBullets(QStringList& lines, const QVector<Bullet>& bullets, int level)
{
    for (const Bullet& bullet : bullets) {
        // Level 0 has no indent, level 2 has four blanks.
        lines.append(QString(2 * level, QLatin1Char(' ')) + QStringLiteral("- ") + withLinks(bullet.text, bullet.refs));
        appendBullets(lines, bullet.children, level + 1);
    }
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

} // namespace

QString render(const LiveNoteState& state)
{
    QStringList lines{QStringLiteral("# ") + state.title, QString()};
    for (const NoteSection& section : state.sections) {
        if (!section.hasContent()) {
            continue;
        }
        lines.append(QStringLiteral("## ") + section.heading);
        lines.append(QString());
        for (const NoteParagraph& paragraph : section.paragraphs) {
            lines.append(withLinks(paragraph.text, paragraph.refs));
            lines.append(QString());
        }
        appendBullets(lines, section.bullets, 0);
        // Paragraphs each bring their own blank line, so only a bullet list still needs one here.
        if (!section.bullets.isEmpty()) {
            lines.append(QString());
        }
    }

    const QString text = lines.join(QLatin1Char('\n'));
    // Only line breaks are cut, not blanks: an empty title without sections gives "# " and one
    // line feed.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isLineBreak(text.at(begin))) {
        ++begin;
    }
    while (end > begin && isLineBreak(text.at(end - 1))) {
        --end;
    }
    return text.mid(begin, end - begin) + QLatin1Char('\n');
}

} // namespace kelvra::LiveNoteMarkdownRenderer
