/*
 * Checks the path from note text to screen: MarkdownBlock::parse splits the text into blocks,
 * InlineMarkdown turns markup inside a line into HTML or plain text, and NoteReadingView::html
 * draws the blocks. Slots ending in _data fill a table, and QtTest then runs the slot of the same
 * name once per row. Inputs and expected results are literals, so a changed parsing rule shows up
 * as a failing row.
 */
#include "presentation_tests.h"

#include "ui/presentation/inline_markdown.h"
#include "ui/presentation/markdown_block.h"
#include "ui/presentation/note_reading_view.h"

#include <QTest>

using namespace kelvra;
using Kind = MarkdownBlock::Kind;

class NoteMarkdownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // The id is the line's index from 0, and a blank line takes one too, so the task on the third
    // line has id 2. Indentation before a bullet is dropped without leaving a nesting level.
    // Numbered lists have no kind of their own: "1. numbered" stays a paragraph and keeps its
    // number.
    void parsesOneBlockPerLine()
    {
        const QString text = QStringLiteral("# Weekly sync\n\n- [x] Ship it\n- a dash\n   * a star\n1. numbered\nplain text");
        const QVector<MarkdownBlock> expected{
            {0, Kind::heading, 1, false, QStringLiteral("Weekly sync")},
            {1, Kind::blank, 0, false, QString()},
            {2, Kind::task, 0, true, QStringLiteral("Ship it")},
            {3, Kind::bullet, 0, false, QStringLiteral("a dash")},
            {4, Kind::bullet, 0, false, QStringLiteral("a star")},
            {5, Kind::paragraph, 0, false, QStringLiteral("1. numbered")},
            {6, Kind::paragraph, 0, false, QStringLiteral("plain text")},
        };
        QCOMPARE(MarkdownBlock::parse(text), expected);
    }

    // Each row is one line at the edge of a rule. The kind travels as an int, so the enum needs no
    // meta-type declaration.
    void lineRules_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("level");
        QTest::addColumn<QString>("text");
        QTest::newRow("heading without a blank") << QStringLiteral("#Word") << int(Kind::heading) << 1 << QStringLiteral("Word");
        // The level is the number of hashes and is not capped at HTML's six; blanks around the
        // line and its text are dropped.
        QTest::newRow("deep heading") << QStringLiteral("\t####### deep ") << int(Kind::heading) << 7 << QStringLiteral("deep");
        QTest::newRow("open task") << QStringLiteral("- [ ] todo") << int(Kind::task) << 0 << QStringLiteral("todo");
        QTest::newRow("upper-case check") << QStringLiteral("- [X] done") << int(Kind::task) << 0 << QStringLiteral("done");
        // Without a blank after the bracket the line falls back to a bullet, and "[ ]" stays in
        // its text.
        QTest::newRow("checkbox without a blank after") << QStringLiteral("- [ ]todo") << int(Kind::bullet) << 0 << QStringLiteral("[ ]todo");
        QTest::newRow("dash then word") << QStringLiteral("-word") << int(Kind::paragraph) << 0 << QStringLiteral("-word");
        QTest::newRow("blanks only") << QStringLiteral(" \t ") << int(Kind::blank) << 0 << QString();
    }
    void lineRules()
    {
        QFETCH(QString, line);
        QFETCH(int, kind);
        QFETCH(int, level);
        QFETCH(QString, text);
        const auto blocks = MarkdownBlock::parse(line);
        // Must come before first(), which needs a non-empty list; a failed QCOMPARE leaves the
        // slot.
        QCOMPARE(blocks.size(), 1);
        QCOMPARE(int(blocks.first().kind), kind);
        QCOMPARE(blocks.first().headingLevel, level);
        QCOMPARE(blocks.first().text, text);
    }

    // A line feed separates lines rather than ending them, so "text\n" gives block 0 with the text
    // and an empty block 1.
    void aFinalLineFeedGivesABlankBlock()
    {
        const auto blocks = MarkdownBlock::parse(QStringLiteral("text\n"));
        QCOMPARE(blocks.size(), 2);
        QCOMPARE(blocks.last().kind, Kind::blank);
        QCOMPARE(blocks.last().id, 1);
    }

    void inlineMarkdown_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("html");
        QTest::newRow("strong and emphasis") << QStringLiteral("a **bold** and *it* and __b__ _i_")
                                             << QStringLiteral("a <b>bold</b> and <i>it</i> and <b>b</b> <i>i</i>");
        // The closing run of three stars is shared: the first ends the emphasis, the other two end
        // the bold.
        QTest::newRow("nested") << QStringLiteral("**bold *and it***") << QStringLiteral("<b>bold <i>and it</i></b>");
        QTest::newRow("code keeps its text") << QStringLiteral("run `a *b* <c>` now") << QStringLiteral("run <code>a *b* &lt;c&gt;</code> now");
        // The label is parsed for markup of its own, while the ampersand in the address is escaped
        // for the attribute.
        QTest::newRow("link") << QStringLiteral("see [the **doc**](https://example.org/a?b=1&c=2)")
                              << QStringLiteral("see <a href=\"https://example.org/a?b=1&amp;c=2\">the <b>doc</b></a>");
        QTest::newRow("local link is only text") << QStringLiteral("[run me](file:///usr/bin/xterm)") << QStringLiteral("run me");
        // The address holds parentheses itself. The expected "x" has no stray ")" after it, so the
        // link must end at the matching parenthesis, not at the first one.
        QTest::newRow("script link is only text") << QStringLiteral("[x](javascript:alert(1))") << QStringLiteral("x");
        QTest::newRow("unclosed stays literal") << QStringLiteral("2 * 3 = 6 and **open") << QStringLiteral("2 * 3 = 6 and **open");
        // Underscores inside a word open no emphasis, unlike those around "__b__" and "_i_" above.
        QTest::newRow("snake_case stays") << QStringLiteral("call my_var_name") << QStringLiteral("call my_var_name");
        QTest::newRow("escapes") << QStringLiteral("\\*not\\* <b>") << QStringLiteral("*not* &lt;b&gt;");
        QTest::newRow("white space kept") << QStringLiteral("a  b   *c*") << QStringLiteral("a  b   <i>c</i>");
        QTest::newRow("unclosed code") << QStringLiteral("a `b") << QStringLiteral("a `b");
        QTest::newRow("bracket without link") << QStringLiteral("[draft] plan") << QStringLiteral("[draft] plan");
    }
    void inlineMarkdown()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, html);
        QCOMPARE(InlineMarkdown::toHtml(markdown), html);
    }

    // A link leaves its label and loses its address; code loses its backticks.
    void plainTextDropsTheMarkup()
    {
        QCOMPARE(InlineMarkdown::toPlainText(QStringLiteral("**Owner:** [Ana](https://x.org) `id`")), QStringLiteral("Owner: Ana id"));
    }

    // Looks for fragments instead of comparing the whole page, so the markup around them may
    // change. Colours are read from the palette, so a new colour value does not break the test.
    void readingViewDrawsEachKind()
    {
        const LumraPalette palette = LumraTheme::palette(Appearance::light);
        const QString html = NoteReadingView::html(
            MarkdownBlock::parse(QStringLiteral("# Title\n## Sub\n### Small\n- item\n- [x] done\n- [ ] open\n\n<script>")), palette, 14);
        QVERIFY(html.contains(QStringLiteral("font-size:34px; font-weight:400;\">Title")));
        QVERIFY(html.contains(QStringLiteral("font-size:27px; font-weight:400;\">Sub")));
        QVERIFY(html.contains(QStringLiteral("font-size:18px; font-weight:500;\">Small")));
        QVERIFY(html.contains(QStringLiteral("color:%1;\">\u2014</span>&nbsp;&nbsp;item").arg(palette.faint.name())));
        // Both colours go into one arg() call: the box takes the first, the struck-through text
        // the second.
        QVERIFY(html.contains(QStringLiteral("color:%1;\">\u2611</span>&nbsp;&nbsp;<s style=\"color:%2;\">done</s>").arg(palette.vermilion.name(), palette.secondary.name())));
        QVERIFY(html.contains(QStringLiteral("color:%1;\">\u2610</span>&nbsp;&nbsp;open").arg(palette.muted.name())));
        QVERIFY(html.contains(QStringLiteral("&lt;script&gt;")));
        QVERIFY(!html.contains(QStringLiteral("<script>")));
    }
};

namespace {
// Constructing this object is its whole purpose; nothing refers to it by name. The .moc include
// below has to follow the class, because the generated code needs its full definition.
const kelvra::testing::RegisterTest<NoteMarkdownTest> registered;
}

#include "test_note_markdown.moc"
