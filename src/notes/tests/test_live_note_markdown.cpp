/*
 * Pins the exact Markdown that LiveNoteMarkdownRenderer::render gives for hand-built LiveNoteState
 * values. Each slot builds a state from nested braces, renders it and compares the whole string,
 * so a changed blank line or indent fails just as a changed word does. The slots share no state
 * and need no order.
 */
#include "notes/live_note_markdown_renderer.h"

#include <QTest>

using namespace kelvra;

class LiveNoteMarkdownTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void weeklySync()
    {
        const LiveNoteState state{
            QStringLiteral("Weekly Sync"),
            {NoteSection{QStringLiteral("Plan"),
                         {NoteParagraph{QStringLiteral("p1"), QStringLiteral("We ship Friday."),
                                        {Ref{QStringLiteral("Brief"), QStringLiteral("https://docs.example.com/brief")}}}},
                         {Bullet{QStringLiteral("b1"), QStringLiteral("Alpha"), {},
                                 {Bullet{QStringLiteral("b2"), QStringLiteral("Beta"), {}, {}}}}}}}};
        const QString markdown = LiveNoteMarkdownRenderer::render(state);
        QCOMPARE(markdown, QStringLiteral("# Weekly Sync\n"
                                          "\n"
                                          "## Plan\n"
                                          "\n"
                                          "We ship Friday. [Brief](https://docs.example.com/brief)\n"
                                          "\n"
                                          "- Alpha\n"
                                          "  - Beta\n"));
        // Five lines with text and three blank ones make eight breaks, so the last bullet ends in
        // one break with no blank line after it.
        QCOMPARE(markdown.count(QLatin1Char('\n')), 8);
    }

    void emptySectionsAreLeftOut()
    {
        // A section that has a heading but no paragraphs or bullets gives the same output as a
        // note with no sections at all: even its heading is dropped.
        const LiveNoteState empty{QStringLiteral("Standup"), {NoteSection{QStringLiteral("Nothing yet"), {}, {}}}};
        QCOMPARE(LiveNoteMarkdownRenderer::render(empty), QStringLiteral("# Standup\n"));
        QCOMPARE(LiveNoteMarkdownRenderer::render(LiveNoteState{QStringLiteral("Standup"), {}}), QStringLiteral("# Standup\n"));
    }

    void sectionsParagraphsAndLinks()
    {
        const Ref doc{QStringLiteral("Doc"), QStringLiteral("https://docs.example.com/1")};
        const Ref ticket{QStringLiteral("ABC-1"), QStringLiteral("https://jira.example.com/ABC-1")};
        // One state mixes the cases that interact: an empty section ahead of filled ones, a ref
        // without a label, a ref without a URL, and bullets three levels deep. An incomplete ref
        // is dropped while the paragraph's text and its other refs stay, so "Second." is printed
        // alone.
        const LiveNoteState state{
            QStringLiteral("Review"),
            {NoteSection{QStringLiteral("Empty"), {}, {}},
             NoteSection{QStringLiteral("Context"),
                         {NoteParagraph{QStringLiteral("p1"), QStringLiteral("First."), {doc, Ref{QString(), QStringLiteral("https://x.example.com")}}},
                          NoteParagraph{QStringLiteral("p2"), QStringLiteral("Second."), {Ref{QStringLiteral("No url"), QString()}}}},
                         {}},
             NoteSection{QStringLiteral("Tasks"), {},
                         {Bullet{QStringLiteral("b1"), QStringLiteral("One"), {doc, ticket},
                                 {Bullet{QStringLiteral("b2"), QStringLiteral("Two"), {},
                                         {Bullet{QStringLiteral("b3"), QStringLiteral("Three"), {ticket}, {}}}}}},
                          Bullet{QStringLiteral("b4"), QStringLiteral("Four"), {}, {}}}}}};
        // Paragraphs are set apart by a blank line, bullets are not. Each level indents by two
        // spaces, so "Three", two levels below "One", starts after four.
        QCOMPARE(LiveNoteMarkdownRenderer::render(state),
                 QStringLiteral("# Review\n\n"
                                "## Context\n\n"
                                "First. [Doc](https://docs.example.com/1)\n\n"
                                "Second.\n\n"
                                "## Tasks\n\n"
                                "- One [Doc](https://docs.example.com/1) [ABC-1](https://jira.example.com/ABC-1)\n"
                                "  - Two\n"
                                "    - Three [ABC-1](https://jira.example.com/ABC-1)\n"
                                "- Four\n"));
    }

    // A label (model output) cannot close its link early and bring a destination of its own.
    void linkLabelsCannotBreakOutOfTheirLinks()
    {
        // Unescaped, this label would read as two links, the first with a javascript: destination.
        // The expected text has a backslash before the inner brackets, which keeps the label one
        // link text; the parentheses can stay as they are because no bare bracket precedes them.
        const Ref smuggled{QStringLiteral("x](javascript:alert(1)) [y"), QStringLiteral("https://docs.example.com/1")};
        const LiveNoteState state{QStringLiteral("Review"),
                                  {NoteSection{QStringLiteral("Context"), {NoteParagraph{QStringLiteral("p1"), QStringLiteral("First."), {smuggled}}}, {}}}};
        QCOMPARE(LiveNoteMarkdownRenderer::render(state),
                 QStringLiteral("# Review\n\n## Context\n\nFirst. [x\\](javascript:alert(1)) \\[y](https://docs.example.com/1)\n"));
    }

    void trailingLineBreaksCollapseToOne()
    {
        // The paragraph brings two breaks of its own. Kept as they are, they would leave blank
        // lines at the end of the note.
        const LiveNoteState state{QStringLiteral("T"),
                                  {NoteSection{QStringLiteral("S"), {NoteParagraph{QStringLiteral("p1"), QStringLiteral("Ends in breaks\n\n"), {}}}, {}}}};
        QCOMPARE(LiveNoteMarkdownRenderer::render(state), QStringLiteral("# T\n\n## S\n\nEnds in breaks\n"));
    }
};

// The class is declared in a .cpp file, so moc's output for it has to be included below; without
// it the Q_OBJECT members would have no definition.
QTEST_GUILESS_MAIN(LiveNoteMarkdownTest)
#include "test_live_note_markdown.moc"
