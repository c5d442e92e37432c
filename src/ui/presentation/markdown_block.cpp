/*
 * Turns note text into a flat list with one block per line. parse() splits the text and numbers
 * the lines, and block() classifies each from its first characters alone, so no line affects its
 * neighbours.
 */
#include "ui/presentation/markdown_block.h"

namespace kelvra {
namespace {

bool isBlankOrTab(QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); }

QStringView trimBlanksAndTabs(QStringView text)
{
    while (!text.isEmpty() && isBlankOrTab(text.front())) text = text.mid(1);
    while (!text.isEmpty() && isBlankOrTab(text.back())) text.chop(1);
    return text;
}

MarkdownBlock block(int id, QStringView line)
{
    // Trimming comes first, so an indented marker counts like one at the margin.
    const QStringView t = trimBlanksAndTabs(line);
    if (t.isEmpty()) {
        return {id, MarkdownBlock::Kind::blank, 0, false, {}};
    }
    // No blank is required after the marks and the level has no upper limit: "## Plan" gives level
    // 2 and "Plan", "#tag" gives level 1 and "tag".
    if (t.front() == QLatin1Char('#')) {
        qsizetype level = 0;
        while (level < t.size() && t[level] == QLatin1Char('#')) ++level;
        return {id, MarkdownBlock::Kind::heading, static_cast<int>(level), false, trimBlanksAndTabs(t.mid(level)).toString()};
    }
    // Tasks must be tested before bullets, because "- [ ] " also starts with "- ".
    if (t.startsWith(QLatin1String("- [ ] "))) {
        return {id, MarkdownBlock::Kind::task, 0, false, t.mid(6).toString()};
    }
    if (t.startsWith(QLatin1String("- [x] ")) || t.startsWith(QLatin1String("- [X] "))) {
        return {id, MarkdownBlock::Kind::task, 0, true, t.mid(6).toString()};
    }
    if (t.startsWith(QLatin1String("- ")) || t.startsWith(QLatin1String("* "))) {
        return {id, MarkdownBlock::Kind::bullet, 0, false, t.mid(2).toString()};
    }
    return {id, MarkdownBlock::Kind::paragraph, 0, false, t.toString()};
}

} // namespace

QVector<MarkdownBlock> MarkdownBlock::parse(const QString& markdown)
{
    QVector<MarkdownBlock> blocks;
    int id = 0;
    for (const QStringView line : QStringView(markdown).split(QLatin1Char('\n'))) {
        blocks.append(block(id++, line));
    }
    return blocks;
}

} // namespace kelvra
